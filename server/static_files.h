#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/http.h"
#include "server/mime_types.h"
#include "server/paths.h"

namespace server {

// The static files folder as the server module serves it under /files/ and /assets/<version>/:
// files of up to 2 MiB kept in memory (64 MiB in all; text ones gzip-compressed once when that
// saves a tenth), looked at again at most once a second; an ETag from size and time. The whole
// answer of a file kept in memory is made once for each way it is asked for.
class StaticFiles {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // `root` names the folder each time it is needed (the settings may change it until start);
    // every answer carries `always`.
    StaticFiles(std::function<std::filesystem::path()> root, const MimeTable& types, Headers always = {});
    ~StaticFiles();

    // The folder's version: a digest of every file's path, size and time, looked at again at
    // most once a second.
    std::string version() const;
    // Answers a GET or HEAD of the file at `encodedRest` (still percent-encoded) below the
    // folder: 403 for a path leaving it, 404 when missing, 304 when the browser's copy is
    // current; `immutable`: cached by the browser for a year, else checked each time.
    void serve(const Request& req, std::string_view encodedRest, bool immutable, const Responder& respond);
    // What serve() would answer, when that is a file kept in memory: its answer made once for
    // each way it is asked for (gzip or not, immutable or not, 200 or 304); null otherwise.
    std::shared_ptr<const PreparedAnswer> prepared(std::string_view encodedRest, bool immutable,
                                                   std::string_view acceptEncoding, std::string_view ifNoneMatch);

private:
    struct CachedFile;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::shared_ptr<CachedFile> cachedFile(std::string_view encodedRest, FileLookup::Result& result);
    Response responseFor(const CachedFile& file, bool gz, bool immutable, bool notModified) const;
    std::shared_ptr<const PreparedAnswer> answerFor(CachedFile& file, bool gz, bool immutable, bool notModified);

    std::function<std::filesystem::path()> root_;
    const MimeTable& types_;
    Headers always_;
    std::mutex filesMutex_;
    std::unordered_map<std::string, std::shared_ptr<CachedFile>, Hash, std::equal_to<>> files_;  // by decoded path
    std::size_t cachedBytes_ = 0;
    mutable std::mutex versionMutex_;
    mutable std::string version_;
    mutable std::chrono::steady_clock::time_point versionChecked_;
};

}  // namespace server
