/*
 * Serves a folder of files from memory and works out the folder's version digest. Both public ways
 * in, prepared() and serve(), go through cachedFile(), which finds or loads an entry, then choose
 * gzip or plain and 200 or 304, and ask answerFor() for the finished answer. When that gives null,
 * serve() builds the response with responseFor(), while prepared() passes the null on. The file
 * map, the byte count and the changing fields of the entries are under filesMutex_; the version
 * has a mutex of its own, so walking the folder does not hold up file answers.
 */
#include "server/static_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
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

// A larger file still gets an entry with its tag and type, but without bytes, so its content is
// sent from the path.
constexpr std::uintmax_t kCachedFileMax = 2 * 1024 * 1024;
// Counts file contents, their gzip copies and the answers made from them.
constexpr std::size_t kCacheBytesMax = 64 * 1024 * 1024;
constexpr auto kRecheckAfter = std::chrono::seconds(1);

// Texts that shrink well: style sheets, scripts, the SVG font, the icon.
bool compressible(const fs::path& file) {
    // The extension is compared in lower case, so "SITE.CSS" matches ".css". The cast to unsigned
    // char is needed because std::tolower is undefined for negative char values.
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kinds[] = {".css", ".js", ".mjs", ".json", ".map", ".svg", ".txt", ".html", ".htm",
                                        ".xml", ".csv", ".ico", ".eot", ".ttf", ".otf"};
    for (const char* k : kinds)
        if (ext == k) return true;
    return false;
}

// Builds a quoted tag of size, seconds and nanoseconds: 120 bytes changed at 1700000000 s and 5 ns
// give "120-1700000000-5". The nanoseconds tell apart two writes of equal length within one
// second.
std::string fileEtag(const struct stat& st) {
    return "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
           std::to_string(st.st_mtim.tv_nsec) + "\"";
}

// Null means the file could not be opened; an empty file gives an empty string, so callers must
// test the pointer and not the length.
std::shared_ptr<const std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::make_shared<const std::string>(ss.str());
}

}  // namespace

// Path, tags, type, contents, size and time are set before the entry is shared and do not change
// afterwards, so they are read without a lock. The fields checked, kept, weight and answers change
// later, under filesMutex_. A changed file gets a new entry, and requests still holding the old
// one keep it alive.
struct StaticFiles::CachedFile {
    fs::path path;
    std::string etag, etagGz, type;
    std::shared_ptr<const std::string> bytes, gz;
    off_t size = 0;
    struct timespec mtime {};
    std::chrono::steady_clock::time_point checked;
    bool kept = false;       // in files_, its bytes counted in cachedBytes_
    std::size_t weight = 0;  // the bytes it holds, answers included
    // Under filesMutex_: the answers made so far, by answerIndex().
    std::array<std::shared_ptr<const PreparedAnswer>, 8> answers;
};

namespace {
// Gives each combination its own place from 0 to 7, which is why answers has eight: gzip, not
// immutable and not modified is 4 + 0 + 1 = 5.
std::size_t answerIndex(bool gz, bool immutable, bool notModified) {
    return (gz ? 4 : 0) + (immutable ? 2 : 0) + (notModified ? 1 : 0);
}
}  // namespace

// The table of types is kept by reference and must outlive this object.
StaticFiles::StaticFiles(std::function<fs::path()> root, const MimeTable& types, Headers always)
    : root_(std::move(root)), types_(types), always_(std::move(always)) {}

StaticFiles::~StaticFiles() = default;

std::string StaticFiles::version() const {
    // Held during the whole walk, so callers arriving meanwhile wait for its result instead of
    // walking the folder too.
    std::lock_guard lk(versionMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!version_.empty() && now - versionChecked_ < kRecheckAfter) return version_;
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    const auto mix = [&h](const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    // With an error code a missing folder does not throw: it yields no entries, and so a constant
    // version.
    std::error_code ec;
    const fs::path root = root_();
    std::vector<std::string> entries;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        entries.push_back(it->path().lexically_relative(root).string() + "|" + fileEtag(st));
    }
    // Directory order is unspecified; without sorting, the same files could give different
    // versions.
    std::sort(entries.begin(), entries.end());
    // The extra byte is the string's terminating zero, which separates entries so that "ab","c"
    // and "a","bc" are mixed differently.
    for (const auto& e : entries) mix(e.data(), e.size() + 1);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    // The first 12 of the 16 hex digits are kept.
    version_.assign(hex, 12);
    versionChecked_ = now;
    return version_;
}

// A file of the folder, from memory when it was read before and has not changed since.
std::shared_ptr<StaticFiles::CachedFile> StaticFiles::cachedFile(std::string_view encodedRest,
                                                                 FileLookup::Result& result) {
    // Most paths have no escape: looked up as they stand, without a copy.
    const bool plain = encodedRest.find('%') == std::string_view::npos;
    const auto decoded = plain ? std::nullopt : percentDecode(encodedRest);
    // The key is the decoded path, so "a%20b.css" and "a b.css" share one entry. A text that
    // cannot be decoded has no key: it is neither looked up nor stored, and fileBelow() decides
    // its result.
    const std::optional<std::string_view> key =
        plain ? std::optional<std::string_view>(encodedRest)
              : decoded ? std::optional<std::string_view>(*decoded) : std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<CachedFile> known;
    if (key) {
        std::lock_guard lk(filesMutex_);
        const auto it = files_.find(*key);
        if (it != files_.end()) {
            if (now - it->second->checked < kRecheckAfter) {
                result = FileLookup::Found;
                return it->second;
            }
            known = it->second;
        }
    }
    // Looking up and reading the disk happen outside the lock, so one slow file does not hold up
    // the others.
    const FileLookup found = fileBelow(root_(), encodedRest);
    result = found.result;
    if (found.result != FileLookup::Found) return nullptr;
    // The file may vanish between the lookup and this call, which then counts as missing.
    struct stat st {};
    if (::stat(found.path.c_str(), &st) != 0) {
        result = FileLookup::Missing;
        return nullptr;
    }
    // Unchanged on disk: the entry stays, with its gzip copy and ready answers, and counts as
    // fresh for another second.
    if (known && known->path == found.path && known->size == st.st_size && known->mtime.tv_sec == st.st_mtim.tv_sec &&
        known->mtime.tv_nsec == st.st_mtim.tv_nsec) {
        std::lock_guard lk(filesMutex_);
        known->checked = now;
        return known;
    }
    auto entry = std::make_shared<CachedFile>();
    entry->path = found.path;
    entry->etag = fileEtag(st);
    entry->etagGz = entry->etag.substr(0, entry->etag.size() - 1) + "-gz\"";
    entry->type = std::string(types_.forFile(found.path.filename().string()));
    entry->size = st.st_size;
    entry->mtime = st.st_mtim;
    entry->checked = now;
    if (static_cast<std::uintmax_t>(st.st_size) <= kCachedFileMax) {
        entry->bytes = readWhole(found.path);
        if (entry->bytes && compressible(found.path)) {
            auto gz = std::make_shared<const std::string>(gzip(*entry->bytes));
            // A gzip copy is worth its memory only below nine tenths: for 1000 bytes it must have
            // at most 899. An empty file never gets one.
            if (gz->size() < entry->bytes->size() * 9 / 10) entry->gz = std::move(gz);
        }
    }
    std::lock_guard lk(filesMutex_);
    entry->weight = (entry->bytes ? entry->bytes->size() : 0) + (entry->gz ? entry->gz->size() : 0);
    // A new file must fit under the cap, but one already known is replaced even when the cache is
    // full; otherwise its outdated entry would stay and the file be read again at each request.
    if (key && (cachedBytes_ + entry->weight <= kCacheBytesMax || known)) {
        auto it = files_.find(*key);
        if (it == files_.end()) it = files_.emplace(std::string(*key), nullptr).first;
        auto& slot = it->second;
        if (slot) {
            // The old weight includes its answers, so all of it is given back. Clearing kept stops
            // late requests from adding answers to an entry that is no longer counted.
            cachedBytes_ -= slot->weight;
            slot->kept = false;
        }
        slot = entry;
        entry->kept = true;
        cachedBytes_ += entry->weight;
    }
    return entry;
}

// gz may be true only when the file has a gzip copy; both callers make sure of it.
Response StaticFiles::responseFor(const CachedFile& file, bool gz, bool immutable, bool notModified) const {
    Response r;
    r.set("Content-Type", file.type);
    // A versioned address never changes its content; any other is checked with the server.
    r.set("Cache-Control", immutable ? "public, max-age=31536000, immutable" : "no-cache");
    r.set("ETag", gz ? file.etagGz : file.etag);
    r.set("X-Content-Type-Options", "nosniff");
    // Sent with the plain answer too, so that a cache in between does not give one encoding to a
    // browser that asked for the other.
    if (file.gz) r.set("Vary", "Accept-Encoding");
    for (const auto& [name, value] : always_) r.set(name, value);
    if (notModified) {
        r.status = 304;
        return r;
    }
    if (gz) {
        r.set("Content-Encoding", "gzip");
        r.shared = file.gz;
    } else if (file.bytes) {
        r.shared = file.bytes;
    } else {
        r.file = file.path;
    }
    return r;
}

// The answer made once, for a file kept in memory; null for one read from disk each time or not
// kept (the cache is full), whose answers are not worth keeping.
std::shared_ptr<const PreparedAnswer> StaticFiles::answerFor(CachedFile& file, bool gz, bool immutable, bool notModified) {
    if (!file.bytes) return nullptr;
    auto& slot = file.answers[answerIndex(gz, immutable, notModified)];
    // Held while the answer is made, so two requests for the same form do not both make and count
    // it.
    std::lock_guard lk(filesMutex_);
    if (slot || !file.kept) return slot;
    // Only the body is weighed here, nothing for a 304; the count below then takes the real
    // length, headers included.
    const std::size_t size = notModified ? 0 : (gz ? file.gz : file.bytes)->size();
    if (cachedBytes_ + size > kCacheBytesMax) return nullptr;
    slot = prepareAnswer(responseFor(file, gz, immutable, notModified));
    file.weight += slot->bytes.size();
    cachedBytes_ += slot->bytes.size();
    return slot;
}

std::shared_ptr<const PreparedAnswer> StaticFiles::prepared(std::string_view encodedRest, bool immutable,
                                                            std::string_view acceptEncoding, std::string_view ifNoneMatch) {
    FileLookup::Result result = FileLookup::Missing;
    const auto file = cachedFile(encodedRest, result);
    if (!file) return nullptr;
    const bool gz = file->gz && acceptsGzip(acceptEncoding);
    // The tag compared is that of the encoding this request would get, so a plain copy is not
    // confirmed as current for a gzip answer.
    return answerFor(*file, gz, immutable, ifNoneMatch == (gz ? file->etagGz : file->etag));
}

void StaticFiles::serve(const Request& req, std::string_view encodedRest, bool immutable, const Responder& respond) {
    FileLookup::Result result = FileLookup::Missing;
    const auto file = cachedFile(encodedRest, result);
    // cachedFile() returns null for refused and missing paths alike; only result tells them apart,
    // so it is tested first.
    if (result == FileLookup::Refused) return respond(Response::text(403, "Acesso negado."));
    if (!file) return respond(Response::text(404, "Arquivo não encontrado."));
    const bool gz = file->gz && acceptsGzip(req.header("Accept-Encoding"));
    const bool notModified = req.header("If-None-Match") == (gz ? file->etagGz : file->etag);
    if (auto answer = answerFor(*file, gz, immutable, notModified)) {
        Response r;
        r.prepared = std::move(answer);
        return respond(std::move(r));
    }
    respond(responseFor(*file, gz, immutable, notModified));
}

}  // namespace server
