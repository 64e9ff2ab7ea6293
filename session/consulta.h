#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/values.h"

namespace db {
class Pool;
}

// Statements of the money's rules, on a connection borrowed for each (the transaction's own
// inside one): rows as text, and the plain readings of their values.
namespace session::consulta {

std::vector<db::Row> linhas(db::Pool& pool, std::string_view sql, const db::Params& params = {});
db::Outcome executa(db::Pool& pool, std::string_view sql, const db::Params& params = {});

db::Params param(const char* nome, std::int64_t v);

std::string txt(const db::Value& v);
std::int64_t inteiro(const db::Value& v);
db::Decimal dec(const db::Value& v);
db::Date data(const db::Value& v);

}  // namespace session::consulta
