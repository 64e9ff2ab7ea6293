#include "shell/sign_in.h"

#include "db/dataset.h"
#include "session/password.h"

namespace shell {

std::optional<SignedInUser> signIn(db::Dataset& qaux, const std::string& login, const std::string& password) {
    qaux.close();
    qaux.setSql("select codigo, login, supervisor, senha   from usuario  where login = :login  and ativo = \"S\" ");
    qaux.paramByName("login").setString(login);
    qaux.open();
    std::optional<SignedInUser> found;
    bool storedInClear = false;
    // The rows are in memory: no connection is held while the slow hashes are checked.
    for (qaux.first(); !qaux.eof(); qaux.next()) {
        const db::Field& senha = qaux.fieldByName("senha");
        if (senha.isNull()) continue;
        const std::string stored = senha.asString();
        storedInClear = !session::isPasswordHash(stored);
        if (storedInClear ? stored != password : !session::verifyPassword(password, stored)) continue;
        found = SignedInUser{qaux.fieldByName("codigo").asInteger(), qaux.fieldByName("login").asString(),
                             qaux.fieldByName("supervisor").asString() == "S"};
        break;
    }
    qaux.close();
    if (found && storedInClear) {
        // Unless someone changed the password meanwhile, the clear text gives way to its hash.
        qaux.setSql("update usuario set senha = :senha where codigo = :codigo and senha = :antiga");
        qaux.paramByName("senha").setString(session::hashPassword(password));
        qaux.paramByName("codigo").setInteger(found->codigo);
        qaux.paramByName("antiga").setString(password);
        qaux.execute();
    }
    return found;
}

}  // namespace shell
