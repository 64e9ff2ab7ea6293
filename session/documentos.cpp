/*
 * Judges a passenger's identity papers and age from plain values, and touches the database in two
 * functions only. The text checks work on trimmed or upper-cased copies, so spacing and letter
 * case in what was typed do not matter. The checks about minors all go through menorDe and idade,
 * and the day to judge by comes from the caller. doCliente turns a client's row into the same
 * form, while registraRespostaEmbarque writes one history row.
 */
#include "session/documentos.h"

#include <memory>

#include "db/dataset.h"
#include "db/pool.h"
#include "server/ui/text.h"

namespace session::documentos {

namespace {

std::string aparado(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Text of blanks alone ends here; substr below would throw on a start of npos.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

const std::vector<std::string>& tipos() {
    static const std::vector<std::string> t{"RG", "CNH", "Passaporte", "Certidão de nascimento", "RNE/CRNM"};
    return t;
}

// An empty type counts like an RG, so a passenger with no type recorded still needs a CPF.
bool exigeCpf(const std::string& tipo) { return tipo.empty() || tipo == "RG" || tipo == "CNH"; }

bool cpfVazio(const std::string& cpf) { return cpf.find_first_of("0123456789") == std::string::npos; }

std::string orgaoDoSsp(const std::string& ssp) {
    const std::string s = ui::upperCase(aparado(ssp));
    // Two letters A to Z are enough, with no check against a list of states: " sp " becomes
    // "SSP/SP", while "ssp-sp" only becomes "SSP-SP".
    if (s.size() == 2 && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) return "SSP/" + s;
    return s;
}

int idade(db::Date nascimento, db::Date dia) {
    int ny, nm, nd, hy, hm, hd;
    nascimento.split(ny, nm, nd);
    dia.split(hy, hm, hd);
    int anos = hy - ny;
    // Someone born on day 20 of month 5 still has one year less on day 19 of month 5, and the full
    // count on day 20.
    if (hm < nm || (hm == nm && hd < nd)) --anos;
    return anos;
}

bool menorDe(const std::optional<db::Date>& nascimento, db::Date dia, int anos) {
    if (!nascimento || *nascimento == db::Date::zero()) return false;
    return idade(*nascimento, dia) < anos;
}

bool autorizacaoPendente(const std::optional<db::Date>& nascimento, db::Date dia, bool autorizacao) {
    return !autorizacao && menorDe(nascimento, dia);
}

std::string marcaMenor(const std::optional<db::Date>& nascimento, db::Date dia, bool autorizacao) {
    if (!menorDe(nascimento, dia)) return {};
    return autorizacao ? "menor" : "menor — autorização pendente";
}

bool temSobrenome(const std::string& nome) {
    static const char* const particulas[] = {"DE", "DA", "DO", "DOS", "DAS", "E", "D'"};
    const std::string s = ui::upperCase(nome);
    int palavras = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t b = s.find_first_not_of(" \t\r\n", i);
        if (b == std::string::npos) break;
        std::size_t e = s.find_first_of(" \t\r\n", b);
        if (e == std::string::npos) e = s.size();
        const std::string palavra = s.substr(b, e - b);
        bool particula = false;
        for (const char* p : particulas) particula = particula || palavra == p;
        // A word of punctuation alone ("-", ".") names nobody.
        const bool letras = palavra.find_first_not_of(".,-'") != std::string::npos;
        // A given name followed by "da" counts one word and fails; one more word after the
        // particle makes two and passes.
        if (!particula && letras) ++palavras;
        i = e;
    }
    return palavras >= 2;
}

std::vector<std::string> faltas(const std::string& nome, const std::string& numero, const std::string& orgao) {
    std::vector<std::string> out;
    if (!temSobrenome(nome)) out.push_back("sem sobrenome");
    if (aparado(numero).empty()) out.push_back("sem número do documento");
    if (aparado(orgao).empty()) out.push_back("sem órgão emissor");
    return out;
}

DoCliente doCliente(db::Pool& pool, std::int32_t cliente) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    q.setSql("select nome, rg, ssp, cpf, nascimento from cliente where codigo = :cliente");
    q.paramByName("cliente").setInteger(cliente);
    q.open();
    DoCliente c;
    if (q.isEmpty()) return c;
    c.existe = true;
    c.nome = q.fieldByName("nome").asString();
    c.rg = aparado(q.fieldByName("rg").asString());
    c.orgao = orgaoDoSsp(q.fieldByName("ssp").asString());
    c.cpf = aparado(q.fieldByName("cpf").asString());
    const db::Field& n = q.fieldByName("nascimento");
    // A null or zero date leaves nascimento empty, which menorDe answers with false.
    if (!n.isNull() && n.asDate() != db::Date::zero()) c.nascimento = n.asDate();
    return c;
}

void registraRespostaEmbarque(db::Pool& pool, std::int32_t passageiro, std::int32_t pacote, bool embarcou) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    // The insert selects from cliente_contrato, so an unknown passenger writes no row and raises
    // no error here. The user and login come from variables of the database session, so they must
    // be set on the connection that runs this.
    q.setSql("insert into historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes) "
             "select now(3), @vialuna_usuario, @vialuna_login, 'embarque', cc.codigo, cc.contrato, :pacote, "
             "'menor_sem_autorizacao', json_array(json_object('campo', 'nome', 'atual', cc.nome), "
             "json_object('campo', 'embarcou', 'depois', :resposta)) from cliente_contrato cc where cc.codigo = :passageiro");
    q.paramByName("pacote").setInteger(pacote);
    q.paramByName("resposta").setString(embarcou ? "S" : "N");
    q.paramByName("passageiro").setInteger(passageiro);
    q.execute();
}

}  // namespace session::documentos
