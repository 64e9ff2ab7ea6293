/*
 * Runs one statement per call on a connection taken from the pool, which is held until the
 * function returns. Rows come back as optional text, and the small readers turn a value into a
 * number or date.
 */
#include "session/consulta.h"

#include "db/pool.h"

namespace session::consulta {

namespace {

// Collects a result's rows as text.
struct Linhas : db::RowSink {
    std::vector<db::Row> rows;
    std::size_t cols = 0;
    // `columns` has to arrive before the first row, because `cols` bounds the loop in `row`.
    void columns(const std::vector<db::Column>& c) override { cols = c.size(); }
    void row(const char* const* values, const unsigned long* lengths) override {
        db::Row r;
        r.reserve(cols);
        // A null pointer is SQL null and stays distinct from empty text; the explicit length keeps
        // embedded zero bytes.
        for (std::size_t i = 0; i < cols; ++i)
            r.push_back(values[i] ? db::Value(std::string(values[i], lengths[i])) : db::Value());
        rows.push_back(std::move(r));
    }
};

}  // namespace

std::vector<db::Row> linhas(db::Pool& pool, std::string_view sql, const db::Params& params) {
    auto conn = pool.acquire();
    Linhas sink;
    conn->run(sql, params, &sink);
    return std::move(sink.rows);
}

db::Outcome executa(db::Pool& pool, std::string_view sql, const db::Params& params) {
    auto conn = pool.acquire();
    return conn->run(sql, params);
}

db::Params param(const char* nome, std::int64_t v) {
    db::Params p;
    p.add(nome).setInteger(v);
    return p;
}

std::string txt(const db::Value& v) { return v.value_or(""); }
// Null and unreadable text both give 0, so a caller cannot tell them from a real zero.
std::int64_t inteiro(const db::Value& v) { return v ? db::parseInt64(*v).value_or(0) : 0; }
db::Decimal dec(const db::Value& v) { return v ? db::Decimal::parse(*v).value_or(db::Decimal{}) : db::Decimal{}; }
db::Date data(const db::Value& v) { return v ? db::parseIsoDate(*v).value_or(db::Date{}) : db::Date{}; }

}  // namespace session::consulta
