/*
 * Compresses text with zlib in three forms: a whole gzip stream, a compact raw pack that
 * unpackText reads back, and a gzip stream joined from parts compressed beforehand. Parts from
 * deflatePart end on a byte boundary with no final block, so GzipAssembler can append them, or
 * plain text, one after another. It keeps the CRC and length of the text as it goes, and finish
 * closes the stream with them. acceptsGzip tells from a list of codings whether the client takes
 * gzip.
 */
#include "server/compress.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace server {
namespace {

// Raw deflate of `text` into `out`, ending with `flush` (Z_FINISH or Z_FULL_FLUSH).
void deflateInto(std::string_view text, std::string& out, int windowBits, int flush, int level = Z_BEST_COMPRESSION) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::size_t start = out.size();
    // Appends after what `out` already holds. The 16 extra bytes leave room for the marker that a
    // flush adds.
    out.resize(start + deflateBound(&z, static_cast<uLong>(text.size())) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    z.avail_out = static_cast<uInt>(out.size() - start);
    const int rc = deflate(&z, flush);
    // Z_FINISH is complete only at Z_STREAM_END, whereas a flush leaves the stream open and
    // returns Z_OK, so there the input must also be used up.
    const bool ok = flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (!ok) throw std::runtime_error("deflate");
}

// A window of 2^12 = 4096 bytes; unpackText relies on the same value.
constexpr int kPackWindowBits = 12;
constexpr int kPackMemLevel = 5;

void putLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string gzip(std::string_view text, int level) {
    std::string out;
    // Adding 16 to the window bits makes zlib write the gzip header and trailer itself.
    deflateInto(text, out, 15 + 16, Z_FINISH, level);
    return out;
}

// The minus sign on the window bits means raw deflate, with neither header nor checksum. The
// output has the bound's size, so one call is enough.
std::string packText(std::string_view text) {
    z_stream z{};
    if (deflateInit2(&z, kReplyLevel, Z_DEFLATED, -kPackWindowBits, kPackMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    // Gives back the spare room of the bound, which can far exceed the packed size.
    out.shrink_to_fit();
    return out;
}

std::string unpackText(std::string_view packed) {
    z_stream z{};
    if (inflateInit2(&z, -kPackWindowBits) != Z_OK) throw std::runtime_error("inflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    char buf[16384];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // Appended before `rc` is checked, because the last call returns Z_STREAM_END along with
        // data. Truncated input ends the loop with another code and throws below.
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("inflate");
    return out;
}

// The first gzip item decides: "br, GZIP;q=0.5" skips br and gives true. A "*" doesn't count as
// gzip.
bool acceptsGzip(std::string_view value) {
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        const auto semi = item.find(';');
        std::string_view coding = item.substr(0, semi);
        while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
        while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
        std::string lower;
        for (char c : coding) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower != "gzip" && lower != "x-gzip") continue;
        // "gzip;q=0" refuses it.
        if (semi != std::string_view::npos) {
            std::string params;
            for (char c : item.substr(semi + 1))
                if (c != ' ') params += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (params.rfind("q=", 0) == 0 && std::strtod(params.c_str() + 2, nullptr) <= 0) return false;
        }
        return true;
    }
    return false;
}

DeflatedPart deflatePart(std::string_view text) {
    DeflatedPart p;
    // Starting from a fresh stream, the blocks refer to nothing before them, so they can follow
    // any other part.
    deflateInto(text, p.blocks, -15, Z_FULL_FLUSH);
    p.crc = static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    p.size = text.size();
    return p;
}

GzipAssembler::GzipAssembler() : crc_(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0))) {
    // Header: magic, deflate, no flags, no time, no extra flags, Unix.
    out_.assign("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
}

void GzipAssembler::add(const DeflatedPart& part) {
    out_ += part.blocks;
    // Joins the two CRCs without reading the text again; the length of the added part is needed
    // for it.
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, part.crc, static_cast<z_off_t>(part.size)));
    size_ += part.size;
}

void GzipAssembler::addPlain(std::string_view text) {
    // Stored blocks (byte-aligned after a full flush): a header byte, LEN and its complement.
    while (!text.empty()) {
        // LEN has 16 bits, so 70000 bytes become blocks of 65535 and 4465.
        const std::size_t n = std::min<std::size_t>(text.size(), 65535);
        out_ += '\0';
        out_ += static_cast<char>(n & 0xff);
        out_ += static_cast<char>(n >> 8);
        out_ += static_cast<char>(~n & 0xff);
        out_ += static_cast<char>((~n >> 8) & 0xff);
        out_.append(text.data(), n);
        crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(n)));
        size_ += n;
        text.remove_prefix(n);
    }
}

std::string GzipAssembler::finish() {
    // The last block: empty, stored, final.
    out_.append("\x01\x00\x00\xff\xff", 5);
    putLe32(out_, crc_);
    // The trailer holds the length of the uncompressed text modulo 2^32, which the cast gives.
    putLe32(out_, static_cast<std::uint32_t>(size_));
    // Moves the buffer out, so the assembler is used up after this call.
    return std::move(out_);
}

}  // namespace server
