#include "db/connection.h"

#include <mysql.h>

namespace db {

std::string describe(const config::Database& s) {
    if (!s.host.empty()) return s.host + ":" + std::to_string(s.port);
    return s.socket.empty() ? std::string("socket padrão") : s.socket;
}

Connection::Connection(const config::Database& s, bool selectDatabase) {
    mysql_ = mysql_init(nullptr);
    if (!mysql_) throw Error(0, "Sem memória para a conexão com o banco de dados");
    unsigned timeout = 10;
    mysql_optionsv(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const std::string init = std::string("SET SESSION sql_mode='") + kSqlMode + "'";
    mysql_optionsv(mysql_, MYSQL_INIT_COMMAND, init.c_str());
    const char* host = s.host.empty() ? "localhost" : s.host.c_str();
    const char* socket = s.host.empty() && !s.socket.empty() ? s.socket.c_str() : nullptr;
    const char* dbname = selectDatabase && !s.name.empty() ? s.name.c_str() : nullptr;
    if (!mysql_real_connect(mysql_, host, s.user.c_str(), s.password.c_str(), dbname, s.port, socket,
                            0)) {
        const unsigned code = mysql_errno(mysql_);
        const std::string msg = mysql_error(mysql_);
        mysql_close(mysql_);
        mysql_ = nullptr;
        throw Error(code, "Não foi possível conectar ao banco de dados em " + describe(s) + ": " + msg);
    }
}

Connection::~Connection() {
    if (mysql_) mysql_close(mysql_);
}

void Connection::fail() const { throw Error(mysql_errno(mysql_), mysql_error(mysql_)); }

void Connection::execute(std::string_view sql) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) fail();
    // Drain any result so the connection is ready for the next statement.
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
    else if (mysql_field_count(mysql_) != 0) fail();
}

std::vector<Row> Connection::query(std::string_view sql) {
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
        for (unsigned i = 0; i < n; ++i)
            if (r[i]) row[i] = std::string(r[i], len[i]);
        rows.push_back(std::move(row));
    }
    mysql_free_result(res);
    return rows;
}

std::uint64_t Connection::lastInsertId() const { return mysql_insert_id(mysql_); }
std::uint64_t Connection::affectedRows() const { return mysql_affected_rows(mysql_); }

}  // namespace db
