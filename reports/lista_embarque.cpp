/*
 * Reads who boards a package's vehicles and prints it as an A4 landscape PDF, either the full
 * boarding list or those who stayed behind. lerListaEmbarque gathers the package, its vehicles,
 * boarding points, contracts, passengers and seats into one ListaEmbarque; the two writers work
 * from that alone, without the database. Passengers refer to vehicles and points by their index in
 * the list's vectors, so those vectors must keep their order once the passengers are read. For
 * printing, linhasDoOnibus picks and sorts one vehicle's rows, which point into the contracts: the
 * list must stay alive and unchanged until the paper is written. A count of rows still to come,
 * shared by the parts, decides where a contract's remark goes.
 */
#include "reports/lista_embarque.h"
#include "reports/campos.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

#include "db/dataset.h"
#include "reports/textos.h"
#include "session/documentos.h"
#include "session/viagem.h"

namespace reports {
namespace {

using pdf::Align;
using pdf::Band;
using pdf::Span;
using pdf::TextBox;


// Text of blanks alone gives an empty string, so the callers' empty() tests also catch fields
// filled with spaces.
std::string aparado(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Lets numbers be compared whatever their punctuation: "12.345.678-9" and "123456789" both give
// "123456789".
std::string digitos(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// The issuer of the contracting client's own RG, when the passenger's RG is it (older passengers
// kept no issuer of their own).
std::string emissorDoCliente(const std::string& rg, const std::string& rgCliente, const std::string& ssp) {
    const std::string r = aparado(rg), emissor = aparado(ssp);
    // Without an RG or without the client's issuer there is nothing to borrow.
    if (r.empty() || emissor.empty()) return {};
    const std::string a = digitos(r), b = digitos(rgCliente);
    // An RG without digits is compared as trimmed text; by digits, two such documents would both
    // be "" and count as equal.
    const bool doCliente = a.empty() ? r == aparado(rgCliente) : a == b;
    if (!doCliente) return {};
    // The first three letters are compared in capitals, so "ssp/sp" is kept as written while "SP"
    // becomes "SSP-SP". The cast to unsigned char is needed because toupper is undefined for the
    // negative values an accented byte may have.
    std::string inicio = emissor.substr(0, 3);
    for (char& c : inicio) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return inicio == "SSP" ? emissor : "SSP-" + emissor;
}

// The passenger's document as the lists print it: "12.345.678-9 SSP/SP", "Passaporte X123 DPF".
std::string documento(const std::string& tipo, const std::string& numero, const std::string& orgao) {
    const std::string n = aparado(numero);
    if (n.empty()) return {};
    // An RG is printed without its type, as the usual document; other types go before the number,
    // and the issuer, when known, after it.
    return (tipo.empty() || tipo == "RG" ? std::string() : tipo + " ") + n + (orgao.empty() ? "" : " " + orgao);
}

std::vector<int> poltronasDe(const std::string& lista) {
    std::vector<int> out;
    int n = 0;
    bool tem = false;
    for (char c : lista + ",") {
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            tem = true;
        } else if (c == ',') {
            if (tem) out.push_back(n);
            n = 0;
            tem = false;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Zero takes the plural: "0 poltronas".
std::string plural(std::size_t n, const char* um, const char* varios) {
    return std::to_string(n) + " " + (n == 1 ? um : varios);
}

// "dd/mm/yyyy hh:mm" of a moment.
std::string textoMomento(const db::DateTime& m) { return m.text().substr(0, 16); }

std::string textoViagem(const std::optional<db::DateTime>& m) { return m ? textoMomento(*m) : "a definir"; }


// The columns of the list, A4 landscape (277 mm wide).
struct Coluna {
    double left, width;
    const char* titulo;
};
// The left edges and widths are in millimetres and leave 1 mm between columns: this one ends at 24
// and the name starts at 25. The last ends at 228 + 49 = 277, the full width, so widening one
// column means taking the space from another.
constexpr Coluna kPoltronas{0, 24, "Poltrona(s)"};
constexpr Coluna kNome{25, 78, "Nome"};
constexpr Coluna kDocumento{104, 40, "Documento"};
constexpr Coluna kCpf{145, 28, "CPF"};
constexpr Coluna kNascimento{174, 34, "Nascimento"};
constexpr Coluna kContrato{209, 18, "Contrato"};
constexpr Coluna kTelefone{228, 49, "Telefone do cliente"};
// The height of a plain row, in millimetres. It is also the space asked for after a heading, so
// that a heading isn't left alone at the foot of a page.
constexpr double kLinha = 5;

// The boxes below are laid out for a width of 277, which leaves 20 of the 297 mm to the side
// margins together.
pdf::PageSetup paisagem() {
    pdf::PageSetup p;
    p.width = 297;
    p.height = 210;
    p.footer = 5;
    return p;
}

// Title, package, trip and bus, and the time of the list.
void cabecalho(pdf::Document& doc, const ListaEmbarque& l, const std::string& titulo) {
    const pdf::Font arial9{kArial, 9}, arial10{kArial, 10}, arial12b{kArial, 12, true};
    Band b;
    b.height = 28;
    std::vector<Span> onibus{Span{"Ônibus: ", true}};
    // With several vehicles the header gives their number and the parts' headings describe them.
    // With one or none it shows the package's own model and number, and the plate when a vehicle
    // has one.
    if (l.onibus.size() > 1) {
        onibus.push_back(Span{std::to_string(l.onibus.size()) + " veículos, cada um na sua parte da lista"});
    } else {
        onibus.push_back(Span{l.modelo.empty() ? "(sem modelo)" : l.modelo});
        onibus.push_back(Span{"     Veículo nº: ", true});
        onibus.push_back(Span{l.veiculo});
        if (!l.onibus.empty() && !l.onibus.front().placa.empty()) {
            onibus.push_back(Span{"     Placa: ", true});
            onibus.push_back(Span{l.onibus.front().placa});
        }
    }
    b.texts = {
        pdf::box(0, 0, 277, 6, titulo, arial12b, Align::Center),
        pdf::box(0, 8, 190, 5,
              std::vector<Span>{Span{"Pacote: ", true}, Span{l.temPacote ? std::to_string(l.pacote) + " - " + l.nome : ""}},
              arial10),
        pdf::box(197, 8, 80, 5, "Emitida em: " + l.emissao, arial9, Align::Right),
        pdf::box(0, 14, 277, 5, std::move(onibus), arial10),
        pdf::box(0, 20, 277, 5,
              std::vector<Span>{Span{"Saída: ", true}, Span{textoViagem(l.saida)}, Span{"     Retorno: ", true},
                                Span{textoViagem(l.retorno)}},
              arial10),
    };
    doc.place(b);
}

// The heading of a vehicle's part of the list: "Ônibus 2 — placa ABC1D23 — LEITO 46, nº 3 —
// motorista JOÃO", or "Sem poltrona".
std::string tituloOnibus(const ListaEmbarque& l, int v) {
    // A negative index stands for the part without a vehicle. Otherwise `v` must be a valid index
    // into l.onibus; people count from one, so index 0 is "Ônibus 1".
    if (v < 0) return "Sem poltrona (passageiros que ainda precisam de um ônibus)";
    const session::Onibus& o = l.onibus[static_cast<std::size_t>(v)];
    std::string t = "Ônibus " + std::to_string(v + 1);
    if (!o.placa.empty()) t += " — placa " + o.placa;
    t += " — " + (o.descricao.empty() ? std::string("sem modelo") : o.descricao) + ", nº " + std::to_string(o.numero);
    if (!o.motorista.empty()) t += " — motorista " + o.motorista;
    return t;
}

std::string tituloLocal(const session::LocalEmbarque& local) {
    std::string t = "Embarque: " + local.local;
    if (!local.endereco.empty()) t += " — " + local.endereco;
    // A point without a recorded time gets no "às".
    if (local.hora) t += " — às " + db::formatDateTime(*local.hora, "hh:nn");
    return t;
}

Band linhaTitulo(const std::string& texto, double tamanho) {
    Band b;
    // 7 mm in all: the text's box starts at 1.5 and ends at 6.5, which sets the heading a little
    // apart from the row above it.
    b.height = kLinha + 2;
    b.texts = {pdf::box(0, 1.5, 277, 5, std::vector<Span>{Span{texto, true}}, {kArial, tamanho})};
    return b;
}

Band titulosDasColunas() {
    const pdf::Font arial9b{kArial, 9, true};
    Band b;
    b.height = 6;
    // The headings take their place from the same constants as the rows, so both move together.
    for (const Coluna& c : {kPoltronas, kNome, kDocumento, kCpf, kNascimento, kContrato, kTelefone})
        b.texts.push_back(pdf::box(c.left, 0.5, c.width, 5, c.titulo, arial9b));
    return b;
}

// A row on this page, or on a new one under the column headings again.
void linha(pdf::Document& doc, const Band& b, const Band& titulos, double seguinte = 0) {
    // `seguinte` is space that must remain after this band. A heading of 7 mm that asks for 5 more
    // moves to the next page when less than 12 mm are left, taking its first row along.
    if (doc.room() < b.height + seguinte) {
        doc.newPage();
        doc.place(titulos);
    }
    doc.place(b);
}

Band linhaPassageiro(const ContratoEmbarque& c, const PassageiroEmbarque& p) {
    const pdf::Font arial9{kArial, 9};
    Band b;
    b.height = kLinha;
    // The name's box may hold a second line, the pending authorisation, and long text may wrap;
    // the row's height can't stay fixed.
    b.grow = true;
    std::vector<Span> nascimento{Span{textoData(p.nascimento)}};
    if (p.menor) nascimento.push_back(Span{" (menor)", true});
    // A child without a recorded authorisation: said under the name, where it has room.
    std::vector<Span> nome{Span{p.nome}};
    if (p.pendente) nome.push_back(Span{"\nmenor — autorização pendente", true, false, kAlerta});
    b.texts = {
        pdf::box(kPoltronas.left, 0, kPoltronas.width, 4, textoPoltronasOuTraco(poltronasDoPassageiro(c, p)), arial9),
        pdf::box(kNome.left, 0, kNome.width, 4, std::move(nome), arial9),
        pdf::box(kDocumento.left, 0, kDocumento.width, 4, p.documento, arial9),
        pdf::box(kCpf.left, 0, kCpf.width, 4, p.cpf, arial9),
        pdf::box(kNascimento.left, 0, kNascimento.width, 4, std::move(nascimento), arial9),
        pdf::box(kContrato.left, 0, kContrato.width, 4, std::to_string(c.codigo), arial9),
        pdf::box(kTelefone.left, 0, kTelefone.width, 4, c.telefone, arial9),
    };
    return b;
}

Band linhaObservacao(const std::string& observacao) {
    Band b;
    b.height = kLinha;
    b.grow = true;
    // Starts under the name and takes the rest of the width, 277 - 25 = 252 mm, leaving the seats'
    // column clear.
    TextBox t = pdf::box(kNome.left, 0, 277 - kNome.left, 4, std::vector<Span>{Span{observacao, true}}, {kArial, 8.5});
    t.color = kAlerta;
    b.texts = {t};
    return b;
}

}  // namespace

// Counted over the contracts, not over printed rows, so the total doesn't depend on what a paper
// shows.
std::size_t ListaEmbarque::passageiros() const {
    std::size_t n = 0;
    for (const ContratoEmbarque& c : contratos) n += c.passageiros.size();
    return n;
}

// Counts the seats tied to a passenger and the contract's loose ones, on the vehicles that were
// known when reading.
std::size_t ListaEmbarque::poltronas() const {
    std::size_t n = 0;
    for (const ContratoEmbarque& c : contratos) n += c.poltronas.size();
    return n;
}

// A passenger counts as boarded when a boarding moment was found for them.
std::size_t ListaEmbarque::embarcados() const {
    std::size_t n = 0;
    for (const ContratoEmbarque& c : contratos)
        for (const PassageiroEmbarque& p : c.passageiros) n += p.embarcou ? 1 : 0;
    return n;
}

// Uses the flag set when reading, which takes the age on the list's own day, `hoje`.
std::size_t ListaEmbarque::menores() const {
    std::size_t n = 0;
    for (const ContratoEmbarque& c : contratos)
        for (const PassageiroEmbarque& p : c.passageiros) n += p.menor ? 1 : 0;
    return n;
}

// `hoje` is the day on which the age counts. The reader passes the day derived from the trip's
// departure, not simply the current date.
bool menorDeIdade(const std::optional<db::Date>& nascimento, db::Date hoje) {
    return session::documentos::menorDe(nascimento, hoje, 18);
}

// The seats were already worked out by lerPassageirosEmbarque: the passenger's own and the
// contract's loose ones in the same vehicle. The contract itself isn't consulted.
std::vector<int> poltronasDoPassageiro(const ContratoEmbarque&, const PassageiroEmbarque& p) { return p.poltronas; }

// The dash keeps the column from looking forgotten for a passenger without a seat.
std::string textoPoltronasOuTraco(const std::vector<int>& poltronas) {
    return poltronas.empty() ? "—" : textoPoltronas(poltronas);
}

std::string textoPoltronas(const std::vector<int>& poltronas) {
    std::string out;
    for (int p : poltronas) {
        char buf[16];
        // Two digits at least: seats 3 and 12 read "03, 12". Sixteen bytes hold any 32-bit number
        // with its sign.
        std::snprintf(buf, sizeof buf, "%02d", p);
        out += (out.empty() ? "" : ", ") + std::string(buf);
    }
    return out;
}

// Empty when there are as many seats as passengers. With 3 passengers and 2 seats, contract 12
// reads "Atenção! Contrato 12 com 3 passageiros e 2 poltronas: 1 passageiro sem poltrona."
std::string observacaoContrato(const ContratoEmbarque& c) {
    const std::size_t pass = c.passageiros.size(), polt = c.poltronas.size();
    if (pass == polt) return {};
    std::string s = "Atenção! Contrato " + std::to_string(c.codigo) + " com " +
                    plural(pass, "passageiro", "passageiros") + " e " + plural(polt, "poltrona", "poltronas") + ": ";
    // The sizes are unsigned, so the larger has to be found first; the difference the other way
    // round would wrap to a huge number.
    if (pass > polt) s += plural(pass - polt, "passageiro sem poltrona", "passageiros sem poltrona") + ".";
    else s += plural(polt - pass, "poltrona sem passageiro", "poltronas sem passageiro") + ".";
    return s;
}

// Expects each contract's seats in ascending order, since front() is taken as the lowest.
// Contracts without seats go last.
void ordenaPorPoltrona(std::vector<ContratoEmbarque>& contratos) {
    std::stable_sort(contratos.begin(), contratos.end(), [](const ContratoEmbarque& a, const ContratoEmbarque& b) {
        if (a.poltronas.empty() != b.poltronas.empty()) return b.poltronas.empty();
        if (!a.poltronas.empty() && a.poltronas.front() != b.poltronas.front())
            return a.poltronas.front() < b.poltronas.front();
        // Reached when both have no seats or the same first number, which two vehicles can share;
        // the code makes the order definite.
        return a.codigo < b.codigo;
    });
}

// Works in three steps: contracts and passengers from one query, seats from a second, then the
// joining of both in memory. `hoje` is an output, set even when the package has no contracts. The
// indexes stored in the passengers refer to the `onibus` and `locais` given here.
std::vector<ContratoEmbarque> lerPassageirosEmbarque(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote,
                                                      db::Date& hoje, const std::vector<session::Onibus>& onibus,
                                                      const std::vector<session::LocalEmbarque>& locais) {
    // The client's RG and issuer name the passenger's document when it is the client's.
    db::Dataset q(conexao, "qembarque");
    // The left joins keep a contract that has no passengers, as one row with a null passenger. The
    // order by contract is needed below, where rows are grouped by comparing with the last
    // contract read.
    q.setSql(
        "select c.codigo as contrato, cc.codigo as passageiro, cc.nome, cc.rg, cc.cpf, cc.nascimento, cc.local_embarque, "
        "cc.tipo_documento, cc.orgao_emissor, cc.autorizacao_viagem, cc.responsavel, "
        "cl.rg as rgcliente, cl.ssp, cl.celular, cl.telefone, e.momento, u.login as embarcadopor, p.saida "
        "from contrato c join pacote p on p.codigo = c.pacote "
        "left join cliente cl on cl.codigo = c.cliente "
        "left join cliente_contrato cc on cc.contrato = c.codigo "
        "left join embarque e on e.passageiro = cc.codigo and e.pacote = c.pacote "
        "left join usuario u on u.codigo = e.usuario "
        "where c.pacote = :pacote and c.status <> \"C\" "
        "order by c.codigo, cc.codigo");
    q.paramByName("pacote").setInteger(pacote);
    q.open();
    std::optional<db::DateTime> saida;
    // The departure belongs to the package and is the same in all the rows, so the first will do.
    // Without rows or without a date it stays empty, and diaDaViagem settles the day.
    if (!q.isEmpty() && !q.fieldByName("saida").isNull()) saida = q.fieldByName("saida").asDateTime();
    hoje = session::viagem::diaDaViagem(saida);
    std::vector<ContratoEmbarque> contratos;
    // Holds positions instead of pointers, since the vector moves its contracts when it grows.
    std::map<std::int32_t, std::size_t> porCodigo;
    for (q.first(); !q.eof(); q.next()) {
        const std::int32_t codigo = q.fieldByName("contrato").asInteger();
        // The rows of one contract come together, so a different code means a new contract begins.
        if (contratos.empty() || contratos.back().codigo != codigo) {
            ContratoEmbarque c;
            c.codigo = codigo;
            c.telefone = aparado(texto(q, "celular"));
            // The mobile number comes first; the other telephone is used when it is blank.
            if (c.telefone.empty()) c.telefone = aparado(texto(q, "telefone"));
            porCodigo[codigo] = contratos.size();
            contratos.push_back(std::move(c));
        }
        // The contract has been added by now, so its seats can still be attached to it although
        // nobody is on it.
        if (q.fieldByName("passageiro").isNull()) continue;
        PassageiroEmbarque p;
        p.codigo = q.fieldByName("passageiro").asInteger();
        p.nome = texto(q, "nome");
        p.rg = texto(q, "rg");
        p.tipo = aparado(texto(q, "tipo_documento"));
        if (p.tipo.empty()) p.tipo = "RG";
        p.orgao = aparado(texto(q, "orgao_emissor"));
        // The client's issuer is borrowed when the passenger has none and the document is an RG;
        // for a passport it would be wrong.
        if (p.orgao.empty() && p.tipo == "RG") p.orgao = emissorDoCliente(p.rg, texto(q, "rgcliente"), texto(q, "ssp"));
        p.documento = documento(p.tipo, p.rg, p.orgao);
        p.autorizacao = texto(q, "autorizacao_viagem") == "S";
        p.responsavel = aparado(texto(q, "responsavel"));
        p.cpf = texto(q, "cpf");
        const db::Field& nascimento = q.fieldByName("nascimento");
        // A zero date counts as no birth date, so nobody gets an age reckoned from it.
        if (!nascimento.isNull() && nascimento.asDate() != db::Date::zero()) p.nascimento = nascimento.asDate();
        const db::Field& momento = q.fieldByName("momento");
        // The left join leaves the moment null when there is no boarding row for this passenger
        // and package.
        p.embarcou = !momento.isNull();
        if (p.embarcou) p.momento = textoMomento(momento.asDateTime());
        p.embarcadoPor = texto(q, "embarcadopor");
        // A point the passenger did not choose, or one no longer there, is the first.
        if (!locais.empty()) {
            p.local = 0;
            const db::Field& local = q.fieldByName("local_embarque");
            // A null choice ends the loop at once and leaves the first point, index 0, in place.
            for (std::size_t i = 0; !local.isNull() && i < locais.size(); ++i)
                if (locais[i].codigo == local.asInteger()) p.local = static_cast<int>(i);
        }
        contratos.back().passageiros.push_back(std::move(p));
    }
    q.close();

    // The seats on the package's vehicles as they are now (the seat map's own key).
    db::Dataset s(conexao, "qembarquepoltronas");
    // The order by seat matters: it makes the first loose seat of a contract the lowest, which
    // decides the vehicle of passengers without their own.
    s.setSql("select m.contrato, m.modelo_onibus, m.numero_onibus, m.poltrona, m.passageiro from modeloonibus_contrato m "
             "join contrato c on c.codigo = m.contrato where m.pacote = :pacote and c.pacote = m.pacote and "
             "c.status <> \"C\" order by m.poltrona");
    s.paramByName("pacote").setInteger(pacote);
    s.open();
    std::map<std::int32_t, std::pair<int, int>> proprias;  // passenger: (vehicle, seat)
    for (s.first(); !s.eof(); s.next()) {
        const auto c = porCodigo.find(s.fieldByName("contrato").asInteger());
        // A contract may have appeared between the two queries; its seats are left out, as its
        // passengers are.
        if (c == porCodigo.end()) continue;
        const int v = session::indiceOnibus(onibus, s.fieldByName("modelo_onibus").asInteger(),
                                            s.fieldByName("numero_onibus").asInteger());
        // A seat on a vehicle that isn't in `onibus` is left out altogether, from the totals and
        // the contract's remark too.
        if (v < 0) continue;
        ContratoEmbarque& contrato = contratos[c->second];
        const int numero = s.fieldByName("poltrona").asInteger();
        contrato.poltronas.push_back(numero);
        bool dono = false;
        if (!s.fieldByName("passageiro").isNull()) {
            const std::int32_t quem = s.fieldByName("passageiro").asInteger();
            // The seat belongs to the named passenger if that passenger is on this same contract;
            // otherwise it is treated as loose.
            for (const PassageiroEmbarque& p : contrato.passageiros) dono = dono || p.codigo == quem;
            if (dono && !proprias.count(quem)) proprias[quem] = {v, numero};
        }
        if (!dono) {
            // Loose seats are the contract's without being any one passenger's. The second list
            // also keeps the vehicle, needed because two vehicles can have the same seat numbers.
            contrato.soltas.push_back(numero);
            contrato.soltasOnibus.emplace_back(v, numero);
        }
    }
    for (ContratoEmbarque& c : contratos) {
        // From here front() is the contract's lowest seat, which ordenaPorPoltrona relies on.
        std::sort(c.poltronas.begin(), c.poltronas.end());
        std::sort(c.soltas.begin(), c.soltas.end());
        for (PassageiroEmbarque& p : c.passageiros) {
            p.menor = menorDeIdade(p.nascimento, hoje);
            p.pendente = session::documentos::autorizacaoPendente(p.nascimento, hoje, p.autorizacao);
            // The passenger's own seat fixes the vehicle. Without one, the contract's first loose
            // seat does, so the group travels together; with neither, the passenger falls in the
            // part without a seat.
            if (const auto own = proprias.find(p.codigo); own != proprias.end()) {
                p.onibus = own->second.first;
                p.poltrona = own->second.second;
            } else if (!c.soltasOnibus.empty()) {
                p.onibus = c.soltasOnibus.front().first;
            }
            // Own seat first, then the loose ones of the same vehicle. If a contract holds seat 5
            // for its first passenger and 6 and 7 loose in the same vehicle, that passenger shows
            // "05, 06, 07" and a second one without a seat "06, 07".
            p.poltronas.clear();
            if (p.poltrona) p.poltronas.push_back(*p.poltrona);
            for (const auto& [v, n] : c.soltasOnibus)
                if (v == p.onibus) p.poltronas.push_back(n);
            std::sort(p.poltronas.begin(), p.poltronas.end());
        }
        std::stable_sort(c.passageiros.begin(), c.passageiros.end(),
                         [](const PassageiroEmbarque& a, const PassageiroEmbarque& b) {
                             // Passengers with a seat of their own come first, by vehicle and
                             // seat. The sort is stable, so those who tie keep the order of their
                             // codes from the query.
                             if (a.poltrona.has_value() != b.poltrona.has_value()) return a.poltrona.has_value();
                             if (a.onibus != b.onibus) return a.onibus < b.onibus;
                             return a.poltrona.value_or(0) < b.poltrona.value_or(0);
                         });
    }
    // A contract with neither passengers nor seats has nothing to board.
    std::erase_if(contratos, [](const ContratoEmbarque& c) { return c.passageiros.empty() && c.poltronas.empty(); });
    // Removing and sorting contracts makes the positions in `porCodigo` meaningless, so both come
    // after its last use.
    ordenaPorPoltrona(contratos);
    return contratos;
}

std::vector<ContratoEmbarque> lerPassageirosEmbarque(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote,
                                                      db::Date& hoje) {
    // For callers that hold neither vehicles nor points. The indexes in the result then refer to
    // the lists read here, in the order these two functions give them.
    return lerPassageirosEmbarque(conexao, pacote, hoje, session::onibusDoPacote(*conexao, pacote),
                                  session::locaisDoPacote(*conexao, pacote));
}

// Picks the rows of one vehicle, or with -1 those without one, in printing order. The rows point
// into `contratos`, which must outlive them and not be resized or sorted meanwhile.
std::vector<LinhaEmbarque> linhasDoOnibus(const std::vector<ContratoEmbarque>& contratos, int onibus) {
    struct Chave {
        // The defaulted comparison goes through the members as declared, so their order is the
        // printing order: boarding point, seat, then the positions of contract and passenger to
        // settle ties.
        int local, poltrona;
        std::size_t contrato, passageiro;
        auto operator<=>(const Chave&) const = default;
    };
    std::vector<std::pair<Chave, LinhaEmbarque>> linhas;
    // The largest int puts passengers without a seat after the seated ones of their point.
    constexpr int kNenhuma = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < contratos.size(); ++i) {
        const ContratoEmbarque& c = contratos[i];
        for (std::size_t j = 0; j < c.passageiros.size(); ++j) {
            const PassageiroEmbarque& p = c.passageiros[j];
            if (p.onibus != onibus) continue;
            linhas.push_back({{p.local, p.poltronas.empty() ? kNenhuma : p.poltronas.front(), i, j}, {&c, &p}});
        }
        // Seats of a contract without passengers stand where their first seat is, after the points.
        if (onibus >= 0 && c.passageiros.empty()) {
            // The contract gets one row per vehicle in which it has seats, placed by the lowest
            // seat there; the null passenger marks it as such.
            int primeira = kNenhuma;
            for (const auto& [v, n] : c.soltasOnibus)
                if (v == onibus) primeira = std::min(primeira, n);
            if (primeira != kNenhuma) linhas.push_back({{kNenhuma, primeira, i, 0}, {&c, nullptr}});
        }
    }
    // Without boarding points every passenger's is -1: the seat decides, as the contracts' rows
    // without passengers do.
    bool comLocais = false;
    for (const auto& l : linhas) comLocais = comLocais || (l.second.passageiro && l.second.passageiro->local >= 0);
    // With passengers on seats 3 and 9 and a contract without passengers on seat 5, the order
    // becomes 3, 5, 9. Where there are points, that contract's row keeps the highest key and comes
    // last.
    if (!comLocais)
        for (auto& l : linhas) l.first.local = -1;
    std::stable_sort(linhas.begin(), linhas.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LinhaEmbarque> out;
    for (auto& l : linhas) out.push_back(l.second);
    return out;
}

ListaEmbarque lerListaEmbarque(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote) {
    ListaEmbarque l;
    l.pacote = pacote;
    {
        db::Dataset q(conexao, "qembarquepacote");
        q.setSql("select p.codigo, p.pacote, p.numero_onibus, p.saida, p.retorno, m.descricao as modelo, now() as agora from pacote p "
                 "left join modelo_onibus m on m.codigo = p.modelo_onibus where p.codigo = :pacote");
        q.paramByName("pacote").setInteger(pacote);
        q.open();
        // For a package that doesn't exist, temPacote stays false and the header leaves the name
        // blank.
        if (!q.isEmpty()) {
            l.temPacote = true;
            l.nome = texto(q, "pacote");
            l.modelo = texto(q, "modelo");
            l.veiculo = texto(q, "numero_onibus");
            if (!q.fieldByName("saida").isNull()) l.saida = q.fieldByName("saida").asDateTime();
            if (!q.fieldByName("retorno").isNull()) l.retorno = q.fieldByName("retorno").asDateTime();
            l.emissao = textoMomento(q.fieldByName("agora").asDateTime());
        }
    }
    // Vehicles and points are read before the passengers, who store their indexes. The same two
    // vectors go into the list, so these indexes hold when it is printed.
    l.onibus = session::onibusDoPacote(*conexao, pacote);
    l.locais = session::locaisDoPacote(*conexao, pacote);
    l.contratos = lerPassageirosEmbarque(conexao, pacote, l.hoje, l.onibus, l.locais);
    // The time normally comes from the database's clock; the program's own is used when the
    // package gave no row.
    if (l.emissao.empty()) l.emissao = textoMomento(db::DateTime::now());
    return l;
}

namespace {

// The vehicles' parts of the list in order, then the passengers without a seat.
std::vector<int> partes(const ListaEmbarque& l) {
    std::vector<int> out;
    for (std::size_t v = 0; v < l.onibus.size(); ++v) out.push_back(static_cast<int>(v));
    // -1 is the index tituloOnibus and linhasDoOnibus take for the part without a vehicle.
    out.push_back(-1);
    return out;
}

// Writes the rows of one part, each boarding point's heading before its first passenger; with
// `comObservacoes`, a contract's remark after its last row of the whole list (`ultima`).
void escreveParte(pdf::Document& doc, const ListaEmbarque& l, const std::vector<LinhaEmbarque>& linhas,
                  const Band& titulos, bool comObservacoes, std::map<const ContratoEmbarque*, std::size_t>& faltam,
                  const std::function<bool(const PassageiroEmbarque&)>& mostra) {
    // No point has this index, so the first passenger with a point gets its heading. It starts
    // anew in each part, and a point served by two vehicles is headed in both.
    int local = -2;
    for (const LinhaEmbarque& ln : linhas) {
        const ContratoEmbarque& c = *ln.contrato;
        if (ln.passageiro) {
            if (!mostra(*ln.passageiro)) {
                // A hidden row is counted down too, or the contract's count would never reach its
                // last row.
                --faltam[&c];
                continue;
            }
            // The rows come sorted by point, so a change of index is enough to tell where the next
            // heading goes.
            if (ln.passageiro->local != local && ln.passageiro->local >= 0 && !l.locais.empty()) {
                local = ln.passageiro->local;
                linha(doc, linhaTitulo(tituloLocal(l.locais[static_cast<std::size_t>(local)]), 9.5), titulos, kLinha);
            }
            linha(doc, linhaPassageiro(c, *ln.passageiro), titulos);
        }
        // The count goes down before the option is tested, so it stays right without remarks too.
        // A contract with two rows in the first vehicle and one in the second goes 3, 2, 1, 0 and
        // gets its remark in the second, once.
        if (--faltam[&c] > 0 || !comObservacoes) continue;
        if (const std::string obs = observacaoContrato(c); !obs.empty()) {
            // A contract whose seats have no passenger still shows its seats.
            std::string texto = obs;
            if (c.passageiros.empty()) texto += " Poltrona(s): " + textoPoltronas(c.poltronas) + ".";
            linha(doc, linhaObservacao(texto), titulos);
        }
    }
}

// Every part with its rows and heading; each vehicle after the first from a new page.
void escreveLista(pdf::Document& doc, const ListaEmbarque& l, const Band& titulos, bool comObservacoes,
                  const std::function<bool(const PassageiroEmbarque&)>& mostra) {
    // The rows of all parts are gathered before the first is written, because a contract may
    // spread over several vehicles and its last row must be known. The counts are keyed by the
    // contract's address.
    std::vector<std::pair<int, std::vector<LinhaEmbarque>>> todas;
    std::map<const ContratoEmbarque*, std::size_t> faltam;  // rows of each contract still to come
    for (int v : partes(l)) {
        todas.emplace_back(v, linhasDoOnibus(l.contratos, v));
        for (const LinhaEmbarque& ln : todas.back().second) ++faltam[ln.contrato];
    }
    bool primeira = true;
    for (const auto& [v, linhas] : todas) {
        // Nothing is said of passengers without a seat when there are none. A vehicle without rows
        // keeps its heading when there are several, which shows that it goes empty.
        if (v < 0 && linhas.empty()) continue;
        std::size_t mostradas = 0;
        // A row without a passenger counts as shown, since the filter has nobody to judge.
        for (const LinhaEmbarque& ln : linhas) mostradas += !ln.passageiro || mostra(*ln.passageiro);
        if (v >= 0 && l.onibus.size() > 1) {
            // The first vehicle follows the page's header, whose column titles are already there;
            // later ones start a page and need the titles again.
            if (!primeira) {
                doc.newPage();
                doc.place(titulos);
            }
            linha(doc, linhaTitulo(tituloOnibus(l, v), 10.5), titulos, kLinha);
        } else if (v < 0) {
            // There are passengers without a seat, but the filter hides them, so the heading would
            // stand over nothing.
            if (mostradas == 0) continue;
            linha(doc, linhaTitulo(tituloOnibus(l, v), 10.5), titulos, kLinha);
        }
        primeira = false;
        escreveParte(doc, l, linhas, titulos, comObservacoes, faltam, mostra);
    }
}

}  // namespace

// Prints the whole list: no passenger is filtered out and the contracts' remarks are on. Totals
// and signatures close it.
void gerarListaEmbarque(const ListaEmbarque& l, const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::Document doc(arquivo, paisagem(), info);
    const pdf::Font arial9{kArial, 9}, arial10b{kArial, 10, true}, arial10{kArial, 10};
    cabecalho(doc, l, "LISTA DE EMBARQUE - RELAÇÃO NOMINAL DE PASSAGEIROS");
    const Band titulos = titulosDasColunas();
    doc.place(titulos, kLinha);
    escreveLista(doc, l, titulos, true, [](const PassageiroEmbarque&) { return true; });

    // Counted beforehand because it decides the height of the totals and whether the note about
    // authorisations is there.
    std::size_t pendentes = 0;
    for (const ContratoEmbarque& c : l.contratos)
        for (const PassageiroEmbarque& p : c.passageiros) pendentes += p.pendente ? 1 : 0;
    Band totais;
    // The note's box ends at 13.5 + 4 = 17.5 mm and needs the 18; without it the last line ends at
    // 9.5 + 4 = 13.5, within 14.
    totais.height = pendentes ? 18 : 14;
    totais.texts = {
        pdf::box(0, 4, 277, 5,
              "Passageiros: " + std::to_string(l.passageiros()) + "     Poltronas ocupadas: " +
                  std::to_string(l.poltronas()) + "     Menores de 18 anos: " + std::to_string(l.menores()) +
                  (pendentes ? "     Autorizações pendentes: " + std::to_string(pendentes) : std::string()),
              arial10b),
        pdf::box(0, 9.5, 277, 4, "(menor): menor de 18 anos em " + l.hoje.text() + ".", arial9),
    };
    if (pendentes)
        totais.texts.push_back(pdf::box(0, 13.5, 277, 4,
                                        "(menor — autorização pendente): menor de 16 anos sem autorização de viagem "
                                        "registrada; a autorização deve ser conferida antes do embarque.",
                                        arial9));
    // The 30 equals the height of the signatures' band placed next; change one with the other.
    doc.place(totais, 30);

    Band assinaturas;
    assinaturas.height = 30;
    // The text starts 20 mm down, which leaves room to sign above its line. Both boxes are 100
    // wide and stand 20 mm from their edge: 20 to 120 and 157 to 257 of 277.
    TextBox motorista = pdf::box(20, 20, 100, 5, "Motorista", arial10, Align::Center);
    motorista.topLine = true;
    TextBox agencia = pdf::box(157, 20, 100, 5, "Agência", arial10, Align::Center);
    agencia.topLine = true;
    assinaturas.texts = {motorista, agencia};
    doc.place(assinaturas);
    doc.finish();
}

// Prints the same layout with those who have no boarding moment. It reflects the state when `l`
// was read, so a list read before boarding ended still shows later arrivals.
void gerarFaltaram(const ListaEmbarque& l, const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::Document doc(arquivo, paisagem(), info);
    const pdf::Font arial10b{kArial, 10, true};
    cabecalho(doc, l, "PASSAGEIROS QUE NÃO EMBARCARAM");
    const Band titulos = titulosDasColunas();
    doc.place(titulos, kLinha);
    std::size_t faltaram = 0;
    for (const ContratoEmbarque& c : l.contratos)
        for (const PassageiroEmbarque& p : c.passageiros) faltaram += p.embarcou ? 0 : 1;
    // Remarks are off, so a contract with seats and no passengers prints no row here. The filter
    // uses the same test as the count above, which keeps the total equal to the rows shown.
    escreveLista(doc, l, titulos, false, [](const PassageiroEmbarque& p) { return !p.embarcou; });
    Band totais;
    totais.height = 12;
    // The figures add up, as a passenger either boarded or didn't: "Faltaram: 3 de 40 passageiros"
    // goes with "Embarcados: 37".
    totais.texts = {pdf::box(0, 4, 277, 5,
                          "Faltaram: " + std::to_string(faltaram) + " de " + std::to_string(l.passageiros()) +
                              " passageiros     Embarcados: " + std::to_string(l.embarcados()),
                          arial10b)};
    doc.place(totais);
    doc.finish();
}

}  // namespace reports
