/*
 * Builds the passenger list of one vehicle of a trip and prints it as a landscape PDF with
 * signature lines. montaRelacao starts from the boarding list and the agency's data, settles who
 * has a seat, keeps the rows of the asked vehicle and compares them with the last issued list. The
 * reading functions wrap it for one vehicle or for the whole trip. The warnings, the heading pairs
 * and gerarRelacao then work from the finished RelacaoPassageiros alone, taking its order, numbers
 * and marks as they stand.
 */
#include "reports/relacao_passageiros.h"
#include "reports/campos.h"

#include <algorithm>
#include <map>

#include "db/dataset.h"
#include "reports/lista_embarque.h"
#include "session/agencia.h"
#include "session/documentos.h"
#include "session/viagem.h"

namespace reports {
namespace {

using pdf::Align;
using pdf::Band;
using pdf::Span;
using pdf::TextBox;

// Only 1 takes the singular; zero goes with the plural.
std::string quantos(std::size_t n, const char* um, const char* varios) {
    return std::to_string(n) + " " + (n == 1 ? um : varios);
}

std::string quando(const std::optional<db::DateTime>& m) {
    return m ? db::formatDateTime(*m, "dd/mm/yyyy hh:nn") : std::string("a definir");
}

// The separator goes in only once out holds text, so nothing precedes the first part; an empty
// list gives an empty string.
std::string unidos(const std::vector<std::string>& partes, const char* entre) {
    std::string out;
    for (const std::string& p : partes) out += (out.empty() ? "" : entre) + p;
    return out;
}

}  // namespace

// Reduces the rows, in their current order, to the shape that is compared with the last issue.
std::vector<session::relacao::Pessoa> RelacaoPassageiros::pessoas() const {
    std::vector<session::relacao::Pessoa> out;
    for (const LinhaRelacao& l : linhas) out.push_back({l.passageiro, l.nome, l.documento, l.poltrona});
    return out;
}

// Filled by position, so the four values must keep the order Veiculo expects.
session::relacao::Veiculo RelacaoPassageiros::veiculo() const {
    return {onibus.modelo, onibus.numero, onibus.placa, onibus.motorista};
}

namespace {

// indice counts from zero within l.onibus. All contracts are walked whatever the vehicle, because
// semPoltrona gathers people from the whole trip while linhas takes only those of indice.
RelacaoPassageiros montaRelacao(const std::shared_ptr<db::Pool>& conexao, const ListaEmbarque& l,
                         const session::agencia::Dados& agencia, int indice) {
    RelacaoPassageiros r;
    r.pacote = l.pacote;
    const std::int32_t pacote = l.pacote;
    r.temPacote = l.temPacote;
    r.viagem = l.nome;
    r.saida = l.saida;
    r.retorno = l.retorno;
    // The same day is passed to marcaMenor below, so the note printed under the list and the marks
    // of minors refer to one date.
    r.dia = l.hoje;
    r.impressao = l.emissao;
    r.veiculos = l.onibus.size();
    // With a single boarding place both labels are the same; with none both stay empty and the
    // heading shows a dash.
    if (!l.locais.empty()) {
        r.primeiroEmbarque = session::rotuloLocal(l.locais.front());
        r.ultimoEmbarque = session::rotuloLocal(l.locais.back());
    }
    r.agencia = agencia.valor("razao_social");
    r.cnpj = agencia.valor("cnpj");

    // Each passenger on the vehicle of their own seat; one who boards by the contract's seats
    // given to nobody (older sales) takes the next of them on that vehicle, and goes without a
    // seat when there are none left.
    std::vector<std::pair<std::string, std::int32_t>> semPoltrona;
    for (const ContratoEmbarque& c : l.contratos) {
        std::map<int, std::vector<int>> soltas;  // vehicle: seats given to nobody, ascending
        for (const auto& [v, n] : c.soltasOnibus) soltas[v].push_back(n);
        for (auto& [v, seats] : soltas) std::sort(seats.begin(), seats.end());
        // Loose seats already handed out, per vehicle. It starts afresh with each contract, so one
        // contract's loose seats never go to another's passengers.
        std::map<int, std::size_t> usadas;
        for (const PassageiroEmbarque& p : c.passageiros) {
            int poltrona = p.poltrona.value_or(0);
            // Only a passenger with no seat value draws a loose seat; a stored 0 does not. With
            // loose seats 12 and 5 on vehicle 0, three such passengers there get 5, then 12, then
            // none, since k has reached 2.
            if (!p.poltrona && p.onibus >= 0) {
                std::size_t& k = usadas[p.onibus];
                const std::vector<int>& seats = soltas[p.onibus];
                if (k < seats.size()) poltrona = seats[k++];
            }
            // This must come before the vehicle filter below: people left without a seat are
            // reported on the list of every vehicle, and filtering first would hide those of the
            // other vehicles.
            if (poltrona <= 0 || p.onibus < 0) {
                semPoltrona.emplace_back(p.nome, p.codigo);
                continue;
            }
            if (p.onibus != indice) continue;
            LinhaRelacao linha;
            linha.passageiro = p.codigo;
            linha.contrato = c.codigo;
            linha.nome = p.nome;
            linha.tipo = p.tipo;
            linha.documento = p.rg;
            linha.orgao = p.orgao;
            linha.poltrona = poltrona;
            // local is a position in l.locais; one outside it leaves the boarding place blank.
            if (p.local >= 0 && p.local < static_cast<int>(l.locais.size()))
                linha.embarque = l.locais[static_cast<std::size_t>(p.local)].local;
            linha.nascimento = p.nascimento;
            linha.menor = session::documentos::marcaMenor(p.nascimento, l.hoje, p.autorizacao);
            linha.faltas = session::documentos::faltas(p.nome, p.rg, p.orgao);
            r.linhas.push_back(std::move(linha));
        }
    }
    // Rows go by seat, and equal seats keep the order of the contracts. Numbering has to follow
    // the sort: seats 4, 9 and 17 become rows 1, 2 and 3.
    std::stable_sort(r.linhas.begin(), r.linhas.end(),
                     [](const LinhaRelacao& a, const LinhaRelacao& b) { return a.poltrona < b.poltrona; });
    for (std::size_t i = 0; i < r.linhas.size(); ++i) r.linhas[i].numero = static_cast<int>(i + 1);
    // Pairs compare by name and then by code, so namesakes come out in a fixed order; the code is
    // dropped afterwards.
    std::stable_sort(semPoltrona.begin(), semPoltrona.end());
    for (const auto& [nome, codigo] : semPoltrona) r.semPoltrona.push_back(nome);

    // The last issue is looked up by the vehicle's model and number. The comparison needs linhas
    // complete, as pessoas() reads it, and is skipped when nothing was issued.
    if (indice >= 0 && indice < static_cast<int>(l.onibus.size())) {
        r.indice = indice;
        r.onibus = l.onibus[static_cast<std::size_t>(indice)];
        r.emissao = session::relacao::ultima(*conexao, pacote, r.onibus.modelo, r.onibus.numero);
        if (r.emissao.existe) r.alteracoes = session::relacao::compara(r.emissao.pessoas, r.pessoas());
    } else {
        // With no such vehicle the trip's data and semPoltrona remain, but the list has no rows.
        r.linhas.clear();
    }
    return r;
}

}  // namespace

RelacaoPassageiros lerRelacao(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote, int indice) {
    return montaRelacao(conexao, lerListaEmbarque(conexao, pacote), session::agencia::ler(*conexao), indice);
}

// The boarding list and the agency are read once and shared, so the lists agree with each other;
// only the last issue is looked up per vehicle. A trip without vehicles gives an empty vector.
std::vector<RelacaoPassageiros> lerRelacoes(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote) {
    const ListaEmbarque l = lerListaEmbarque(conexao, pacote);
    const session::agencia::Dados agencia = session::agencia::ler(*conexao);
    std::vector<RelacaoPassageiros> out;
    for (std::size_t i = 0; i < l.onibus.size(); ++i) out.push_back(montaRelacao(conexao, l, agencia, static_cast<int>(i)));
    return out;
}

// An empty result means nobody on the trip lacks a seat.
std::string avisoSemPoltrona(const RelacaoPassageiros& r) {
    if (r.semPoltrona.empty()) return {};
    const std::size_t n = r.semPoltrona.size();
    return "Atenção! " + quantos(n, "passageiro sem poltrona não está", "passageiros sem poltrona não estão") +
           " na relação de nenhum ônibus: " + unidos(r.semPoltrona, ", ") + ".";
}

// Covers this vehicle's rows only. People are parted by semicolons because commas already part the
// faults inside each one's parentheses.
std::string avisoDocumentos(const RelacaoPassageiros& r) {
    std::vector<std::string> quem;
    for (const LinhaRelacao& l : r.linhas)
        if (!l.faltas.empty())
            quem.push_back((l.nome.empty() ? std::string("(sem nome)") : l.nome) + " (" + unidos(l.faltas, ", ") + ")");
    if (quem.empty()) return {};
    return quantos(quem.size(), "passageiro com documento incompleto", "passageiros com documento incompleto") + ": " +
           unidos(quem, "; ") + ".";
}

// The labels double as keys: gerarRelacao finds most values by their exact text, so a label
// changed only here would print as a blank there.
std::vector<std::pair<std::string, std::string>> cabecalhoRelacao(const RelacaoPassageiros& r) {
    std::vector<std::pair<std::string, std::string>> c = {
        {"Agência", r.agencia},
        {"CNPJ", r.cnpj},
        {"Viagem", r.viagem},
        {"Saída", quando(r.saida)},
        {"Retorno", quando(r.retorno)},
        {"Primeiro embarque", r.primeiroEmbarque.empty() ? "—" : r.primeiroEmbarque},
        {"Último embarque", r.ultimoEmbarque.empty() ? "—" : r.ultimoEmbarque},
        {"Veículo nº", std::to_string(r.onibus.numero)},
        {"Placa", r.onibus.placa.empty() ? "—" : r.onibus.placa},
        {"Motorista", r.onibus.motorista.empty() ? "—" : r.onibus.motorista},
    };
    // The count of changes has a meaning only against an issued list, so its pair is absent until
    // there is one.
    if (r.emissao.existe) {
        c.emplace_back("Emitida em", db::formatDateTime(r.emissao.momento, "dd/mm/yyyy hh:nn") +
                                         (r.emissao.login.empty() ? std::string() : " por " + r.emissao.login));
        c.emplace_back("Incluídos ou substituídos desde a emissão",
                       std::to_string(r.alteracoes.contam()) + " (até " +
                           std::to_string(session::relacao::limite(r.emissao.pessoas.size())) + " de " +
                           std::to_string(r.emissao.pessoas.size()) + " sem nova autorização)");
    } else {
        c.emplace_back("Emitida em", "não emitida");
    }
    return c;
}

namespace {

// Columns stand 1 mm apart and the last ends at 225 + 52 = 277 mm, the width of the 297 mm page
// less two margins of 10. Widening one means moving or narrowing those after it.
struct ColunaRelacao {
    double left, width;
    const char* titulo;
};
constexpr ColunaRelacao kRelNumero{0, 7, "Nº"};
constexpr ColunaRelacao kRelNome{8, 64, "Nome"};
constexpr ColunaRelacao kRelTipo{73, 38, "Documento"};
constexpr ColunaRelacao kRelDocumento{112, 30, "Número"};
constexpr ColunaRelacao kRelOrgao{143, 24, "Órgão emissor"};
constexpr ColunaRelacao kRelPoltrona{168, 15, "Poltrona"};
constexpr ColunaRelacao kRelEmbarque{184, 40, "Embarque"};
constexpr ColunaRelacao kRelMenor{225, 52, "Menor de 16"};
// The least height of a row, also the space asked for below the titles.
constexpr double kRelLinha = 5;

Band titulosDaRelacao() {
    const pdf::Font arial9b{kArial, 9, true};
    Band b;
    b.height = 6;
    for (const ColunaRelacao& c : {kRelNumero, kRelNome, kRelTipo, kRelDocumento, kRelOrgao, kRelPoltrona, kRelEmbarque, kRelMenor})
        b.texts.push_back(pdf::box(c.left, 0.5, c.width, 5, c.titulo, arial9b));
    return b;
}

}  // namespace

void gerarRelacao(const RelacaoPassageiros& r, const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::PageSetup pagina;
    pagina.width = 297;
    pagina.height = 210;
    pagina.footer = 5;
    pdf::Document doc(arquivo, pagina, info);
    const pdf::Font arial9{kArial, 9}, arial10{kArial, 10}, arial12b{kArial, 12, true};

    std::string titulo = "RELAÇÃO DE PASSAGEIROS";
    // indice counts from zero, so index 1 of 3 vehicles prints "ÔNIBUS 2 DE 3"; a lone vehicle
    // gets no suffix.
    if (r.veiculos > 1) titulo += " — ÔNIBUS " + std::to_string(r.indice + 1) + " DE " + std::to_string(r.veiculos);
    const auto campo = [](const std::string& rotulo, const std::string& valor) {
        return std::vector<Span>{Span{rotulo + ": ", true}, Span{valor}};
    };
    const auto cab = cabecalhoRelacao(r);
    // An unknown label gives an empty string rather than an error.
    const auto valor = [&](const char* rotulo) {
        for (const auto& [k, v] : cab)
            if (k == rotulo) return v;
        return std::string();
    };
    Band b;
    // Heading lines are 6 mm apart; the last, added below, spans 38 to 43 mm and leaves 3 mm
    // before the column titles.
    b.height = 46;
    b.texts = {
        pdf::box(0, 0, 277, 6, titulo, arial12b, Align::Center),
        pdf::box(0, 8, 190, 5, campo("Agência", r.agencia), arial10),
        pdf::box(190, 8, 87, 5, campo("CNPJ", r.cnpj), arial10, Align::Right),
        pdf::box(0, 14, 277, 5, campo("Viagem", r.viagem), arial10),
        pdf::box(0, 20, 277, 5,
                 std::vector<Span>{Span{"Saída: ", true}, Span{valor("Saída")}, Span{"     Retorno: ", true},
                                   Span{valor("Retorno")}},
                 arial10),
        pdf::box(0, 26, 277, 5,
                 std::vector<Span>{Span{"Primeiro embarque: ", true}, Span{valor("Primeiro embarque")},
                                   Span{"     Último embarque: ", true}, Span{valor("Último embarque")}},
                 arial10),
        pdf::box(0, 32, 277, 5,
                 std::vector<Span>{Span{"Veículo nº: ", true}, Span{valor("Veículo nº")}, Span{"     Placa: ", true},
                                   Span{valor("Placa")}, Span{"     Motorista: ", true}, Span{valor("Motorista")},
                                   Span{"     Modelo: ", true},
                                   Span{r.onibus.descricao.empty() ? std::string("—") : r.onibus.descricao}},
                 arial10),
    };
    std::vector<Span> emissao{Span{"Emitida em: ", true}, Span{valor("Emitida em")}};
    if (r.emissao.existe) {
        // Past the limit the count turns bold in the alert colour and a request for a new
        // authorization follows it; otherwise it prints plainly.
        const bool passou = session::relacao::passaDoQuinto(r.alteracoes, r.emissao.pessoas.size());
        emissao.push_back(Span{"     Incluídos ou substituídos desde a emissão: ", true});
        emissao.push_back(Span{valor("Incluídos ou substituídos desde a emissão"), passou, false,
                               passou ? std::optional<pdf::Color>(kAlerta) : std::nullopt});
        if (passou) emissao.push_back(Span{" — nova autorização necessária", true, false, kAlerta});
    }
    emissao.push_back(Span{"     Impressa em: ", true});
    emissao.push_back(Span{r.impressao});
    b.texts.push_back(pdf::box(0, 38, 277, 5, std::move(emissao), arial9));
    doc.place(b);

    const Band titulos = titulosDaRelacao();
    // Asking for one row's height after the titles keeps them from standing alone at the foot of a
    // page.
    doc.place(titulos, kRelLinha);
    for (const LinhaRelacao& l : r.linhas) {
        Band linha;
        linha.height = kRelLinha;
        // A long name wraps instead of being cut, so the row may need more than its 5 mm.
        linha.grow = true;
        TextBox menor = pdf::box(kRelMenor.left, 0, kRelMenor.width, 4, l.menor, arial9);
        // An empty mark is not a minor and "menor" is one with nothing pending; any other text is
        // a pending authorization and is highlighted. The totals below use the same test, so the
        // two must change together.
        if (l.menor != "menor" && !l.menor.empty()) menor.color = kAlerta;
        linha.texts = {
            pdf::box(kRelNumero.left, 0, kRelNumero.width, 4, std::to_string(l.numero), arial9),
            pdf::box(kRelNome.left, 0, kRelNome.width, 4, l.nome, arial9),
            pdf::box(kRelTipo.left, 0, kRelTipo.width, 4, l.tipo, arial9),
            pdf::box(kRelDocumento.left, 0, kRelDocumento.width, 4, l.documento, arial9),
            pdf::box(kRelOrgao.left, 0, kRelOrgao.width, 4, l.orgao, arial9),
            pdf::box(kRelPoltrona.left, 0, kRelPoltrona.width, 4, textoPoltronas({l.poltrona}), arial9),
            pdf::box(kRelEmbarque.left, 0, kRelEmbarque.width, 4, l.embarque, arial9),
            menor,
        };
        if (doc.room() < linha.height) {
            doc.newPage();
            doc.place(titulos);
        }
        doc.place(linha);
    }

    // Pending ones are counted among the minors too: marks of "", "menor" and some other text give
    // 2 minors and 1 pending.
    std::size_t menores = 0, pendentes = 0;
    for (const LinhaRelacao& l : r.linhas) {
        menores += l.menor.empty() ? 0 : 1;
        pendentes += !l.menor.empty() && l.menor != "menor" ? 1 : 0;
    }
    Band totais;
    totais.height = 14;
    totais.texts = {
        pdf::box(0, 4, 277, 5,
                 std::vector<Span>{Span{"Passageiros: ", true}, Span{std::to_string(r.linhas.size())},
                                   Span{"     Menores de 16 anos: ", true}, Span{std::to_string(menores)},
                                   Span{"     Autorizações pendentes: ", true}, Span{std::to_string(pendentes)}},
                 arial10),
        pdf::box(0, 9.5, 277, 4,
                 "Menor de 16: idade no dia " + r.dia.text() +
                     (r.saida ? " (dia da saída)." : " (hoje: o pacote ainda não tem saída)."),
                 arial9),
    };
    // The 30 mm asked for after the totals is the height of the signature band, so both land on
    // the same page; the two figures must stay equal.
    doc.place(totais, 30);

    Band assinaturas;
    // The lines are drawn at the top of boxes starting 20 mm down, which leaves room to sign above
    // them. At 20 and 157 mm, each 100 wide, they stand 20 mm from either side.
    assinaturas.height = 30;
    TextBox motorista = pdf::box(20, 20, 100, 5, "Motorista", arial10, Align::Center);
    motorista.topLine = true;
    TextBox agencia = pdf::box(157, 20, 100, 5, "Agência", arial10, Align::Center);
    agencia.topLine = true;
    assinaturas.texts = {motorista, agencia};
    doc.place(assinaturas);
    // Throws when the file could not be written, so a normal return means it was.
    doc.finish();
}

}  // namespace reports
