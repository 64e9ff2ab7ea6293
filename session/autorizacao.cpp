/*
 * Checks a supervisor's login and password and writes down what he authorised. The two halves run
 * apart: confere tries the credentials and hands back a result with the supervisor's code, and
 * registra takes such a code inside the caller's transaction, reads the rights again and inserts
 * the row. The text builders join the guarded items into one phrase, which a refusal can show and
 * the stored detail can carry.
 */
#include "session/autorizacao.h"

#include <cctype>

#include "db/pool.h"
#include "server/log.h"
#include "server/session.h"
#include "server/user_error.h"
#include "session/consulta.h"
#include "session/sign_in.h"

namespace session::autorizacao {

namespace k = session::consulta;

namespace {

// The text whole when it fits the column, else its first characters (never half of one).
std::string ate500(const std::string& s) {
    // The limit counts characters, not bytes; a longer text keeps 497 of them plus three dots, so
    // 600 characters become exactly 500.
    if (db::utf8Length(s) <= 500) return s;
    std::size_t i = 0, n = 0;
    while (i < s.size() && n < 497) {
        // Steps over one lead byte and then its continuation bytes (10xxxxxx), so a two-byte ç
        // counts once and is not split.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++n;
    }
    return s.substr(0, i) + "...";
}

}  // namespace

Resposta confere(db::Dataset& qaux, const std::string& login, const std::string& senha, server::Session* session) {
    Resposta r;
    const SignInAttempt a = attemptSignIn(qaux, login, senha, session);
    const std::string de = a.keys.address.empty() ? std::string() : " de " + a.keys.address;
    if (a.refused) {
        server::logInfo("autorização de supervisor recusada sem conferir a senha, tentativas demais, para o login " +
                        server::typedPrefix(login) + de);
        r.resultado = Conferencia::TentativasDemais;
        return r;
    }
    if (!a.user) {
        server::logInfo("autorização de supervisor recusada para o login " + server::typedPrefix(login) + de);
        r.resultado = Conferencia::Recusada;
        return r;
    }
    // The supervisor is filled in even when the user lacks the right, so callers must go by
    // resultado, not by a nonzero code.
    r.supervisor = {a.user->codigo, a.user->login};
    r.resultado = a.user->supervisor ? Conferencia::Autorizado : Conferencia::NaoSupervisor;
    return r;
}

std::string mensagem(Conferencia c) {
    switch (c) {
    case Conferencia::Autorizado: return {};
    case Conferencia::Recusada: return "Atenção! Login ou senha do supervisor incorretos.";
    case Conferencia::NaoSupervisor: return "Atenção! Este usuário não é supervisor: só um supervisor autoriza.";
    case Conferencia::TentativasDemais:
        return "Muitas tentativas de entrada sem sucesso. Aguarde um minuto e tente de novo.";
    }
    return {};
}

std::string descreve(const std::vector<std::string>& oque) {
    std::string s;
    for (const std::string& o : oque) s += (s.empty() ? "" : "; ") + o;
    return s;
}

std::string faltaAutorizacao(const std::vector<std::string>& oque) {
    std::string s = descreve(oque);
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return "Atenção! " + s + (oque.size() == 1 ? " precisa" : " precisam") +
           " da autorização de um supervisor. Nada foi gravado.";
}

void registra(db::Pool& pool, std::int32_t contrato, const std::string& acao, const std::string& detalhe,
              std::int32_t usuario, std::int32_t supervisor) {
    // Zero or less means nobody authorised; the exception comes before any statement runs.
    if (supervisor <= 0) throw server::UserError(faltaAutorizacao({detalhe.empty() ? acao : detalhe}));
    // No transaction is opened here: the shared lock lasts only as long as the caller's, and
    // without one the rights could change before the insert. The binary comparison keeps a
    // lower-case s in supervisor from counting.
    const auto rows = k::linhas(pool,
                                "select ativo = \"S\", binary supervisor = \"S\" from usuario where codigo = :codigo "
                                "lock in share mode",
                                k::param("codigo", supervisor));
    if (rows.empty() || k::txt(rows[0][0]) != "1" || k::txt(rows[0][1]) != "1")
        throw server::UserError("Atenção! Quem autorizou não é mais um supervisor ativo. Nada foi gravado.");
    db::Params p;
    if (contrato > 0) p.add("contrato").setInteger(contrato);
    else p.add("contrato").setNull();
    if (usuario > 0) p.add("usuario").setInteger(usuario);
    else p.add("usuario").setNull();
    p.add("supervisor").setInteger(supervisor);
    p.add("acao").setString(acao);
    p.add("detalhe").setString(ate500(detalhe));
    k::executa(pool,
               "insert into autorizacao (momento, contrato, usuario, supervisor, acao, detalhe) values (now(), "
               ":contrato, :usuario, :supervisor, :acao, :detalhe)",
               p);
}

}  // namespace session::autorizacao
