#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Decodes %XX escapes of a URL path; nullopt when an escape is malformed or yields a NUL.
std::optional<std::string> percentDecode(std::string_view text);

struct FileLookup {
    enum Result { Found, Refused, Missing } result = Missing;
    std::filesystem::path path;  // the file, when found
};

// Maps the part of a URL path below a folder's prefix (still percent-encoded) to a regular file
// inside `root`. Refused when the path is malformed or would leave the root (a "." or ".."
// segment, an empty segment, a backslash, a control character, a symbolic link pointing outside);
// Missing when there is no such regular file.
FileLookup fileBelow(const std::filesystem::path& root, std::string_view encodedRest);

// True when `name` is a plain file name of our making: letters, digits, '-', '_' and one '.'.
bool isPlainFileName(std::string_view name);

}  // namespace server
