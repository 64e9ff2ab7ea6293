/*
 * Maps file extensions to content types in one map with lower-case keys, since add and find both
 * lower what they are given. builtIn fills a table from a fixed list, later add calls can extend
 * it but not replace an entry, and forFile cuts a name down to its last extension before it asks
 * find. Types found are returned as views into the map's strings, so they must not outlive the
 * table.
 */
#include "server/mime_types.h"

#include <cctype>

namespace server {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, which a plain char may hold for bytes above 0x7F,
    // hence the cast first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

MimeTable MimeTable::builtIn() {
    MimeTable t;
    static const std::pair<const char*, const char*> list[] = {
        {"htm", "text/html; charset=utf-8"},  {"html", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},   {"js", "text/javascript; charset=utf-8"},
        {"json", "application/json"},          {"map", "application/json"},
        {"txt", "text/plain; charset=utf-8"}, {"csv", "text/csv; charset=utf-8"},
        {"xml", "application/xml"},            {"pdf", "application/pdf"},
        {"zip", "application/zip"},            {"png", "image/png"},
        {"jpg", "image/jpeg"},                 {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},                  {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},               {"svg", "image/svg+xml"},
        {"webp", "image/webp"},                {"eot", "application/vnd.ms-fontobject"},
        {"otf", "font/otf"},                   {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"rtf", "application/rtf"},
    };
    for (const auto& [ext, type] : list) t.add(ext, type);
    return t;
}

bool MimeTable::add(std::string_view extension, std::string_view contentType) {
    // emplace leaves an existing key alone, so the first type wins: adding "JS" after builtIn
    // returns false.
    return types_.emplace(lower(extension), std::string(contentType)).second;
}

std::string_view MimeTable::find(std::string_view extension) const {
    const auto it = types_.find(lower(extension));
    return it == types_.end() ? std::string_view{} : std::string_view(it->second);
}

std::string_view MimeTable::forFile(std::string_view fileName) const {
    const auto slash = fileName.find_last_of('/');
    // The folder goes first, so that its dots are not taken for an extension: "v1.2/readme" ends
    // at the default type, while "a.b/list.tar.ZIP" asks find for "ZIP".
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const auto dot = fileName.find_last_of('.');
    if (dot != std::string_view::npos) {
        const auto type = find(fileName.substr(dot + 1));
        if (!type.empty()) return type;
    }
    return "application/octet-stream";
}

}  // namespace server
