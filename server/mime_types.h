#pragma once
#include <map>
#include <string>
#include <string_view>

namespace server {

// The server's file type table: extension (without the dot, case-insensitive) to content type.
class MimeTable {
public:
    // The built-in list only; nothing is read from the operating system.
    static MimeTable builtIn();

    // Adds a type; an extension already in the table keeps its type (returns false, no error).
    bool add(std::string_view extension, std::string_view contentType);
    // The type of an extension, empty when the table does not hold it.
    std::string_view find(std::string_view extension) const;
    // The type for a file name by its last extension; application/octet-stream when unknown.
    std::string_view forFile(std::string_view fileName) const;
    std::size_t size() const { return types_.size(); }

private:
    std::map<std::string, std::string, std::less<>> types_;
};

}  // namespace server
