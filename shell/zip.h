#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace shell {

// Writes a ZIP archive holding one entry, fed piece by piece: deflate, the general-purpose flag
// for UTF-8 names, Zip64 records when the entry outgrows 4 GiB, and the entry's date given at
// the end (the moment its source was last written). Errors throw std::runtime_error with a
// Portuguese text; a writer dropped before finish() leaves an incomplete file for the caller
// to remove.
class ZipEntryWriter {
public:
    // Creates `archive` anew. `level` is zlib's: 1 fastest to 9 smallest.
    ZipEntryWriter(const std::filesystem::path& archive, std::string entryName, int level = 6);
    ~ZipEntryWriter();
    ZipEntryWriter(const ZipEntryWriter&) = delete;
    ZipEntryWriter& operator=(const ZipEntryWriter&) = delete;

    void write(const char* data, std::size_t size);
    // Completes the archive, dated `modified` (local time), flushed to the disk, and closes it.
    void finish(std::time_t modified);

    std::uint64_t size() const { return size_; }  // bytes fed so far
    std::uint32_t crc() const { return crc_; }    // over the bytes fed, computed as they were packed
    std::uint64_t compressedSize() const { return compressed_; }

private:
    struct Impl;
    void deflateChunk(const char* data, std::size_t size, bool last);
    void put(const void* data, std::size_t size);
    void flush();

    std::filesystem::path path_;
    std::string name_;
    int fd_ = -1;
    Impl* z_ = nullptr;
    std::string out_;  // bytes waiting to reach the file
    std::uint64_t offset_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t compressed_ = 0;
    std::uint32_t crc_ = 0;
};

// Creates the archive `ZipName` anew with the one file `Files` in it, under the file's own name
// without its folder, compressed with deflate and dated with the file's last-write time. Returns
// true; an error reading the file or writing the archive throws std::runtime_error.
bool Zip(const std::filesystem::path& Files, const std::filesystem::path& ZipName);

// Reads `archive` back: it must hold exactly the entry `entryName`, `size` bytes long with the
// CRC-32 `crc`, and inflate without error. Throws std::runtime_error saying what is wrong.
void checkZip(const std::filesystem::path& archive, const std::string& entryName, std::uint64_t size,
              std::uint32_t crc);

// An archive just written, checked without inflating it again: its directory and local header
// (libzip's consistency check) must hold exactly the entry `entryName`, deflated, `size` bytes
// with the CRC-32 `crc` computed while they were packed, in `compressed` bytes. Throws
// std::runtime_error saying what is wrong.
void checkZipEntry(const std::filesystem::path& archive, const std::string& entryName, std::uint64_t size,
                   std::uint32_t crc, std::uint64_t compressed);

}  // namespace shell
