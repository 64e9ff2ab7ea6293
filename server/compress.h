#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// gzip (RFC 1952) through zlib: whole texts, and pages made of fixed parts compressed once with
// small variable parts between them.
namespace server {

// The text gzip-compressed at `level` (1 fastest to 9 smallest).
std::string gzip(std::string_view text, int level = 9);

// Replies made once per request are compressed at this level: nearly as small, several times faster.
constexpr int kReplyLevel = 5;
// Below this many bytes a reply goes as it is: compressing would save less than a packet.
constexpr std::size_t kCompressFrom = 1024;

// A text kept a while in memory, compressed with little memory of zlib's (a 4 KiB window: the
// texts are a few kilobytes), and the text back from it.
std::string packText(std::string_view text);
std::string unpackText(std::string_view packed);

// Whether an Accept-Encoding header value takes gzip.
bool acceptsGzip(std::string_view acceptEncoding);

// A fixed part compressed once: deflate blocks ending on a full flush, so that other blocks may
// follow them in the same stream.
struct DeflatedPart {
    std::string blocks;
    std::uint32_t crc = 0;
    std::size_t size = 0;  // uncompressed
};
DeflatedPart deflatePart(std::string_view text);

// A gzip file of the parts in order: a DeflatedPart as it was compressed, a plain text stored
// as it is (a token, a nonce: a few bytes that differ in every page).
class GzipAssembler {
public:
    GzipAssembler();
    void add(const DeflatedPart& part);
    void addPlain(std::string_view text);
    std::string finish();

private:
    std::string out_;
    std::uint32_t crc_;
    std::size_t size_ = 0;
};

}  // namespace server
