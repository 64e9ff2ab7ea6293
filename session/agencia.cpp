/*
 * Keeps the agency's own data in a single table row, codigo 1, and turns it into what contracts
 * and PIX charges need. The list in campos() drives the select, the inserts and the length checks,
 * so the column order is the same throughout. ler reads the row, or falls back to the
 * configuration when there is none; confere normalizes and refuses bad input with a UserError;
 * gravar writes what it is given without checking, so confere has to run first. garantir creates
 * the row from the configuration, and pendencias reports what still holds example values.
 */
#include "session/agencia.h"

#include <algorithm>
#include <cctype>

#include "db/connection.h"
#include "db/pool.h"
#include "db/values.h"
#include "server/user_error.h"
#include "session/cpf.h"

namespace session::agencia {
namespace {

using server::UserError;

// Ends the refusals of chavePix that concern the key's type or format. confere recognizes this
// exact ending and cuts it off, so both must use the same constant.
const char* const kOnde = " Corrija em Dados da agência, no menu principal.";

std::string aparado(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Drops punctuation and letters alike: "(11) 98765-4321" becomes "11987654321".
std::string digitos(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

std::string minusculas(std::string s) {
    // Going through unsigned char matters: tolower on a negative char, such as a byte of an
    // accented letter, is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool emailValido(const std::string& e) {
    const auto arroba = e.find('@');
    if (arroba == std::string::npos || arroba == 0 || e.find('@', arroba + 1) != std::string::npos) return false;
    const std::string dominio = e.substr(arroba + 1);
    const auto ponto = dominio.find('.');
    // For "a@" the domain is empty, but the missing dot returns before back() is reached.
    if (ponto == std::string::npos || ponto == 0 || dominio.back() == '.') return false;
    // Spaces, control characters and the separators of address lists are refused, so the value
    // stays a single bare address.
    return std::none_of(e.begin(), e.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"';
    });
}

const char* const kUfs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                            "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

std::vector<std::string> colunas() {
    std::vector<std::string> out;
    for (const Campo& c : campos()) out.push_back(c.coluna);
    return out;
}

}  // namespace

// Each entry holds the column, the label used in messages and the maximum length in characters.
// The column names are pasted into SQL text and also serve as parameter names, so they must be
// plain identifiers that exist in the table agencia. A new entry also needs its value in
// doAmbiente, and in paraDocumento if documents use it.
const std::vector<Campo>& campos() {
    static const std::vector<Campo> lista = {
        {"razao_social", "Razão social", 150},
        {"nome_assinatura", "Razão social na assinatura", 150},
        {"nome_curto", "Nome curto", 60},
        {"cnpj", "CNPJ", 18},
        {"endereco", "Endereço da sede, com o CEP", 255},
        {"cidade", "Cidade", 60},
        {"uf", "UF", 2},
        {"representante", "Representante", 150},
        {"representante_qualificacao", "Nacionalidade, estado civil e profissão do representante", 255},
        {"representante_rg", "RG do representante, com o órgão emissor", 40},
        {"representante_cpf", "CPF do representante", 14},
        {"representante_endereco", "Endereço do representante, com o CEP", 255},
        {"testemunha1_nome", "Primeira testemunha", 150},
        {"testemunha1_rg", "Identidade da primeira testemunha", 60},
        {"testemunha2_nome", "Segunda testemunha", 150},
        {"testemunha2_rg", "Identidade da segunda testemunha", 60},
        {"pix_tipo", "Tipo da chave PIX", 10},
        {"pix_chave", "Chave PIX", 77},
        {"pix_nome", "Nome no PIX (até 25 letras)", 25},
        {"pix_cidade", "Cidade no PIX (até 15 letras)", 15},
        {"whatsapp", "WhatsApp da agência", 20},
        {"email_remetente", "E-mail remetente dos lembretes", 120},
    };
    return lista;
}

// chavePix compares against these exact spellings, accents and hyphen included, and confere
// refuses a type outside the list. A change here must be made there too.
const std::vector<std::string>& tiposChavePix() {
    static const std::vector<std::string> tipos = {"CPF", "CNPJ", "E-mail", "Telefone", "Aleatória"};
    return tipos;
}

// A column without a value reads as empty. The reference points into valores, or to a shared empty
// string, so it must not outlive this object or the entry it came from.
const std::string& Dados::valor(const std::string& coluna) const {
    static const std::string vazio;
    const auto it = valores.find(coluna);
    return it == valores.end() ? vazio : it->second;
}

Dados doAmbiente(const config::Settings& s) {
    const config::Agency& a = s.agency;
    Dados d;
    // The PIX name and city are taken from the short name and the city only when they fit in 25
    // and 15 characters; a longer one is left blank instead of being cut. The key, its type, the
    // WhatsApp and the sender address start empty because nothing is read for them here.
    d.valores = {{"razao_social", a.legalName},
                 {"nome_assinatura", a.signatureName},
                 {"nome_curto", a.shortName},
                 {"cnpj", a.cnpj},
                 {"endereco", a.address},
                 {"cidade", a.city},
                 {"uf", a.state},
                 {"representante", a.representative},
                 {"representante_qualificacao", a.representativeQualification},
                 {"representante_rg", a.representativeRg},
                 {"representante_cpf", a.representativeCpf},
                 {"representante_endereco", a.representativeAddress},
                 {"testemunha1_nome", a.witness1Name},
                 {"testemunha1_rg", a.witness1Id},
                 {"testemunha2_nome", a.witness2Name},
                 {"testemunha2_rg", a.witness2Id},
                 {"pix_tipo", ""},
                 {"pix_chave", ""},
                 {"pix_nome", db::utf8Length(a.shortName) <= 25 ? a.shortName : std::string()},
                 {"pix_cidade", db::utf8Length(a.city) <= 15 ? a.city : std::string()},
                 {"whatsapp", ""},
                 {"email_remetente", ""}};
    return d;
}

Dados ler(db::Pool& pool) {
    std::string sql = "select ";
    for (const std::string& c : colunas()) sql += c + ", ";
    // The logo is selected last, after the listed columns, so its index below is the number of
    // those columns.
    sql += "logo from agencia where codigo = 1";
    auto conn = pool.acquire();
    struct Sink : db::RowSink {
        std::vector<db::Row> rows;
        std::size_t n = 0;
        void columns(const std::vector<db::Column>& c) override { n = c.size(); }
        void row(const char* const* v, const unsigned long* l) override {
            db::Row r;
            // The length comes from l[i] and not from a terminator, so logo bytes containing zeros
            // arrive whole. A NULL becomes an empty db::Value, read below as "".
            for (std::size_t i = 0; i < n; ++i) r.push_back(v[i] ? db::Value(std::string(v[i], l[i])) : db::Value());
            rows.push_back(std::move(r));
        }
    } sink;
    conn->run(sql, {}, &sink);
    // Without a row the configuration stands in, and nothing is written.
    if (sink.rows.empty()) return doAmbiente(config::current());
    Dados d;
    const std::vector<std::string> cols = colunas();
    // Position i in the result matches cols[i] because the select was built from the same list.
    for (std::size_t i = 0; i < cols.size(); ++i) d.valores[cols[i]] = sink.rows[0][i].value_or("");
    d.logo = sink.rows[0][cols.size()].value_or("");
    return d;
}

// Maps the columns onto the configuration's structure. The PIX, WhatsApp and e-mail fields have no
// place in it, and the logo comes from the running configuration, not from d.logo.
config::Agency paraDocumento(const Dados& d) {
    config::Agency a;
    a.legalName = d.valor("razao_social");
    a.signatureName = d.valor("nome_assinatura");
    a.shortName = d.valor("nome_curto");
    a.cnpj = d.valor("cnpj");
    a.address = d.valor("endereco");
    a.city = d.valor("cidade");
    a.state = d.valor("uf");
    a.representative = d.valor("representante");
    a.representativeQualification = d.valor("representante_qualificacao");
    a.representativeRg = d.valor("representante_rg");
    a.representativeCpf = d.valor("representante_cpf");
    a.representativeAddress = d.valor("representante_endereco");
    a.witness1Name = d.valor("testemunha1_nome");
    a.witness1Id = d.valor("testemunha1_rg");
    a.witness2Name = d.valor("testemunha2_nome");
    a.witness2Id = d.valor("testemunha2_rg");
    a.logo = config::current().agency.logo;
    return a;
}

// Returns the key in one canonical form per type, or throws a UserError. An empty key is refused
// before the type is looked at, so that message wins when both are missing.
std::string chavePix(const std::string& tipo, const std::string& chaveDigitada) {
    const std::string chave = aparado(chaveDigitada);
    if (chave.empty())
        throw UserError("Atenção! A agência não tem chave PIX. Um supervisor a informa em Dados da agência, no menu "
                        "principal.");
    if (tipo == "CPF") {
        const std::string d = digitos(chave);
        // Eleven equal digits are refused separately, because a number like 11111111111 satisfies
        // the check-digit arithmetic. The length test comes first, so d[0] exists.
        if (d.size() == 11 && d.find_first_not_of(d[0]) != std::string::npos && cpfValido(d)) return d;
        throw UserError(std::string("Atenção! A chave PIX do tipo CPF não é um CPF válido.") + kOnde);
    }
    if (tipo == "CNPJ") {
        if (cnpjValido(chave)) return digitos(chave);
        throw UserError(std::string("Atenção! A chave PIX do tipo CNPJ não é um CNPJ válido.") + kOnde);
    }
    if (tipo == "E-mail") {
        const std::string e = minusculas(chave);
        if (e.size() <= 77 && emailValido(e)) return e;
        throw UserError(std::string("Atenção! A chave PIX do tipo e-mail não é um endereço de e-mail válido.") + kOnde);
    }
    if (tipo == "Telefone") {
        std::string d = digitos(chave);
        // The country code is dropped only at 12 or 13 digits, since 55 is also an area code:
        // "(55) 99999-1234" has 11 digits and keeps it. "+55 (11) 98765-4321" goes from
        // 5511987654321 to 11987654321 and returns as "+5511987654321".
        if ((d.size() == 12 || d.size() == 13) && d.rfind("55", 0) == 0) d = d.substr(2);
        // Neither digit of the area code may be 0, and an 11-digit number must have 9 right after
        // it; a 10-digit number is spared that last test.
        if ((d.size() == 10 || d.size() == 11) && d[0] != '0' && d[1] != '0' && (d.size() == 10 || d[2] == '9'))
            return "+55" + d;
        throw UserError(std::string("Atenção! A chave PIX do tipo telefone deve ter o DDD e o número, como (11) "
                                    "98765-4321.") +
                        kOnde);
    }
    if (tipo == "Aleatória") {
        const std::string k = minusculas(chave);
        bool ok = k.size() == 36;
        // Hyphens must stand at positions 8, 13, 18 and 23 and hexadecimal digits elsewhere,
        // giving groups of 8, 4, 4, 4 and 12. The loop stops at the first mismatch.
        for (std::size_t i = 0; ok && i < k.size(); ++i)
            ok = (i == 8 || i == 13 || i == 18 || i == 23) ? k[i] == '-' : std::isxdigit(static_cast<unsigned char>(k[i]));
        if (ok) return k;
        throw UserError(std::string("Atenção! A chave PIX aleatória deve ter 32 letras e números em cinco grupos, como "
                                    "123e4567-e89b-12d3-a456-426614174000.") +
                        kOnde);
    }
    throw UserError(std::string("Atenção! Escolha o tipo da chave PIX.") + kOnde);
}

// Works on a copy and returns it normalized; the first problem found throws, leaving the caller's
// data untouched.
Dados confere(const Dados& entrada) {
    Dados d = entrada;
    for (const Campo& c : campos()) {
        std::string v = aparado(d.valor(c.coluna));
        // Lengths are counted in characters after trimming, so accented letters do not use up
        // extra room.
        if (db::utf8Length(v) > static_cast<std::size_t>(c.largura))
            throw UserError(std::string("Atenção! O campo ") + c.rotulo + " aceita no máximo " +
                            std::to_string(c.largura) + " caracteres.");
        // Writes an entry even for a column that was absent, so the checks below see trimmed
        // values.
        d.valores[c.coluna] = v;
    }
    if (d.valor("razao_social").empty()) throw UserError("Atenção! Informe a razão social da agência.");
    if (!cnpjValido(d.valor("cnpj")))
        throw UserError("Atenção! O CNPJ da agência não confere: verifique os números (99.999.999/9999-99).");
    std::string uf = d.valor("uf");
    // Capitals come before the comparison, so "sp" is accepted and stored as "SP".
    for (char& c : uf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::none_of(std::begin(kUfs), std::end(kUfs), [&](const char* u) { return uf == u; }))
        throw UserError("Atenção! Informe a UF da agência com as duas letras do estado (SP, RJ, MG...).");
    d.valores["uf"] = uf;
    if (!d.valor("representante_cpf").empty() && !cpfValido(d.valor("representante_cpf")))
        throw UserError("Atenção! O CPF do representante não confere: verifique os números (999.999.999-99).");
    const std::string& tipo = d.valor("pix_tipo");
    // Both fields empty means an agency without a PIX key, which is accepted. Filling in either
    // one makes both required.
    if (!tipo.empty() || !d.valor("pix_chave").empty()) {
        if (std::find(tiposChavePix().begin(), tiposChavePix().end(), tipo) == tiposChavePix().end())
            throw UserError("Atenção! Escolha o tipo da chave PIX.");
        try {
            // The canonical key replaces the typed one. A stored phone such as "+5511987654321"
            // gives the same result when it goes through chavePix again.
            d.valores["pix_chave"] = chavePix(tipo, d.valor("pix_chave"));
        } catch (const UserError& e) {
            std::string m = e.what();
            const std::string onde = kOnde;
            // The size comparison guards the subtraction, which would wrap around for a message
            // shorter than the ending.
            if (m.size() > onde.size() && m.compare(m.size() - onde.size(), onde.size(), onde) == 0)
                m.erase(m.size() - onde.size());
            // An empty key gets its own wording, since the text from chavePix is addressed to
            // someone elsewhere in the program.
            if (d.valor("pix_chave").empty()) m = "Atenção! Informe a chave PIX do tipo escolhido.";
            throw UserError(m);
        }
    }
    if (!d.valor("whatsapp").empty()) {
        // The digits serve only for this test; the number is kept as typed apart from the
        // trimming.
        std::string n = digitos(d.valor("whatsapp"));
        if ((n.size() == 12 || n.size() == 13) && n.rfind("55", 0) == 0) n = n.substr(2);
        if (n.size() != 10 && n.size() != 11)
            throw UserError("Atenção! Informe o WhatsApp da agência com o DDD, como (11) 98765-4321.");
    }
    if (!d.valor("email_remetente").empty() && !emailValido(d.valor("email_remetente")))
        throw UserError("Atenção! O e-mail remetente não é um endereço de e-mail válido.");
    return d;
}

// Inserts row 1 or, when it already exists, updates it in the same statement. The update part
// depends on codigo being a unique key of the table.
void gravar(db::Pool& pool, const Dados& d, bool comLogo) {
    std::string sql = "insert into agencia (codigo", valores = ") values (1", atualiza = " on duplicate key update ";
    db::Params p;
    bool primeiro = true;
    // The three pieces grow together, giving "(codigo, razao_social", "values (1, :razao_social"
    // and "razao_social = values(razao_social)". Only the update list needs the first-item test,
    // because the other two already start with codigo.
    for (const std::string& c : colunas()) {
        sql += ", " + c;
        valores += ", :" + c;
        atualiza += (primeiro ? "" : ", ") + c + " = values(" + c + ")";
        primeiro = false;
        const std::string& v = d.valor(c);
        // Empty text is stored as NULL, and ler turns it back into "".
        if (v.empty()) p.add(c).setNull();
        else p.add(c).setString(v);
    }
    // Without comLogo the column is not named, so an existing logo stays as it is. With comLogo,
    // an empty d.logo clears it.
    if (comLogo) {
        sql += ", logo";
        valores += ", :logo";
        atualiza += ", logo = values(logo)";
        if (d.logo.empty()) p.add("logo").setNull();
        else p.add("logo").setBytes(d.logo);
    }
    auto conn = pool.acquire();
    conn->run(sql + valores + ")" + atualiza, p);
}

// Returns true only when this call created the row. An existing row is left alone, whatever it
// holds.
bool garantir(db::Connection& conn, const config::Settings& settings) {
    if (!conn.query("select 1 from agencia where codigo = 1").empty()) return false;
    const Dados d = doAmbiente(settings);
    // If another connection inserts the row after the check above, "ignore" turns the duplicate
    // key into zero affected rows, and the result is false instead of an error.
    std::string sql = "insert ignore into agencia (codigo", valores = ") values (1";
    db::Params p;
    for (const std::string& c : colunas()) {
        sql += ", " + c;
        valores += ", :" + c;
        const std::string& v = d.valor(c);
        if (v.empty()) p.add(c).setNull();
        else p.add(c).setString(v);
    }
    return conn.run(sql + valores + ")", p).affectedRows > 0;
}

// A field is pending while it is empty or still equals the placeholder configuration; the CNPJ is
// also pending when its check fails. The comparison is exact, so a placeholder with any edit no
// longer counts as one.
std::vector<std::string> pendencias(const Dados& d) {
    const config::Agency exemplo = config::placeholderAgency();
    std::vector<std::string> out;
    const std::string& razao = d.valor("razao_social");
    if (razao.empty() || razao == exemplo.legalName) out.push_back("razão social");
    const std::string& cnpj = d.valor("cnpj");
    if (cnpj.empty() || cnpj == exemplo.cnpj || !cnpjValido(cnpj)) out.push_back("CNPJ");
    const std::string& rep = d.valor("representante");
    if (rep.empty() || rep == exemplo.representative) out.push_back("representante");
    return out;
}

// Returns an empty string when nothing is pending, so a caller can test for that before showing
// it.
std::string avisoPendencias(const Dados& d) {
    const std::vector<std::string> p = pendencias(d);
    if (p.empty()) return {};
    std::string lista;
    // The last item is joined with " e " and the middle ones with a comma: three items read "razão
    // social, CNPJ e representante", two read "CNPJ e representante".
    for (std::size_t i = 0; i < p.size(); ++i) lista += (i == 0 ? "" : i + 1 == p.size() ? " e " : ", ") + p[i];
    return "Atenção! Os dados da agência ainda têm valores de exemplo (" + lista +
           "): os contratos saem com eles. Um supervisor os corrige em Dados da agência, no menu principal.";
}

}  // namespace session::agencia
