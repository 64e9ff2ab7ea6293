/*
 * Writes a ZIP archive of one entry as a stream with zlib, and checks such archives with libzip.
 * Data passes from write() through the CRC and deflateChunk() to put(), which gathers it in out_
 * until flush() sends it to the descriptor. offset_ counts the bytes handed to put(), so it gives
 * the file position of the next record even while bytes wait in memory. finish() comes once, after
 * the last write(): it ends the stream, appends the directory and patches the local header. Zip()
 * drives a writer from a file; both checks start from openChecked().
 */
#include "shell/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "config/clock.h"
#include "config/write_all.h"
#include "server/ui/text.h"

namespace shell {

namespace {

// Record signatures, written low byte first: this one puts 50 4B 03 04, "PK" and two numbers, at
// the start of the file.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
// Bit 3: sizes and CRC follow the data; bit 11: the name is UTF-8.
constexpr std::uint16_t kFlags = 0x0008 | 0x0800;
constexpr std::uint16_t kDeflate = 8;
// In a 32-bit field this value means "see the Zip64 record", so a size equal to it already needs
// Zip64; hence the >= tests.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kBuffer = 1 << 18;

// The le functions append low byte first whatever the host's byte order: 0x0808 gives 08 08,
// 0x0014 gives 14 00.
void le16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// MS-DOS time and date of a moment on the agency's clock; 1980-01-01 for anything earlier.
std::pair<std::uint16_t, std::uint16_t> dosDateTime(std::time_t when) {
    // The clock takes microseconds, a time_t counts seconds.
    const config::clock::Local t = config::clock::local(static_cast<std::int64_t>(when) * 1'000'000);
    if (t.year < 1980) return {0, (1 << 5) | 1};
    // Seconds are halved to fit five bits, so odd ones are lost: 13:45:31 gives 26624 + 1440 + 15
    // = 28079, read back as 13:45:30. For the date, 2024-03-09 gives 22528 + 96 + 9 = 22633.
    const auto time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
    const auto date = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
    return {time, date};
}

std::string writeError(const std::filesystem::path& path, int err) {
    return "não foi possível gravar " + path.string() + ": " + ui::systemErrorText(err);
}

}  // namespace

// Keeps zlib's types out of the header. A non-null z_ also marks a writer that still accepts data.
struct ZipEntryWriter::Impl {
    z_stream z{};
};

ZipEntryWriter::ZipEntryWriter(const std::filesystem::path& archive, std::string entryName, int level)
    : path_(archive), name_(std::move(entryName)) {
    // The name's length is stored in 16 bits.
    if (name_.empty() || name_.size() > 0xFFFF) throw std::runtime_error("nome de entrada inválido: " + name_);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error(writeError(path_, errno));
    z_ = new Impl;
    // Negative window bits ask for raw deflate, without zlib's own header and trailer, which a ZIP
    // entry must not contain.
    if (deflateInit2(&z_->z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        // A constructor that throws gets no destructor call, so the stream and the descriptor are
        // released by hand.
        delete z_;
        z_ = nullptr;
        ::close(fd_);
        throw std::runtime_error("não foi possível iniciar a compressão");
    }
    crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    out_.reserve(kBuffer + 1024);
    // The header's date, version and sizes are rewritten by finish(); the sizes stay zero, as
    // the data descriptor after the data carries them.
    std::string h;
    le32(h, kLocalHeader);
    le16(h, 20);
    le16(h, kFlags);
    le16(h, kDeflate);
    // Time and date, at offsets 10 and 12 of the file, are placeholders until finish() patches
    // them.
    le16(h, 0);
    le16(h, 0);
    le32(h, 0);
    le32(h, 0);
    le32(h, 0);
    le16(h, static_cast<std::uint16_t>(name_.size()));
    le16(h, 0);
    h += name_;
    put(h.data(), h.size());
}

// After a completed finish() there is nothing left to release. Before it, bytes still waiting in
// out_ are dropped, not written.
ZipEntryWriter::~ZipEntryWriter() {
    if (z_) {
        deflateEnd(&z_->z);
        delete z_;
    }
    if (fd_ >= 0) ::close(fd_);
}

void ZipEntryWriter::put(const void* data, std::size_t size) {
    out_.append(static_cast<const char*>(data), size);
    offset_ += size;
    if (out_.size() >= kBuffer) flush();
}

void ZipEntryWriter::flush() {
    if (const int err = config::writeAll(fd_, out_.data(), out_.size())) throw std::runtime_error(writeError(path_, err));
    out_.clear();
}

// Feeds one piece to zlib and passes on whatever output is ready, which may be none, as zlib holds
// data back until it has enough or `last` is set.
void ZipEntryWriter::deflateChunk(const char* data, std::size_t size, bool last) {
    // finish() clears z_, so feeding more data or finishing twice ends here.
    if (!z_) throw std::logic_error("ZipEntryWriter: arquivo já concluído");
    z_stream& z = z_->z;
    // zlib's field is not const, but deflate only reads the input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    char buf[1 << 16];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR is no failure here: when the output ended exactly at the end of buf, one
        // more call finds nothing to do, produces 0 bytes and the loop ends.
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("erro na compressão");
        const std::size_t produced = sizeof buf - z.avail_out;
        compressed_ += produced;
        put(buf, produced);
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
}

void ZipEntryWriter::write(const char* data, std::size_t size) {
    // zlib counts in 32 bits: feed large pieces in parts.
    while (size > 0) {
        // 2.5 GiB goes in as parts of 1, 1 and 0.5 GiB, each within uInt.
        const std::size_t part = std::min<std::size_t>(size, 1u << 30);
        // The CRC covers the plain bytes, not the packed ones.
        crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(part)));
        deflateChunk(data, part, false);
        size_ += part;
        data += part;
        size -= part;
    }
}

void ZipEntryWriter::finish(std::time_t modified) {
    // Drains what zlib still holds. compressed_ and offset_ are final for the data only after
    // this, so the Zip64 choice has to follow it.
    deflateChunk(nullptr, 0, true);
    deflateEnd(&z_->z);
    delete z_;
    z_ = nullptr;

    // One value at the limit is enough: data that does not compress grows slightly, so compressed_
    // can reach it while size_ stays below.
    const bool zip64 = size_ >= kMax32 || compressed_ >= kMax32 || offset_ >= kMax32;
    const std::uint16_t version = zip64 ? 45 : 20;
    const auto [dosTime, dosDate] = dosDateTime(modified);

    std::string d;
    // The descriptor puts the packed size before the plain one, in 8 bytes each under Zip64 and 4
    // otherwise: 24 or 16 bytes in all.
    le32(d, kDataDescriptor);
    le32(d, crc_);
    if (zip64) {
        le64(d, compressed_);
        le64(d, size_);
    } else {
        le32(d, static_cast<std::uint32_t>(compressed_));
        le32(d, static_cast<std::uint32_t>(size_));
    }
    put(d.data(), d.size());

    // Taken after the descriptor went through put(), so it points at the directory's first byte.
    const std::uint64_t centralAt = offset_;
    std::string c;
    le32(c, kCentralHeader);
    le16(c, static_cast<std::uint16_t>((3 << 8) | version));  // made on Unix
    le16(c, version);
    le16(c, kFlags);
    le16(c, kDeflate);
    le16(c, dosTime);
    le16(c, dosDate);
    le32(c, crc_);
    le32(c, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(compressed_));
    le32(c, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(size_));
    le16(c, static_cast<std::uint16_t>(name_.size()));
    // Length of the extra field below: 4 bytes of id and length, then 16 of data.
    le16(c, zip64 ? 20 : 0);
    le16(c, 0);                // comment
    le16(c, 0);                // disk
    le16(c, 0);                // internal attributes
    le32(c, 0100644u << 16);   // a regular file, rw-r--r--
    le32(c, 0);                // the local header is the first thing in the file
    c += name_;
    if (zip64) {
        // The Zip64 extra field holds the plain size first, the reverse of the descriptor's order.
        le16(c, 0x0001);
        le16(c, 16);
        le64(c, size_);
        le64(c, compressed_);
    }
    put(c.data(), c.size());

    const std::uint64_t endAt = offset_;
    std::string e;
    if (zip64) {
        le32(e, kZip64End);
        // Size of the rest of this record, without the signature and this field: 2 + 2 + 4 + 4 + 4
        // × 8 = 44.
        le64(e, 44);
        le16(e, static_cast<std::uint16_t>((3 << 8) | version));
        le16(e, version);
        le32(e, 0);
        le32(e, 0);
        le64(e, 1);
        le64(e, 1);
        le64(e, c.size());
        le64(e, centralAt);
        le32(e, kZip64Locator);
        le32(e, 0);
        // The locator leads a reader from the end of the file back to the Zip64 end record, which
        // starts at endAt.
        le64(e, endAt);
        le32(e, 1);
    }
    // Readers search for this record from the end of the file, so it has to be the last one.
    le32(e, kEnd);
    le16(e, 0);
    le16(e, 0);
    le16(e, 1);
    le16(e, 1);
    le32(e, static_cast<std::uint32_t>(c.size()));
    le32(e, centralAt >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(centralAt));
    le16(e, 0);
    put(e.data(), e.size());
    // Has to precede the patches: a small archive is still wholly in out_, and writing it
    // afterwards would put the placeholders back over them.
    flush();

    // The local header gets the date and the version of the central one.
    std::string fix;
    le16(fix, version);
    // pwrite leaves the file position alone. Offset 4 is the version, after the 4-byte signature.
    if (::pwrite(fd_, fix.data(), 2, 4) != 2) throw std::runtime_error(writeError(path_, errno));
    fix.clear();
    le16(fix, dosTime);
    le16(fix, dosDate);
    if (::pwrite(fd_, fix.data(), 4, 10) != 4) throw std::runtime_error(writeError(path_, errno));
    // Write errors the system has put off show up here, before the archive counts as complete.
    if (::fsync(fd_) != 0) throw std::runtime_error(writeError(path_, errno));
    const int fd = fd_;
    // Cleared before closing, so that the destructor does not close the same number again when the
    // throw below is taken.
    fd_ = -1;
    if (::close(fd) != 0) throw std::runtime_error(writeError(path_, errno));
}

// Opens the source before the writer, so that an unreadable source leaves an existing archive as
// it was; the writer empties it on opening.
bool Zip(const std::filesystem::path& Files, const std::filesystem::path& ZipName) {
    const int fd = ::open(Files.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("não foi possível ler " + Files.string() + ": " + ui::systemErrorText(errno));
    // Closes the source on every way out, exceptions included.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    ZipEntryWriter zip(ZipName, Files.filename().string());
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("não foi possível ler " + Files.string() + ": " + ui::systemErrorText(errno));
        }
        if (n == 0) break;
        zip.write(buf.data(), static_cast<std::size_t>(n));
    }
    // Asked of the open descriptor after the last read, so the date belongs to the file that was
    // read even if its path now names another.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error("não foi possível ler " + Files.string() + ": " + ui::systemErrorText(errno));
    zip.finish(st.st_mtime);
    return true;
}

namespace {

// The archive opened with its directory checked against its local headers; exactly one entry,
// `entryName`, deflated, of `size` bytes with the CRC `crc`. Its stat in `st`.
std::unique_ptr<zip_t, int (*)(zip_t*)> openChecked(const std::filesystem::path& archive, const std::string& entryName,
                                                     std::uint64_t size, std::uint32_t crc, zip_stat_t& st,
                                                     const std::string& what) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) {
        // A failed open gives no archive to ask for the error, so the text is built from the code
        // alone.
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw std::runtime_error(what + text);
    }
    // Takes ownership before the checks, so that each throw below closes the archive. `st.name`
    // points into the archive and lasts only as long as the returned owner.
    std::unique_ptr<zip_t, int (*)(zip_t*)> owner(z, zip_close);
    if (zip_get_num_entries(z, 0) != 1) throw std::runtime_error(what + "não tem exatamente uma entrada");
    zip_stat_init(&st);
    if (zip_stat_index(z, 0, 0, &st) != 0) throw std::runtime_error(what + zip_strerror(z));
    if (!st.name || entryName != st.name) throw std::runtime_error(what + "a entrada não se chama " + entryName);
    if (st.size != size || st.crc != crc || st.comp_method != ZIP_CM_DEFLATE)
        throw std::runtime_error(what + "o tamanho ou o CRC da entrada não conferem");
    return owner;
}

std::string invalid(const std::filesystem::path& archive) {
    return "o arquivo " + archive.filename().string() + " gravado está inválido: ";
}

}  // namespace

// Inflates the whole entry into a buffer that is reused and discarded; only errors and the byte
// count matter.
void checkZip(const std::filesystem::path& archive, const std::string& entryName, std::uint64_t size,
              std::uint32_t crc) {
    const std::string what = invalid(archive);
    zip_stat_t st;
    const auto z = openChecked(archive, entryName, size, crc, st, what);
    zip_file_t* f = zip_fopen_index(z.get(), 0, 0);
    if (!f) throw std::runtime_error(what + zip_strerror(z.get()));
    // Declared after `z`, so it is destroyed first: the entry closes before its archive.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(f, zip_fclose);
    // libzip checks the CRC as it reaches the end of the entry.
    std::vector<char> buf(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        // A CRC mismatch or damaged deflate data arrives here as a negative count.
        if (n < 0) throw std::runtime_error(what + zip_file_strerror(f));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    if (total != size) throw std::runtime_error(what + "o conteúdo lido não confere");
}

// Compares the recorded figures only; the packed data is not inflated, so the cost does not grow
// with the entry's plain size.
void checkZipEntry(const std::filesystem::path& archive, const std::string& entryName, std::uint64_t size,
                   std::uint32_t crc, std::uint64_t compressed) {
    const std::string what = invalid(archive);
    zip_stat_t st;
    const auto z = openChecked(archive, entryName, size, crc, st, what);
    if (st.comp_size != compressed) throw std::runtime_error(what + "o tamanho compactado da entrada não confere");
}

}  // namespace shell
