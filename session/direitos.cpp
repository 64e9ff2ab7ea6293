#include "session/direitos.h"

#include "db/connection.h"
#include "db/pool.h"

namespace session {

namespace {

struct Linha : db::RowSink {
    Direitos d;
    void columns(const std::vector<db::Column>&) override {}
    void row(const char* const* values, const unsigned long*) override {
        d.existe = true;
        d.ativo = values[0] && values[0][0] == '1';
        d.supervisor = values[1] && values[1][0] == '1';
    }
};

}  // namespace

Direitos direitosDoUsuario(db::Pool& pool, std::int32_t usuario) {
    db::Params p;
    p.add("codigo").setInteger(usuario);
    Linha linha;
    auto conn = pool.acquire();
    // Compared as the sign-in compares them: ativo by the column's collation, supervisor exactly
    // (a lower-case "s" gives no right).
    conn->run("select ativo = \"S\", binary supervisor = \"S\" from usuario where codigo = :codigo", p, &linha);
    return linha.d;
}

}  // namespace session
