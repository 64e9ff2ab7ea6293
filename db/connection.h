#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "db/errors.h"
#include "db/statement.h"

struct st_mysql;
struct st_mysql_stmt;

namespace db {

// The session sql_mode every connection sets: strict, and without ANSI_QUOTES, because the
// statements write string literals in double quotes.
inline constexpr const char* kSqlMode =
    "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

// How long a statement waits for a row another transaction holds before it gives up (error 1205).
inline constexpr int kLockWaitSeconds = 10;

using Value = std::optional<std::string>;  // nullopt is SQL NULL
using Row = std::vector<Value>;

// A column of a result, as the server describes it.
struct Column {
    std::string name;        // the column's name or alias in the result
    int type = 0;            // enum_field_types
    unsigned flags = 0;
    unsigned decimals = 0;
    unsigned long length = 0;
    unsigned charset = 0;    // 63: binary
    std::string table;       // the table and column it comes from, empty for an expression
    std::string origin;
};

// Receives a result row by row as it arrives, every value as the server's text (dates as
// yyyy-mm-dd, decimals with "."); a null pointer is SQL NULL.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void columns(const std::vector<Column>& columns) = 0;
    virtual void row(const char* const* values, const unsigned long* lengths) = 0;
};

// What a statement did.
struct Outcome {
    std::uint64_t affectedRows = 0;
    std::uint64_t insertId = 0;  // the key the statement's own insert generated
    bool resultSet = false;
};

// One open connection to the server, utf8mb4, autocommit, with the sql_mode above.
class Connection {
public:
    // Connects at once; throws Error naming the server when it cannot.
    // An empty database name connects without selecting one. With several hosts (a Galera
    // cluster's nodes), the first that answers and is ready, from `firstHost` on and round.
    // A Galera node is ready when it takes statements (`wsrep_ready`); its reads then see every
    // commit the cluster made before they began (`wsrep_sync_wait` 1).
    explicit Connection(const config::Database& settings, bool selectDatabase = true, std::size_t firstHost = 0);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement that takes no outside values; throws Error on failure.
    void execute(std::string_view sql);
    // Runs a query that takes no outside values and returns all its rows as text.
    std::vector<Row> query(std::string_view sql);
    std::uint64_t lastInsertId() const;
    std::uint64_t affectedRows() const;

    // Runs a statement, its `:name` markers bound as server-side parameters (a statement
    // without markers goes as plain text). Rows, if any, stream into `sink` (or are dropped
    // when it is null). Throws Error with the server's message, UsageError for a parameter
    // without a value.
    Outcome run(const ParsedSql& statement, const Params& params, RowSink* sink = nullptr);
    Outcome run(std::string_view statement, const Params& params = {}, RowSink* sink = nullptr);
    // The same, prepared anew for this run. MariaDB 10.11 may run a statement prepared earlier
    // on the connection with another plan than a new one: an ORDER BY ... LIMIT that read an
    // index in order went to a full scan and a sort once the connection had read whole rows of
    // the table (30 ms against 1 ms for a page of 40,000 clients). A preparation is one round
    // trip.
    Outcome runFreshlyPrepared(const ParsedSql& statement, const Params& params, RowSink* sink = nullptr);

    // Transactions: the statements between begin and commit or rollback count together.
    void begin();
    void commit();
    void rollback();
    // Whether the server holds an open transaction on this connection.
    bool inTransaction() const;

    // Names the user at work on this connection (@vialuna_usuario, @vialuna_login) for the history's
    // triggers: the calling thread's actor (setThreadActor), or nobody. A round trip only when it
    // changes.
    void followThreadActor();

    // Sets the session's time zone to the agency's offset at this moment (config/clock.h), and in
    // tests its clock to the agency's fixed moment, so that CURRENT_DATE and NOW() in statements
    // and triggers are the agency's. A round trip only when either changed (a daylight-saving
    // change, a test fixing the clock); the pool calls it on every lend.
    void followAgencyClock();

    // Whether the server still answers (a cheap round trip).
    bool alive();
    // A client-side failure (lost server, protocol out of step) left the connection unusable.
    bool broken() const { return broken_; }

    st_mysql* handle() const { return mysql_; }
    // Which of the settings' hosts it went to (0 for a socket or a single host).
    std::size_t host() const { return host_; }
    // Whether the server is a node of a Galera cluster.
    bool clusterNode() const { return clusterNode_; }

private:
    struct Prepared {
        std::string sql;
        st_mysql_stmt* stmt;
        std::uint64_t lastUse;
    };
    [[noreturn]] void fail();
    [[noreturn]] void failStatement(st_mysql_stmt* stmt);
    Outcome runText(std::string_view sql, RowSink* sink);
    Outcome runPrepared(const ParsedSql& statement, const Params& params, RowSink* sink);
    st_mysql_stmt* prepare(const std::string& sql);
    void forget(st_mysql_stmt* stmt);

    // Connects to one server; empty when it does not answer, or is a cluster node not ready
    // (then `failure` says why).
    bool connectTo(const config::Database& s, const char* host, unsigned port, const char* socket,
                   bool selectDatabase, Error& failure);

    st_mysql* mysql_ = nullptr;
    bool broken_ = false;
    std::size_t host_ = 0;
    bool clusterNode_ = false;
    std::vector<Prepared> prepared_;  // a small cache, least recently used goes first
    std::uint64_t uses_ = 0;
    std::int32_t actorCode_ = 0;  // who the connection names now (0: nobody)
    std::string actorLogin_;
    int clockOffset_ = 0;           // the session's time_zone, seconds east of UTC
    std::int64_t clockFixed_ = -1;  // the session's fixed timestamp in microseconds, -1: none
};

// For tests: called on the committing thread around every COMMIT this process sends, before it
// goes and once it went (before the server's answer is read); null to remove.
enum class CommitStep { BeforeSending, Sent };
class Connection;
void setCommitHook(std::function<void(CommitStep, Connection&)> hook);

// Who is at work on this thread (a session's signed-in user, read through the pointers when a
// connection is lent to the thread), or nobody with null pointers. The pointers must stay valid
// until cleared.
void setThreadActor(const std::int32_t* usuario, const std::string* login);
// Clears the thread's actor if it is still the one read through `usuario`.
void clearThreadActor(const std::int32_t* usuario);

// The error of a failed statement: its own, or, when it reports none (Galera aborts a statement
// that is reading rows so, error 0 without a text), the connection's; with neither, the state of
// the connection is unknown and it is given up (a client error, 2000).
Error statementError(unsigned statementCode, const char* statementMessage, unsigned connectionCode,
                     const char* connectionMessage);

// Describes where a connection goes, for messages: "127.0.0.1:3306", the hosts of a list
// ("db1:3306, db2:3307") or the socket path.
std::string describe(const config::Database& settings);

}  // namespace db
