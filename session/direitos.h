#pragma once
#include <cstdint>

namespace db {
class Pool;
}

namespace session {

// What a user may do now, as the database says: read where it is used, never kept from the
// sign-in, so that a retirement or a demotion on any server process counts everywhere.
struct Direitos {
    bool existe = false;      // the user's row is there
    bool ativo = false;       // "S" in usuario.ativo
    bool supervisor = false;  // "S" in usuario.supervisor (any other value, "s" included, is not)
};

// One read of the user's row by its key.
Direitos direitosDoUsuario(db::Pool& pool, std::int32_t usuario);

}  // namespace session
