/*
 * Opens a database connection to the first usable configured server, keeps its session settings in
 * step with the agency's clock and the acting user, and runs statements on it. Statements without
 * parameters go as plain text, while those with parameters are prepared, cached per connection and
 * bound from typed values; both paths hand column texts to the same RowSink. Server failures
 * become Error exceptions, and a code that dropsConnection accepts also sets broken_, after which
 * statements are refused. The clock and the actor are compared with what the session was last
 * told, so a statement is sent only when they changed. The actor pointers are per thread, whereas
 * the commit hook is shared by the whole process.
 */
#include "db/connection.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "config/clock.h"

namespace db {
namespace {

// Upper bound of statements kept prepared per connection: preparing a 33rd closes the one unused
// for longest.
constexpr std::size_t kPreparedCacheSize = 32;

// "time_zone='-03:00'" and, while the clock is fixed, ", timestamp=1710557100.000000".
std::string clockAssignments(int offset, std::int64_t fixed) {
    // The sign is split off first so that division and remainder work on a positive number: -10800
    // gives 180 minutes, hence "-03:00".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    // MariaDB takes offsets from -12:59 to +13:00; a zone beyond (Kiritimati, +14:00) goes by its
    // name, which the server knows when its time-zone tables are loaded (mariadb-tzinfo-to-sql).
    const std::string name = config::clock::zone();
    // The name goes unescaped between quotes in the SQL, so one with any other character, or an
    // empty one, does not qualify and the numeric offset is used instead.
    const bool plainName = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
                           std::string::npos;
    // In seconds, from -46740 to 46800 inclusive; +14:00 is 50400 and so goes by name.
    const bool inRange = offset >= -(12 * 3600 + 59 * 60) && offset <= 13 * 3600;
    std::string out = std::string("time_zone='") + (inRange || !plainName ? std::string(zone) : name) + "'";
    if (fixed >= 0) {
        char stamp[40];
        // Microseconds are split into whole seconds and a six-digit fraction: 1710557100000000
        // becomes "1710557100.000000". The zero padding matters, as 5 microseconds must read
        // ".000005".
        std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(fixed / 1'000'000),
                      static_cast<long long>(fixed % 1'000'000));
        out += std::string(", timestamp=") + stamp;
    } else {
        // DEFAULT makes the session's clock run again if an earlier call had fixed it.
        out += ", timestamp=DEFAULT";
    }
    return out;
}

// The clock the agency keeps now: its zone's offset and, in tests, the fixed moment (-1: none).
std::pair<int, std::int64_t> agencyClock() {
    // The offset is taken at the fixed moment when there is one, so a zone with summer time gets
    // the offset of that moment and not of today.
    const std::optional<std::int64_t> fixed = config::clock::fixedAt();
    const int offset = config::clock::offsetSeconds(fixed ? *fixed : config::clock::nowUtcMicros());
    // A fixed moment before 1970 is negative and also yields -1, though the offset was still taken
    // from it.
    return {offset, fixed && *fixed >= 0 ? *fixed : -1};
}
constexpr const char* kIsNode = "SELECT @@wsrep_on";
constexpr const char* kIsReady = "SHOW STATUS LIKE 'wsrep_ready'";
constexpr const char* kCausalReads = "SET SESSION wsrep_sync_wait = 1";

// Client-library errors (2000-2999) mean the connection itself failed, not the statement.

std::vector<Column> describeColumns(MYSQL_FIELD* fields, unsigned n) {
    // Names are copied with their explicit lengths because the field array belongs to the result
    // set and goes away with it. The table and origin are the real names behind aliases, and are
    // empty for a computed column.
    std::vector<Column> cols(n);
    for (unsigned i = 0; i < n; ++i) {
        cols[i].name.assign(fields[i].name, fields[i].name_length);
        cols[i].type = fields[i].type;
        cols[i].flags = fields[i].flags;
        cols[i].decimals = fields[i].decimals;
        cols[i].length = fields[i].length;
        cols[i].charset = fields[i].charsetnr;
        cols[i].table.assign(fields[i].org_table, fields[i].org_table_length);
        cols[i].origin.assign(fields[i].org_name, fields[i].org_name_length);
    }
    return cols;
}

// Types whose declared length may be enormous (up to 4 GB for LONGBLOB), so runPrepared must not
// size a buffer by it.
bool largeType(enum_field_types t) {
    return t == MYSQL_TYPE_TINY_BLOB || t == MYSQL_TYPE_BLOB || t == MYSQL_TYPE_MEDIUM_BLOB ||
           t == MYSQL_TYPE_LONG_BLOB || t == MYSQL_TYPE_JSON || t == MYSQL_TYPE_GEOMETRY;
}

// Turns a Date, Time or DateTime value into the client library's structure. Any kind other than
// Date and Time is read as a DateTime, so the caller must pass only these three.
void fillTime(MYSQL_TIME& t, const Datum& d) {
    std::memset(&t, 0, sizeof t);
    if (d.kind == Datum::Kind::Date) {
        int y, m, dd;
        Date{static_cast<std::int32_t>(d.num)}.split(y, m, dd);
        t.year = static_cast<unsigned>(y);
        t.month = static_cast<unsigned>(m);
        t.day = static_cast<unsigned>(dd);
        t.time_type = MYSQL_TIMESTAMP_DATE;
        return;
    }
    if (d.kind == Datum::Kind::Time) {
        // The library wants the sign apart from the digits: -5400000000 microseconds becomes neg =
        // 1 with 01:30:00.
        std::int64_t us = d.num;
        if (us < 0) {
            t.neg = 1;
            us = -us;
        }
        t.second_part = static_cast<unsigned long>(us % 1'000'000);
        us /= 1'000'000;
        t.second = static_cast<unsigned>(us % 60);
        us /= 60;
        t.minute = static_cast<unsigned>(us % 60);
        // Hours are not wrapped at 24, since a SQL TIME is also a duration: 30 hours stay 30, with
        // the day left at 0.
        t.hour = static_cast<unsigned>(us / 60);
        t.time_type = MYSQL_TIMESTAMP_TIME;
        return;
    }
    const DateTime dt{d.num};
    int y, m, dd, h, mi, sec, us;
    dt.date().split(y, m, dd);
    dt.splitTime(h, mi, sec, us);
    t.year = static_cast<unsigned>(y);
    t.month = static_cast<unsigned>(m);
    t.day = static_cast<unsigned>(dd);
    t.hour = static_cast<unsigned>(h);
    t.minute = static_cast<unsigned>(mi);
    t.second = static_cast<unsigned>(sec);
    t.second_part = static_cast<unsigned long>(us);
    t.time_type = MYSQL_TIMESTAMP_DATETIME;
}

}  // namespace

std::string describe(const config::Database& s) {
    if (!s.host.empty()) {
        std::string out;
        for (const config::Endpoint& e : config::endpoints(s)) {
            if (!out.empty()) out += ", ";
            // An IPv6 address has colons of its own, so it is bracketed to keep the port apart, as
            // in "[::1]:3306".
            out += (e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host) + ":" + std::to_string(e.port);
        }
        return out;
    }
    return s.socket.empty() ? std::string("socket padrão") : s.socket;
}

// Either connects or throws, so a constructed object has an open session. Without a host it makes
// one attempt, through the socket if one is named; with hosts it tries each once, beginning at
// firstHost.
Connection::Connection(const config::Database& s, bool selectDatabase, std::size_t firstHost) {
    if (s.host.empty()) {
        Error failure(0, "");
        if (!connectTo(s, "localhost", s.port, s.socket.empty() ? nullptr : s.socket.c_str(), selectDatabase, failure))
            throw failure;
        return;
    }
    const std::vector<config::Endpoint> hosts = config::endpoints(s);
    if (hosts.empty()) throw Error(CR_UNKNOWN_HOST, "Não foi possível conectar ao banco de dados: VIALUNA_DB_HOST não nomeia nenhum servidor");
    std::optional<Error> first;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // The search wraps round: with 3 hosts and firstHost 2 the order is 2, 0, 1. A firstHost
        // beyond the list is also brought into range.
        const std::size_t at = (firstHost + i) % hosts.size();
        Error failure(0, "");
        if (connectTo(s, hosts[at].host.c_str(), hosts[at].port, nullptr, selectDatabase, failure)) {
            // Keeps the position in the configured list, not in the order of trying.
            host_ = at;
            return;
        }
        // A node not ready says more than one that does not answer.
        if (!first || (failure.code() == kNodeNotReady && first->code() != kNodeNotReady)) first = failure;
    }
    // The list is not empty here and each failed attempt offers its error, so first is set.
    throw *first;
}

// Makes one attempt. On false, failure holds the reason and mysql_ is null again, so the next host
// can be tried on the same object; running out of memory throws instead, as another host would not
// help.
bool Connection::connectTo(const config::Database& s, const char* host, unsigned port, const char* socket,
                           bool selectDatabase, Error& failure) {
    const std::string where = socket ? std::string(socket) : std::string(host) + ":" + std::to_string(port);
    mysql_ = mysql_init(nullptr);
    if (!mysql_) throw Error(0, "Sem memória para a conexão com o banco de dados");
    // A server that stops answering (frozen, not down) must not hold a session for long: every
    // read and write gives up after the time-out, and the connection is then discarded.
    unsigned wait = s.timeoutSeconds ? s.timeoutSeconds : 30;
    // Connecting gets at most 10 seconds even when reads may wait longer, so a dead host delays
    // the next one less: a time-out of 30 gives 10, one of 5 gives 5.
    unsigned timeout = std::min(10u, wait);
    mysql_optionsv(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(mysql_, MYSQL_OPT_READ_TIMEOUT, &wait);
    mysql_optionsv(mysql_, MYSQL_OPT_WRITE_TIMEOUT, &wait);
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // The server's own messages in Portuguese, as users read them; a lock is never held while a
    // user decides, so a wait of seconds means something is wrong.
    // The agency's clock, not the database host's: CURRENT_DATE and NOW() are the agency's.
    std::tie(clockOffset_, clockFixed_) = agencyClock();
    // Sent by the library as part of connecting, so no statement runs under other settings. The
    // clock values were stored just before, which lets followAgencyClock see later whether they
    // changed.
    const std::string init = std::string("SET SESSION sql_mode='") + kSqlMode +
                             "', lc_messages='pt_BR', innodb_lock_wait_timeout=" +
                             std::to_string(kLockWaitSeconds) + ", " + clockAssignments(clockOffset_, clockFixed_);
    mysql_optionsv(mysql_, MYSQL_INIT_COMMAND, init.c_str());
    const char* dbname = selectDatabase && !s.name.empty() ? s.name.c_str() : nullptr;
    // Since msg is a std::string, the library's error text is copied before mysql_close releases
    // the handle that owns it. Returns false so that callers can return its result directly.
    const auto giveUp = [&](unsigned code, const std::string& msg) {
        mysql_close(mysql_);
        mysql_ = nullptr;
        failure = Error(code, "Não foi possível conectar ao banco de dados em " + where + ": " + msg);
        return false;
    };
    if (!mysql_real_connect(mysql_, host, s.user.c_str(), s.password.c_str(), dbname, port, socket, 0))
        return giveUp(mysql_errno(mysql_), mysql_error(mysql_));
    // A Galera node that lost its quorum, or is still joining, takes no statements.
    bool node = false;
    // A server without this variable answers with an error; unless that error is kNodeNotReady, it
    // is taken for an ordinary server and the cluster steps are skipped.
    if (mysql_real_query(mysql_, kIsNode, std::strlen(kIsNode)) == 0) {
        if (MYSQL_RES* res = mysql_store_result(mysql_)) {
            MYSQL_ROW row = mysql_fetch_row(res);
            node = row && row[0] && std::strcmp(row[0], "1") == 0;
            mysql_free_result(res);
        }
    } else if (mysql_errno(mysql_) == kNodeNotReady) {
        return giveUp(kNodeNotReady, "o nó do cluster ainda não está pronto");
    }
    if (node) {
        // Stays empty if the query fails or gives no row, which then counts as not ready.
        std::string ready;
        if (mysql_real_query(mysql_, kIsReady, std::strlen(kIsReady)) == 0) {
            if (MYSQL_RES* res = mysql_store_result(mysql_)) {
                MYSQL_ROW row = mysql_fetch_row(res);
                // SHOW STATUS gives the variable's name in column 0 and its value in column 1.
                if (row && row[1]) ready = row[1];
                mysql_free_result(res);
            }
        }
        if (ready != "ON") return giveUp(kNodeNotReady, "o nó do cluster ainda não está pronto");
        // Makes reads wait until this node has applied what the cluster committed before them, so
        // a row just written through another node is seen here.
        if (mysql_real_query(mysql_, kCausalReads, std::strlen(kCausalReads)) != 0)
            return giveUp(mysql_errno(mysql_), mysql_error(mysql_));
    }
    // Set only once the session is complete; from then on errors pass through onNode.
    clusterNode_ = node;
    return true;
}

Connection::~Connection() {
    // Statements are closed while their connection is still open, because closing one tells the
    // server to release it.
    for (Prepared& p : prepared_) mysql_stmt_close(p.stmt);
    if (mysql_) mysql_close(mysql_);
}

// Picks the error to report: the statement's own first, then the connection's, then a generic one,
// so the resulting code is never 0 and the caller's checks on it hold.
Error statementError(unsigned statementCode, const char* statementMessage, unsigned connectionCode,
                     const char* connectionMessage) {
    if (statementCode != 0) return Error(statementCode, statementMessage ? statementMessage : "");
    if (connectionCode != 0) return Error(connectionCode, connectionMessage ? connectionMessage : "");
    return Error(CR_UNKNOWN_ERROR, "o servidor interrompeu o comando sem informar o erro");
}

namespace {

// A Galera node that aborts a statement for another node's commit while the statement loads a
// table's triggers reports the trigger's body as faulty ("Unknown trigger has an error in its
// body: 'Query was empty'", in the session's language): it is that abort, and is tried again as
// a deadlock is.
Error onNode(Error e) {
    // Matches on the text, as the part sought is the same whatever the trigger's name. 1213 is the
    // server's deadlock code; the message is kept as it was.
    if (std::string_view(e.what()).find("has an error in its body") != std::string_view::npos)
        return Error(1213, e.what());
    return e;
}

}  // namespace

// Throws the connection's last error and never returns. It must be called before any other library
// call on the handle, which could reset that error.
void Connection::fail() {
    Error e = statementError(mysql_errno(mysql_), mysql_error(mysql_), 0, nullptr);
    if (clusterNode_) e = onNode(e);
    if (dropsConnection(e.code())) broken_ = true;
    throw e;
}

// As fail(), for a prepared statement. The error is copied before forget() closes the statement
// that holds its text; afterwards stmt must not be used, and the next run prepares it anew.
void Connection::failStatement(MYSQL_STMT* stmt) {
    Error e = statementError(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), mysql_errno(mysql_), mysql_error(mysql_));
    if (clusterNode_) e = onNode(e);
    if (dropsConnection(e.code())) broken_ = true;
    forget(stmt);
    throw e;
}

void Connection::begin() { execute("START TRANSACTION"); }

namespace {
std::mutex commitHookMutex;
std::function<void(CommitStep, Connection&)> commitHook;
// Lets commits skip the mutex while no hook is set.
std::atomic<bool> commitHooked{false};

void callCommitHook(CommitStep step, Connection& c) {
    if (!commitHooked.load(std::memory_order_relaxed)) return;
    std::function<void(CommitStep, Connection&)> hook;
    {
        // The hook is copied under the lock but called outside it, so it may take its time or call
        // setCommitHook itself without a deadlock.
        std::lock_guard lock(commitHookMutex);
        hook = commitHook;
    }
    if (hook) hook(step, c);
}
}  // namespace

void setCommitHook(std::function<void(CommitStep, Connection&)> hook) {
    std::lock_guard lock(commitHookMutex);
    // The flag is taken before the move, after which hook would no longer tell whether it held a
    // function. An empty function removes the hook.
    commitHooked = static_cast<bool>(hook);
    commitHook = std::move(hook);
}

// Sends COMMIT and reads its answer as two steps so that the hook can act between them. If the
// second step fails, the server may or may not have committed, and the error alone does not tell
// which.
void Connection::commit() {
    if (broken_) throw Error(CR_SERVER_LOST, "A conexão com o banco de dados foi perdida.");
    callCommitHook(CommitStep::BeforeSending, *this);
    if (mysql_send_query(mysql_, "COMMIT", 6) != 0) fail();
    callCommitHook(CommitStep::Sent, *this);
    if (mysql_read_query_result(mysql_) != 0) fail();
}

void Connection::rollback() { execute("ROLLBACK"); }

// Reads the flag the server sent with its last answer, without asking it again.
bool Connection::inTransaction() const { return mysql_ && (mysql_->server_status & SERVER_STATUS_IN_TRANS); }

namespace {
// These point at the caller's variables and are not copies: a changed value is seen at the next
// followThreadActor, and the variables must outlive their registration.
thread_local const std::int32_t* tlsActorCode = nullptr;
thread_local const std::string* tlsActorLogin = nullptr;
}  // namespace

void setThreadActor(const std::int32_t* usuario, const std::string* login) {
    tlsActorCode = usuario;
    tlsActorLogin = login;
}

void clearThreadActor(const std::int32_t* usuario) {
    // Clears only when the given pointer is still the registered one, so an owner that ends late
    // does not remove its successor on the same thread.
    if (tlsActorCode == usuario) setThreadActor(nullptr, nullptr);
}

// Tells the session who is acting, through two user variables, and only when that differs from
// what it was last told. Without an actor, or with code 0, both become NULL.
void Connection::followThreadActor() {
    const std::int32_t code = tlsActorCode ? *tlsActorCode : 0;
    const std::string login = code && tlsActorLogin ? *tlsActorLogin : std::string();
    if (code == actorCode_ && login == actorLogin_) return;
    Params p;
    if (code) p.add("usuario").setInteger(code);
    else p.add("usuario").setNull();
    if (code) p.add("login").setString(login);
    else p.add("login").setNull();
    run("SET @vialuna_usuario = :usuario, @vialuna_login = :login", p);
    // Recorded only after the statement succeeded; if run() throws, the old values remain and the
    // next call tries again.
    actorCode_ = code;
    actorLogin_ = login;
}

void Connection::followAgencyClock() {
    const auto [offset, fixed] = agencyClock();
    // While a fixed moment stays the same nothing is sent; a change of offset, such as the start
    // of summer time, or of the fixed moment sends both settings.
    if (offset == clockOffset_ && fixed == clockFixed_) return;
    execute("SET SESSION " + clockAssignments(offset, fixed));
    clockOffset_ = offset;
    clockFixed_ = fixed;
}

// Asks the server with a ping unless the connection is already known to be broken. Nothing here
// resets broken_, so a connection once lost stays lost.
bool Connection::alive() {
    if (broken_) return false;
    if (mysql_ping(mysql_) != 0) broken_ = true;
    return !broken_;
}

Outcome Connection::run(std::string_view statement, const Params& params, RowSink* sink) {
    return run(parseSql(statement), params, sink);
}

Outcome Connection::run(const ParsedSql& statement, const Params& params, RowSink* sink) {
    if (broken_) throw Error(CR_SERVER_LOST, "A conexão com o banco de dados foi perdida.");
    // Without parameters there is nothing to bind, so the statement goes as text and takes no
    // place in the prepared cache.
    if (statement.markers.empty()) return runText(statement.sql, sink);
    return runPrepared(statement, params, sink);
}

// Drops the cached copy of this statement, if there is one, so that run() prepares it again on the
// server.
Outcome Connection::runFreshlyPrepared(const ParsedSql& statement, const Params& params, RowSink* sink) {
    for (const Prepared& p : prepared_)
        if (p.sql == statement.sql) {
            forget(p.stmt);
            // Required: forget() erased an element of the vector being walked, so the loop may not
            // go on.
            break;
        }
    return run(statement, params, sink);
}

Outcome Connection::runText(std::string_view sql, RowSink* sink) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) fail();
    Outcome out;
    // No columns means a statement such as INSERT or UPDATE, which has counts and no rows.
    if (mysql_field_count(mysql_) == 0) {
        out.affectedRows = mysql_affected_rows(mysql_);
        out.insertId = mysql_insert_id(mysql_);
        return out;
    }
    out.resultSet = true;
    // Rows are read as they arrive and turned into the caller's form at once.
    MYSQL_RES* res = mysql_use_result(mysql_);
    if (!res) fail();
    // Unread rows block the connection, so the guard must free the result even when the sink
    // throws; freeing it reads off what is left.
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> guard(res, mysql_free_result);
    const unsigned n = mysql_num_fields(res);
    if (sink) sink->columns(describeColumns(mysql_fetch_fields(res), n));
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // For a result set affectedRows counts the rows delivered, with or without a sink.
        ++out.affectedRows;
        if (sink) sink->row(row, mysql_fetch_lengths(res));
    }
    // A null row marks both the end of the data and a failure midway; only the error number tells
    // them apart.
    if (mysql_errno(mysql_) != 0) fail();
    return out;
}

// Returns the cached statement for exactly this text, or prepares and caches it. The cache owns
// the pointer: it is valid until forget(), eviction by a later prepare() or the destructor.
MYSQL_STMT* Connection::prepare(const std::string& sql) {
    // A running count serves as the clock for lastUse; the smallest value is the statement unused
    // for longest.
    ++uses_;
    for (Prepared& p : prepared_)
        if (p.sql == sql) {
            p.lastUse = uses_;
            return p.stmt;
        }
    MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
    if (!stmt) fail();
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
        // Read before the statement is closed. A statement that failed to prepare never enters the
        // cache, and none is evicted for it.
        Error e = statementError(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), mysql_errno(mysql_), mysql_error(mysql_));
        if (clusterNode_) e = onNode(e);
        mysql_stmt_close(stmt);
        if (dropsConnection(e.code())) broken_ = true;
        throw e;
    }
    if (prepared_.size() >= kPreparedCacheSize) {
        auto oldest = prepared_.begin();
        for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
            if (it->lastUse < oldest->lastUse) oldest = it;
        mysql_stmt_close(oldest->stmt);
        prepared_.erase(oldest);
    }
    prepared_.push_back(Prepared{sql, stmt, uses_});
    return stmt;
}

// Removes the statement from the cache and closes it. Erasing the entry first matters, or a later
// prepare() would hand out a closed statement.
void Connection::forget(MYSQL_STMT* stmt) {
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
        if (it->stmt == stmt) {
            prepared_.erase(it);
            break;
        }
    mysql_stmt_close(stmt);
}

// Binds the values by marker, executes, then feeds the rows to the sink one at a time. Missing
// values are found before anything is sent to the server.
Outcome Connection::runPrepared(const ParsedSql& statement, const Params& params, RowSink* sink) {
    const std::size_t n = statement.markers.size();
    std::vector<const Datum*> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Looked up once per marker, so a name used twice in the statement is bound twice. The
        // values are pointed at and not copied, so params must stay unchanged until execution.
        const Param* p = params.find(statement.markers[i]);
        if (!p || !p->assigned())
            throw UsageError("O parâmetro \"" + statement.markers[i] + "\" não recebeu valor.");
        values[i] = &p->value();
    }
    MYSQL_STMT* stmt = prepare(statement.sql);
    if (mysql_stmt_param_count(stmt) != n) {
        forget(stmt);
        throw UsageError("O comando não corresponde aos seus parâmetros.");
    }

    // The binds hold addresses into these vectors, so they get their full size now and must not
    // grow before mysql_stmt_execute has read them.
    std::vector<MYSQL_BIND> binds(n);
    std::vector<MYSQL_TIME> times(n);
    std::vector<std::string> texts(n);
    std::vector<unsigned long> lengths(n);
    std::vector<std::int64_t> numbers(n);
    std::vector<double> reals(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Datum& d = *values[i];
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        switch (d.kind) {
        case Datum::Kind::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
        case Datum::Kind::Integer:
            numbers[i] = d.num;
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &numbers[i];
            break;
        case Datum::Kind::Double:
            reals[i] = d.asDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &reals[i];
            break;
        case Datum::Kind::Decimal:
        case Datum::Kind::DecimalText:
            // Decimals travel as text with a point, whatever the user's locale, which avoids the
            // rounding a double would bring.
            texts[i] = d.kind == Datum::Kind::Decimal ? Decimal{d.num, d.scale}.text('.') : d.bytes;
            lengths[i] = texts[i].size();
            b.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            b.buffer = texts[i].data();
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
            break;
        case Datum::Kind::Date:
        case Datum::Kind::DateTime:
        case Datum::Kind::Time:
            fillTime(times[i], d);
            b.buffer_type = d.kind == Datum::Kind::Date       ? MYSQL_TYPE_DATE
                            : d.kind == Datum::Kind::DateTime ? MYSQL_TYPE_DATETIME
                                                              : MYSQL_TYPE_TIME;
            b.buffer = &times[i];
            break;
        case Datum::Kind::Text:
        case Datum::Kind::Blob:
            lengths[i] = d.bytes.size();
            b.buffer_type = d.kind == Datum::Kind::Text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
            // The library's field is not const, but it only reads a parameter's buffer.
            b.buffer = const_cast<char*>(d.bytes.data());
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
            break;
        }
    }
    if (n && mysql_stmt_bind_param(stmt, binds.data())) failStatement(stmt);
    if (mysql_stmt_execute(stmt) != 0) failStatement(stmt);

    Outcome out;
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    if (!meta) {
        // Missing metadata is normal for a statement without rows; an error number here means that
        // fetching it failed.
        if (mysql_stmt_errno(stmt) != 0) failStatement(stmt);
        out.affectedRows = mysql_stmt_affected_rows(stmt);
        out.insertId = mysql_stmt_insert_id(stmt);
        return out;
    }
    out.resultSet = true;
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> metaGuard(meta, mysql_free_result);
    // Frees the rows on each way out, also when the sink throws, so that the cached statement can
    // run again. Declared after metaGuard, it is destroyed before it.
    struct FreeResult {
        MYSQL_STMT* s;
        ~FreeResult() {
            if (s) mysql_stmt_free_result(s);
        }
    } freeResult{stmt};
    auto fetchFailed = [&]() {
        Error e = statementError(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), mysql_errno(mysql_), mysql_error(mysql_));
        if (clusterNode_) e = onNode(e);
        // Disarms the destructor, which would otherwise free the result of a statement that
        // forget() has closed.
        freeResult.s = nullptr;
        mysql_stmt_free_result(stmt);
        if (dropsConnection(e.code())) broken_ = true;
        forget(stmt);
        throw e;
    };

    // Every column is fetched as text, so both protocols feed the caller alike; a value longer
    // than its buffer is fetched again into a grown one.
    const unsigned cols = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    if (sink) sink->columns(describeColumns(fields, cols));
    std::vector<MYSQL_BIND> rb(cols);
    std::vector<std::vector<char>> buffers(cols);
    std::vector<unsigned long> rlen(cols);
    std::vector<my_bool> rnull(cols), rerr(cols);
    std::vector<const char*> ptrs(cols);
    for (unsigned i = 0; i < cols; ++i) {
        // One byte beyond the declared length, then kept within bounds: 20 gives 21 and is raised
        // to 64, while 100000 starts at 1024 and grows only if a value needs it.
        unsigned long size = fields[i].length + 1;
        if (largeType(fields[i].type) || size > 65536) size = 1024;
        if (size < 64) size = 64;
        buffers[i].resize(size);
        std::memset(&rb[i], 0, sizeof rb[i]);
        rb[i].buffer_type = MYSQL_TYPE_STRING;
        rb[i].buffer = buffers[i].data();
        rb[i].buffer_length = size;
        rb[i].length = &rlen[i];
        rb[i].is_null = &rnull[i];
        rb[i].error = &rerr[i];
    }
    if (mysql_stmt_bind_result(stmt, rb.data())) fetchFailed();
    for (;;) {
        const int rc = mysql_stmt_fetch(stmt);
        if (rc == MYSQL_NO_DATA) break;
        // Only 1 is an error; a truncated row comes back with another code and is completed below.
        if (rc == 1) fetchFailed();
        bool rebind = false;
        for (unsigned i = 0; i < cols; ++i) {
            if (rnull[i]) {
                ptrs[i] = nullptr;
                continue;
            }
            // rlen holds the value's full length even when it was cut: 5000 bytes in a buffer of
            // 1024 grow it to 5001, and the column is read again from offset 0.
            if (rlen[i] > rb[i].buffer_length) {
                buffers[i].resize(rlen[i] + 1);
                rb[i].buffer = buffers[i].data();
                rb[i].buffer_length = rlen[i] + 1;
                if (mysql_stmt_fetch_column(stmt, &rb[i], i, 0) != 0) fetchFailed();
                rebind = true;
            }
            ptrs[i] = buffers[i].data();
        }
        // The statement still has the old address and size of each grown buffer, and resizing may
        // have moved it; without binding again the next fetch would write to freed memory.
        if (rebind && mysql_stmt_bind_result(stmt, rb.data())) fetchFailed();
        ++out.affectedRows;
        if (sink) sink->row(ptrs.data(), rlen.data());
    }
    return out;
}

// Runs a statement whose rows, if any, are thrown away. It goes as text with no parameters, so the
// caller must build the complete SQL.
void Connection::execute(std::string_view sql) {
    if (broken_) throw Error(CR_SERVER_LOST, "A conexão com o banco de dados foi perdida.");
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) fail();
    // Drain any result so the connection is ready for the next statement.
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
    else if (mysql_field_count(mysql_) != 0) fail();
}

// Loads the whole result into memory, so it suits small ones; a statement without a result set
// gives an empty list.
std::vector<Row> Connection::query(std::string_view sql) {
    if (broken_) throw Error(CR_SERVER_LOST, "A conexão com o banco de dados foi perdida.");
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) fail();
    MYSQL_RES* res = mysql_store_result(mysql_);
    if (!res) {
        if (mysql_field_count(mysql_) != 0) fail();
        return {};
    }
    std::vector<Row> rows;
    rows.reserve(mysql_num_rows(res));
    const unsigned n = mysql_num_fields(res);
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        const unsigned long* len = mysql_fetch_lengths(res);
        Row row(n);
        // The explicit length keeps zero bytes within a value. A NULL column leaves its element as
        // the Row was created, apart from an empty text, which is assigned.
        for (unsigned i = 0; i < n; ++i)
            if (r[i]) row[i] = std::string(r[i], len[i]);
        rows.push_back(std::move(row));
    }
    mysql_free_result(res);
    return rows;
}

// Both report on the connection's latest statement, so read them before running another.
std::uint64_t Connection::lastInsertId() const { return mysql_insert_id(mysql_); }
std::uint64_t Connection::affectedRows() const { return mysql_affected_rows(mysql_); }

}  // namespace db
