/*
 * Serves files below a folder from a memory cache and computes a short version string for the
 * whole folder. serve asks cachedFile for an entry, which comes from memory, is confirmed by a
 * stat or is read anew, and then picks the plain or gzip form, a 304 or the file on disk. Entries
 * and the version have separate mutexes, and both are trusted for kRecheckAfter before the disk is
 * looked at again.
 */
#include "server/static_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "server/compress.h"

namespace server {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kCachedFileMax = 2 * 1024 * 1024;
constexpr std::size_t kCacheBytesMax = 64 * 1024 * 1024;
constexpr auto kRecheckAfter = std::chrono::seconds(1);

// Texts that shrink well: style sheets, scripts, the SVG font, the icon.
bool compressible(const fs::path& file) {
    std::string ext = file.extension().string();
    // The cast to unsigned char matters: tolower is undefined for negative char values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kinds[] = {".css", ".js", ".mjs", ".json", ".map", ".svg", ".txt", ".html", ".htm",
                                        ".xml", ".csv", ".ico", ".eot", ".ttf", ".otf"};
    for (const char* k : kinds)
        if (ext == k) return true;
    return false;
}

// The quotes are part of the tag: 1234 bytes changed at second 1700000000 and 5 ns give
// "1234-1700000000-5".
std::string fileEtag(const struct stat& st) {
    return "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
           std::to_string(st.st_mtim.tv_nsec) + "\"";
}

std::shared_ptr<const std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Null means the file could not be opened; an empty file gives an empty string instead.
    if (!in) return nullptr;
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::make_shared<const std::string>(ss.str());
}

}  // namespace

// Once in files_, only `checked` changes, under filesMutex_, so serve reads the rest without a
// lock. `bytes` is null for a file too large or unreadable, `gz` when compression was not
// worthwhile.
struct StaticFiles::CachedFile {
    fs::path path;
    std::string etag, type;
    std::shared_ptr<const std::string> bytes, gz;
    off_t size = 0;
    struct timespec mtime {};
    std::chrono::steady_clock::time_point checked;
};

StaticFiles::StaticFiles(std::function<fs::path()> root, const MimeTable& types) : root_(std::move(root)), types_(types) {}

StaticFiles::~StaticFiles() = default;

std::string StaticFiles::version() const {
    // Held during the whole walk, so callers arriving together wait for one result instead of each
    // reading the folder.
    std::lock_guard lk(versionMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!version_.empty() && now - versionChecked_ < kRecheckAfter) return version_;
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    const auto mix = [&h](const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    std::error_code ec;
    const fs::path root = root_();
    std::vector<std::string> entries;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Relative names keep the folder's own location out of the digest; contents enter only
        // through size and time.
        entries.push_back(it->path().lexically_relative(root).string() + "|" + fileEtag(st));
    }
    // Directory order is unspecified; without sorting, the same files could give different
    // versions.
    std::sort(entries.begin(), entries.end());
    // The extra byte is the string's terminating zero, which separates entries: "ab","c" and
    // "a","bc" differ.
    for (const auto& e : entries) mix(e.data(), e.size() + 1);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    // The first 12 of the 16 hex digits, the upper 48 bits.
    version_.assign(hex, 12);
    versionChecked_ = now;
    return version_;
}

// A file of the folder, from memory when it was read before and has not changed since.
std::shared_ptr<StaticFiles::CachedFile> StaticFiles::cachedFile(std::string_view encodedRest,
                                                                 FileLookup::Result& result) {
    const auto key = percentDecode(encodedRest);
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<CachedFile> known;
    if (key) {
        std::lock_guard lk(filesMutex_);
        const auto it = files_.find(*key);
        if (it != files_.end()) {
            // Within the second the disk is not touched, so a changed or deleted file may still be
            // served that long.
            if (now - it->second->checked < kRecheckAfter) {
                result = FileLookup::Found;
                return it->second;
            }
            known = it->second;
        }
    }
    const FileLookup found = fileBelow(root_(), encodedRest);
    result = found.result;
    if (found.result != FileLookup::Found) return nullptr;
    struct stat st {};
    if (::stat(found.path.c_str(), &st) != 0) {
        result = FileLookup::Missing;
        return nullptr;
    }
    // The path is compared too, since root_ may name another folder by now.
    if (known && known->path == found.path && known->size == st.st_size && known->mtime.tv_sec == st.st_mtim.tv_sec &&
        known->mtime.tv_nsec == st.st_mtim.tv_nsec) {
        std::lock_guard lk(filesMutex_);
        known->checked = now;
        return known;
    }
    // Read and compressed without the lock, so slow work does not hold up other requests. Two
    // threads may build the same entry; the later one takes the slot.
    auto entry = std::make_shared<CachedFile>();
    entry->path = found.path;
    entry->etag = fileEtag(st);
    entry->type = std::string(types_.forFile(found.path.filename().string()));
    entry->size = st.st_size;
    entry->mtime = st.st_mtim;
    entry->checked = now;
    if (static_cast<std::uintmax_t>(st.st_size) <= kCachedFileMax) {
        entry->bytes = readWhole(found.path);
        if (entry->bytes && compressible(found.path)) {
            auto gz = std::make_shared<const std::string>(gzip(*entry->bytes));
            // 1000 bytes must shrink below 900 to be kept compressed. An empty file fails the test
            // as well, 0 being the bound.
            if (gz->size() < entry->bytes->size() * 9 / 10) entry->gz = std::move(gz);
        }
    }
    std::lock_guard lk(filesMutex_);
    const std::size_t weight = (entry->bytes ? entry->bytes->size() : 0) + (entry->gz ? entry->gz->size() : 0);
    // Nothing is evicted: past the limit a new file is answered but not stored. A known key is
    // replaced even then, so its outdated entry does not remain.
    if (key && (cachedBytes_ + weight <= kCacheBytesMax || known)) {
        auto& slot = files_[*key];
        // The old entry's weight comes off first, so cachedBytes_ stays the sum over the stored
        // entries.
        if (slot) cachedBytes_ -= (slot->bytes ? slot->bytes->size() : 0) + (slot->gz ? slot->gz->size() : 0);
        slot = entry;
        cachedBytes_ += weight;
    }
    return entry;
}

void StaticFiles::serve(const Request& req, std::string_view encodedRest, bool immutable, const Responder& respond) {
    FileLookup::Result result = FileLookup::Missing;
    const auto file = cachedFile(encodedRest, result);
    // Tested first, because cachedFile returns null for refused and missing alike.
    if (result == FileLookup::Refused) return respond(Response::text(403, "Acesso negado."));
    if (!file) return respond(Response::text(404, "Arquivo não encontrado."));
    const bool gz = file->gz && acceptsGzip(req.header("Accept-Encoding"));
    // Drops the closing quote to add the suffix: "1234-5-6" becomes "1234-5-6-gz". The two
    // encodings are different bytes and need different tags.
    const std::string etag = gz ? file->etag.substr(0, file->etag.size() - 1) + "-gz\"" : file->etag;
    Response r;
    r.set("Content-Type", file->type);
    // A versioned address never changes its content; any other is checked with the server.
    r.set("Cache-Control", immutable ? "public, max-age=31536000, immutable" : "no-cache");
    r.set("ETag", etag);
    r.set("X-Content-Type-Options", "nosniff");
    // Also sent with the plain form, so a shared cache does not hand it to, or keep it for, every
    // client regardless of encoding.
    if (file->gz) r.set("Vary", "Accept-Encoding");
    // Compared after the headers are set, so the 304 carries the same ETag and cache rules.
    if (req.header("If-None-Match") == etag) {
        r.status = 304;
        return respond(std::move(r));
    }
    if (gz) {
        r.set("Content-Encoding", "gzip");
        // Shares ownership with the cache, so the bytes survive if the entry is replaced while the
        // reply is being sent.
        r.shared = file->gz;
    } else if (file->bytes) {
        r.shared = file->bytes;
    } else {
        r.file = file->path;
    }
    respond(std::move(r));
}

}  // namespace server
