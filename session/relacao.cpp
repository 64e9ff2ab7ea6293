/*
 * Stores the passenger list of a bus each time it is issued and measures how far the present list
 * has moved from it. emitir writes one header row and a row for each person, then hands back what
 * ultima reads. compara pairs the issued people with the present ones and turns those left over
 * into counts. situacao and avisoQuinto put these counts into words, so the Alteracoes they get
 * must come from the people of the same Emissao. Nothing is kept in memory between calls.
 */
#include "session/relacao.h"

#include <algorithm>
#include <memory>

#include "db/dataset.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "session/pix.h"

namespace session::relacao {

namespace {

// The name as people compare it: capitals without accents, one space between words.
std::string chaveNome(const std::string& nome) {
    const std::string s = pix::semAcentos(nome, nome.size());
    std::string out;
    for (char c : s) {
        // Skips a space at the start or after another space, so "  ANA   LIMA" gives "ANA LIMA";
        // one space may still be left at the end, which the next loop takes off.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The document's number as people compare it: its letters and digits, in capitals.
std::string chaveDocumento(const std::string& documento) {
    std::string out;
    // Since semAcentos gives capitals without accents, testing A to Z and 0 to 9 is enough:
    // "12.345-x" becomes "12345X". A text of nothing but punctuation becomes empty, which mesma
    // takes as no document.
    for (char c : pix::semAcentos(documento, documento.size()))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out += c;
    return out;
}

// One match of the three is enough, and a differing document does not rule out a match by name.
// Zero rows, empty documents and empty names are left out, or two people who both lack a document
// would count as one.
bool mesma(const Pessoa& a, const Pessoa& b) {
    if (a.passageiro != 0 && a.passageiro == b.passageiro) return true;
    const std::string da = chaveDocumento(a.documento);
    if (!da.empty() && da == chaveDocumento(b.documento)) return true;
    const std::string na = chaveNome(a.nome);
    return !na.empty() && na == chaveNome(b.nome);
}

std::string plural(int n, const char* um, const char* varios) { return std::to_string(n) + " " + (n == 1 ? um : varios); }

}  // namespace

// Pairs are one to one: two people of the same name on the present list need two on the issued
// list to count as unchanged. With an empty issued list all the present people are additions.
Alteracoes compara(const std::vector<Pessoa>& emitida, const std::vector<Pessoa>& atual) {
    // The same passenger row first, then the same document, then the same name: a corrected
    // document keeps its person by the row or the name.
    std::vector<bool> usadaEmitida(emitida.size()), usadaAtual(atual.size());
    // One pass over the people still without a pair. The flags live outside the lambda, so a later
    // pass sees what an earlier one has taken.
    const auto casa = [&](auto&& igual) {
        for (std::size_t j = 0; j < atual.size(); ++j) {
            if (usadaAtual[j]) continue;
            for (std::size_t i = 0; i < emitida.size(); ++i) {
                if (usadaEmitida[i] || !igual(emitida[i], atual[j])) continue;
                usadaEmitida[i] = usadaAtual[j] = true;
                break;
            }
        }
    };
    // This pass must end for the whole list before the looser one starts; otherwise a namesake
    // earlier in the list could take the issued entry that belongs to someone else by row.
    casa([](const Pessoa& a, const Pessoa& b) { return a.passageiro != 0 && a.passageiro == b.passageiro; });
    casa([](const Pessoa& a, const Pessoa& b) { return mesma(a, b); });
    const int novos = static_cast<int>(std::count(usadaAtual.begin(), usadaAtual.end(), false));
    const int idos = static_cast<int>(std::count(usadaEmitida.begin(), usadaEmitida.end(), false));
    Alteracoes a;
    // With 3 new people and 2 gone, 2 are replacements, 1 is an addition and none is a removal;
    // with 1 new and 3 gone, 1 is a replacement and 2 are removals.
    a.substituidos = std::min(novos, idos);
    a.incluidos = novos - a.substituidos;
    a.retirados = idos - a.substituidos;
    return a;
}

// The integer division rounds down: 12 issued allow 2 changes, and 4 issued allow none.
int limite(std::size_t emitidos) { return static_cast<int>(emitidos / 5); }

// Multiplying avoids the rounding of a division. Exactly a fifth is still within the limit: 2
// changes of 10 give 10, not above 10, while 3 give 15. People who only left do not count.
bool passaDoQuinto(const Alteracoes& a, std::size_t emitidos) {
    return static_cast<std::size_t>(a.contam()) * 5 > emitidos;
}

Emissao ultima(db::Pool& pool, std::int32_t pacote, std::int32_t modelo, std::int32_t numero) {
    Emissao e;
    db::Dataset q(pool.shared_from_this(), "qaux");
    // The highest codigo, not the moment, decides which issue is the latest. The left join keeps
    // an issue whose user row is not found.
    q.setSql("select r.codigo, r.momento, u.login from relacao_emitida r left join usuario u on u.codigo = r.usuario "
             "where r.pacote = :pacote and r.modelo_onibus = :modelo and r.numero_onibus = :numero "
             "order by r.codigo desc limit 1");
    q.paramByName("pacote").setInteger(pacote);
    q.paramByName("modelo").setInteger(modelo);
    q.paramByName("numero").setInteger(numero);
    q.open();
    if (q.isEmpty()) return e;
    e.existe = true;
    e.codigo = q.fieldByName("codigo").asInteger();
    e.momento = q.fieldByName("momento").asDateTime();
    e.login = q.fieldByName("login").asString();
    q.close();
    // The dataset is used again for the people, so the header's fields had to be copied into e
    // before it was closed.
    q.setSql("select passageiro, nome, documento, poltrona from relacao_emitida_passageiro where relacao = :relacao "
             "order by numero");
    q.paramByName("relacao").setInteger(e.codigo);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        Pessoa p;
        p.passageiro = q.fieldByName("passageiro").asInteger();
        p.nome = q.fieldByName("nome").asString();
        p.documento = q.fieldByName("documento").asString();
        // A null seat reads as 0, the reverse of what emitir stores.
        p.poltrona = q.fieldByName("poltrona").isNull() ? 0 : q.fieldByName("poltrona").asInteger();
        e.pessoas.push_back(std::move(p));
    }
    return e;
}

Emissao emitir(db::Pool& pool, std::int32_t pacote, const Veiculo& veiculo, std::int32_t usuario,
               const std::vector<Pessoa>& pessoas, int anteriores) {
    std::int32_t codigo = 0;
    db::transact(pool, [&] {
        db::Dataset q(pool.shared_from_this(), "qaux");
        q.setSql("insert into relacao_emitida (pacote, modelo_onibus, numero_onibus, placa, motorista, momento, usuario, "
                 "passageiros, alteracoes_anteriores) values (:pacote, :modelo, :numero, :placa, :motorista, now(), "
                 ":usuario, :passageiros, :anteriores)");
        q.paramByName("pacote").setInteger(pacote);
        q.paramByName("modelo").setInteger(veiculo.modelo);
        q.paramByName("numero").setInteger(veiculo.numero);
        q.paramByName("placa").setString(veiculo.placa);
        q.paramByName("motorista").setString(veiculo.motorista);
        q.paramByName("usuario").setInteger(usuario);
        q.paramByName("passageiros").setInteger(static_cast<std::int64_t>(pessoas.size()));
        // Null keeps "no earlier issue" apart from an earlier issue with 0 changes.
        if (anteriores < 0) q.paramByName("anteriores").setNull();
        else q.paramByName("anteriores").setInteger(anteriores);
        q.execute();
        // The people's rows refer to the header by this id, so it is read before they are
        // inserted.
        codigo = static_cast<std::int32_t>(q.lastInsertId());
        int numero = 0;
        for (const Pessoa& p : pessoas) {
            db::Dataset i(pool.shared_from_this(), "qaux");
            i.setSql("insert into relacao_emitida_passageiro (relacao, numero, passageiro, nome, documento, poltrona) "
                     "values (:relacao, :numero, :passageiro, :nome, :documento, :poltrona)");
            i.paramByName("relacao").setInteger(codigo);
            // Numbers the people from 1 in the order given, which ultima sorts by to return the
            // same order.
            i.paramByName("numero").setInteger(++numero);
            i.paramByName("passageiro").setInteger(p.passageiro);
            i.paramByName("nome").setString(p.nome);
            i.paramByName("documento").setString(p.documento);
            if (p.poltrona > 0) i.paramByName("poltrona").setInteger(p.poltrona);
            else i.paramByName("poltrona").setNull();
            i.execute();
        }
    });
    // Reads after the transaction has ended, which also brings the login that this function was
    // not given.
    return ultima(pool, pacote, veiculo.modelo, veiculo.numero);
}

std::string situacao(const Emissao& e, const Alteracoes& a) {
    if (!e.existe) return "Relação ainda não emitida.";
    const std::size_t n = e.pessoas.size();
    std::string s = "Emitida em " + db::formatDateTime(e.momento, "dd/mm/yyyy hh:nn") +
                    (e.login.empty() ? std::string() : " por " + e.login) + " com " +
                    plural(static_cast<int>(n), "passageiro", "passageiros") + ": ";
    const int c = a.contam();
    s += c == 0 ? std::string("nenhum incluído ou substituído desde então")
                : plural(c, "incluído ou substituído", "incluídos ou substituídos") + " desde então";
    // Removals are named apart because they are not part of c, the number to compare with the
    // limit that follows.
    if (a.retirados > 0) s += ", " + plural(a.retirados, "retirado", "retirados");
    s += " (até " + std::to_string(limite(n)) + " sem nova autorização).";
    return s;
}

// The empty text tells the caller that there is nothing to warn about. With 5 people issued, 1
// change gives no warning and 2 give one.
std::string avisoQuinto(const Emissao& e, const Alteracoes& a) {
    if (!e.existe || !passaDoQuinto(a, e.pessoas.size())) return {};
    const int c = a.contam();
    return "Atenção! Desde a emissão da relação deste ônibus em " + db::formatDateTime(e.momento, "dd/mm/yyyy hh:nn") +
           ", " + plural(c, "passageiro foi incluído ou substituído", "passageiros foram incluídos ou substituídos") +
           ", mais de um quinto da relação emitida (" +
           plural(static_cast<int>(e.pessoas.size()), "passageiro", "passageiros") +
           "): é necessária uma nova autorização de viagem (emita a relação novamente).";
}

}  // namespace session::relacao
