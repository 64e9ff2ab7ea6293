#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

struct st_mysql;

namespace db {

// A database failure, carrying the server's (or the client library's) own message.
class Error : public std::runtime_error {
public:
    Error(unsigned code, const std::string& message) : std::runtime_error(message), code_(code) {}
    unsigned code() const { return code_; }

private:
    unsigned code_;
};

// The session sql_mode every connection sets: strict, and without ANSI_QUOTES, because the
// statements write string literals in double quotes.
inline constexpr const char* kSqlMode =
    "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

using Value = std::optional<std::string>;  // nullopt is SQL NULL
using Row = std::vector<Value>;

// One open connection to the server, utf8mb4, autocommit, with the sql_mode above.
class Connection {
public:
    // Connects at once; throws Error naming the server when it cannot.
    // An empty database name connects without selecting one.
    explicit Connection(const config::Database& settings, bool selectDatabase = true);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement that takes no outside values; throws Error on failure.
    void execute(std::string_view sql);
    // Runs a query that takes no outside values and returns all its rows as text.
    std::vector<Row> query(std::string_view sql);
    std::uint64_t lastInsertId() const;
    std::uint64_t affectedRows() const;

    st_mysql* handle() const { return mysql_; }

private:
    [[noreturn]] void fail() const;
    st_mysql* mysql_ = nullptr;
};

// Describes where a connection goes, for messages: "127.0.0.1:3306" or the socket path.
std::string describe(const config::Database& settings);

}  // namespace db
