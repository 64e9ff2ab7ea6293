// The backup's ZIP writer: the archive's records as they lie in the file (deflate, the UTF-8
// name flag, the source's date), what libzip reads back, and checkZip catching damage.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "config/clock.h"
#include "server/random.h"
#include "shell/zip.h"

namespace fs = std::filesystem;

namespace {

// Binary mode and the stream buffer iterator keep each byte, whitespace included. A file that
// can't be opened yields an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Truncating lets a test write the same path again with shorter content; the stream is flushed and
// closed on return.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// ZIP numbers are little-endian: bytes 50 4B read as 0x4B50. The casts keep a byte above 0x7F from
// being sign-extended into the result. The caller must make sure that both bytes lie inside the
// string.
unsigned u16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

// Low half first: 50 4B 03 04 gives 0x4B50 | 0x0403 << 16 = 0x04034B50.
std::uint32_t u32(const std::string& s, std::size_t at) { return u16(s, at) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16; }

// The moment the agency's clock reads as that date and time.
std::time_t agencyMoment(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC, and taking off the agency's offset then gives the true
    // moment. With an offset of -10800 seconds, 10:20:30 becomes 13:20:30 UTC. offsetSeconds is
    // given microseconds, hence the factor.
    const std::time_t wall = ::timegm(&t);
    return wall - config::clock::offsetSeconds(static_cast<std::int64_t>(wall) * 1'000'000);
}

// How this machine reads a moment that libzip made of an entry's MS-DOS date (its local time).
std::string machineLocal(std::time_t t) {
    // An MS-DOS date has no time zone and libzip takes it as local time. Going back through
    // localtime_r undoes that, so the expected text doesn't depend on the machine's zone.
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

// What libzip finds in the archive: the entries' names and the first one's bytes and date.
struct Read {
    std::vector<std::string> names;
    std::string content;
    std::time_t mtime = 0;
    // -1 is neither stored (0) nor deflate (8), so a value never filled in can't pass the check.
    int method = -1;
};

Read readZip(const fs::path& p) {
    Read r;
    int err = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks on opening, so headers that
    // disagree fail here.
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) throw std::runtime_error("zip_open " + std::to_string(err));
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) r.names.push_back(zip_get_name(z, i, 0));
    zip_stat_t st;
    zip_stat_index(z, 0, 0, &st);
    r.mtime = st.mtime;
    r.method = st.comp_method;
    // Entry 0 must exist. The loop below stops at the end and also on a read error, so callers
    // have to compare the content to notice a short read.
    zip_file_t* f = zip_fopen_index(z, 0, 0);
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) r.content.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
    zip_discard(z);
    return r;
}

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A random directory for each test lets tests run side by side with the same file names.
        dir = fs::temp_directory_path() / ("vialuna-zip-" + server::randomHex(6));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(ZipTest, OneDeflatedEntryNamedAfterTheFileWithItsDateAndTheUtf8Flag) {
    const fs::path source = dir / "backup.sql";
    std::string dump;
    for (int i = 0; i < 20000; ++i) dump += "INSERT INTO `cliente` VALUES (" + std::to_string(i) + ",'JOSÉ');\n";
    writeFile(source, dump);
    // MS-DOS times count in steps of two seconds; the even 30 is stored as 15 and comes back
    // unchanged.
    const std::time_t when = agencyMoment(2024, 3, 15, 10, 20, 30);
    const timespec times[2] = {{when, 0}, {when, 0}};
    // Set after the file is written, since writing would move the date, and before Zip, which has
    // to take it from the file.
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    ASSERT_TRUE(shell::Zip(source, dir / "20240315.zip"));
    const std::string zip = readFile(dir / "20240315.zip");

    // The local header: deflate, UTF-8 name, MS-DOS date 2024-03-15 10:20:30 on the agency's
    // clock, the name alone.
    ASSERT_EQ(u32(zip, 0), 0x04034b50u);
    EXPECT_EQ(u16(zip, 6) & 0x0800, 0x0800u);
    EXPECT_EQ(u16(zip, 8), 8u);
    // Hours, minutes and half seconds packed into 16 bits: 20480 + 640 + 15 = 21135.
    EXPECT_EQ(u16(zip, 10), (10u << 11) | (20u << 5) | 15u);
    // Years since 1980, month and day: 22528 + 96 + 15 = 22639.
    EXPECT_EQ(u16(zip, 12), ((2024u - 1980u) << 9) | (3u << 5) | 15u);
    // The name follows the fixed 30 bytes of the header and its length is at 26. An exact match
    // rules out a stored directory path.
    EXPECT_EQ(zip.substr(30, u16(zip, 26)), "backup.sql");
    // The central directory says the same; the archive is much smaller than the dump.
    const std::size_t central = zip.rfind("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Central fields lie two bytes later than the local ones, because this header has an extra
    // version field in front.
    EXPECT_EQ(u16(zip, central + 8) & 0x0800, 0x0800u);
    EXPECT_EQ(u16(zip, central + 10), 8u);
    EXPECT_EQ(u16(zip, central + 12), u16(zip, 10));
    EXPECT_EQ(u16(zip, central + 14), u16(zip, 12));
    EXPECT_LT(zip.size(), dump.size() / 5);

    const Read r = readZip(dir / "20240315.zip");
    EXPECT_EQ(r.names, std::vector<std::string>{"backup.sql"});
    EXPECT_EQ(r.method, ZIP_CM_DEFLATE);
    EXPECT_EQ(r.content, dump);
    EXPECT_EQ(machineLocal(r.mtime), "2024-03-15 10:20:30");
}

TEST_F(ZipTest, ContentFedInPiecesOfAnySizeComesBackWhole) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::size_t> pieces;
    };
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(3 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // The pieces of a case must add up to its bytes. The odd sizes fall on both sides of 64 KiB
    // (65535 and 65537), and the last takes the remainder, 1966079 of 3145728. The empty case
    // never calls write, yet must still give a valid entry.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"one byte", "x", {1}},
        {"random bytes in odd pieces", noise, {1, 65535, 65537, 1 << 20, (3 << 20) - 65535 - 65537 - (1 << 20) - 1}},
        {"repetitive text in one piece", std::string(5 << 20, 'a'), {5u << 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = dir / "a.zip";
        shell::ZipEntryWriter w(archive, "backup.sql", 1);
        std::size_t at = 0;
        for (std::size_t n : c.pieces) {
            w.write(c.bytes.data() + at, n);
            at += n;
        }
        ASSERT_EQ(at, c.bytes.size());
        // The writer is still alive when the archive is read below, so finish itself must leave
        // the file complete on disk.
        w.finish(std::time(nullptr));
        EXPECT_EQ(w.size(), c.bytes.size());
        EXPECT_NO_THROW(shell::checkZip(archive, "backup.sql", c.bytes.size(), w.crc()));
        EXPECT_EQ(readZip(archive).content, c.bytes);
    }
}

TEST_F(ZipTest, CheckZipFindsADamagedOrForeignArchive) {
    const fs::path source = dir / "backup.sql";
    std::string dump;
    // The multiplication scatters the numbers without repeating one, because 10007 is prime and i
    // stays below it. The text therefore doesn't shrink to almost nothing.
    for (int i = 0; i < 5000; ++i) dump += "linha " + std::to_string(i * 7919 % 10007) + "\n";
    writeFile(source, dump);
    const fs::path good = dir / "good.zip";
    shell::ZipEntryWriter w(good, "backup.sql");
    w.write(dump.data(), dump.size());
    w.finish(std::time(nullptr));
    const std::uint32_t crc = w.crc();
    // The intact archive has to pass first, or the failures expected below would prove nothing.
    ASSERT_NO_THROW(shell::checkZip(good, "backup.sql", dump.size(), crc));

    const std::string bytes = readFile(good);
    struct Case {
        const char* what;
        std::string archive;
        std::string name;
        std::uint64_t size;
    };
    std::string flipped = bytes;
    // Offset 60 is past the 30-byte header and the 10-byte name. XOR with a nonzero value is sure
    // to change the byte.
    flipped[60] = static_cast<char>(flipped[60] ^ 0x55);
    const std::vector<Case> cases = {
        {"a byte of the data changed", flipped, "backup.sql", dump.size()},
        {"cut short", bytes.substr(0, bytes.size() / 2), "backup.sql", dump.size()},
        {"another entry name", bytes, "outro.sql", dump.size()},
        {"another size", bytes, "backup.sql", dump.size() + 1},
        {"not a zip at all", "-- MariaDB dump\n", "backup.sql", dump.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "bad.zip", c.archive);
        EXPECT_THROW(shell::checkZip(dir / "bad.zip", c.name, c.size, crc), std::runtime_error);
    }

    // The check of an archive just written reads its directory, not its data: what the writer
    // counted and computed while packing must be what the archive says.
    ASSERT_NO_THROW(shell::checkZipEntry(good, "backup.sql", dump.size(), crc, w.compressedSize()));
    struct Entry {
        const char* what;
        std::string archive, name;
        std::uint64_t size;
        std::uint32_t crc;
        std::uint64_t compressed;
    };
    // The changed data byte is absent here, since a check of the directory alone can't see it.
    // Each other case alters the file or just one expected value; crc ^ 1u differs in a single
    // bit.
    const std::vector<Entry> entries = {
        {"cut short", bytes.substr(0, bytes.size() / 2), "backup.sql", dump.size(), crc, w.compressedSize()},
        {"cut before its directory's end", bytes.substr(0, bytes.size() - 1), "backup.sql", dump.size(), crc, w.compressedSize()},
        {"another entry name", bytes, "outro.sql", dump.size(), crc, w.compressedSize()},
        {"fewer bytes than were fed", bytes, "backup.sql", dump.size() - 1, crc, w.compressedSize()},
        {"another CRC than was computed", bytes, "backup.sql", dump.size(), crc ^ 1u, w.compressedSize()},
        {"another compressed size", bytes, "backup.sql", dump.size(), crc, w.compressedSize() + 1},
        {"not a zip at all", "-- MariaDB dump\n", "backup.sql", dump.size(), crc, w.compressedSize()},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        writeFile(dir / "bad.zip", e.archive);
        EXPECT_THROW(shell::checkZipEntry(dir / "bad.zip", e.name, e.size, e.crc, e.compressed), std::runtime_error);
    }
}

TEST_F(ZipTest, AnArchiveThatCannotBeWrittenOrAFileThatCannotBeReadThrowsInPortuguese) {
    try {
        shell::Zip(dir / "nao-existe.sql", dir / "x.zip");
        // FAIL records the failure and returns from the test, so it is reached only if Zip didn't
        // throw.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("não foi possível ler"), std::string::npos) << e.what();
    }
    writeFile(dir / "backup.sql", "conteúdo");
    // A directory in the archive's place makes writing fail even for root, which file permissions
    // wouldn't ensure. The source exists this time, so the error has to come from the writing
    // side.
    fs::create_directories(dir / "pasta.zip");
    try {
        shell::Zip(dir / "backup.sql", dir / "pasta.zip");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("não foi possível gravar"), std::string::npos) << e.what();
    }
}
