/*
 * Turns payment, instalment and refund records into three PDFs: a receipt, a list of open
 * instalments and a day's cash sheet. In each case a reading function runs one query and fills a
 * plain struct, and a separate function lays that struct out without touching the database.
 * Amounts travel as whole cents in 64-bit integers and become text only when printed. Both tables
 * take the positions of headings and rows from a single list of columns. The open-instalments
 * reader also works on the caller's own dataset and writes its computed amounts back there, so
 * dataset and PDF show the same figures.
 */
#include "reports/financeiro_docs.h"
#include "reports/campos.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "db/dataset.h"
#include "db/pool.h"
#include "db/statement.h"
#include "reports/extenso.h"
#include "reports/textos.h"
#include "session/financeiro.h"

namespace reports {
namespace {

namespace fin = session::financeiro;
using pdf::Align;
using pdf::Band;
using pdf::Span;


// A NULL counts as zero, so callers can add up optional amounts, or columns a left join left
// empty, without checking first. Working in whole cents keeps the sums exact.
std::int64_t cents(const db::Dataset& q, const char* campo) {
    const db::Field& f = q.fieldByName(campo);
    return f.isNull() ? 0 : fin::centavos(f.asDecimal());
}

// For running text and totals. The table cells call fin::texto directly and so carry no currency
// sign.
std::string reais(std::int64_t c) { return "R$ " + fin::texto(c); }

// "R$ 500,00 (QUINHENTOS REAIS)"
std::string valorPorExtenso(std::int64_t c) {
    // Extenso gives an empty text for 0, so a zero amount prints without an empty pair of
    // parentheses. The trip through double is harmless here, as Extenso rounds back to whole cents
    // from the first 15 significant digits.
    const std::string palavras = Extenso(fin::decimal(c).toDouble());
    return reais(c) + (palavras.empty() ? "" : " (" + palavras + ")");
}

// One item comes back as it is, two as "1/6 e 2/6", three as "1/6, 2/6 e 3/6"; an empty list gives
// an empty text.
std::string juntaComE(const std::vector<std::string>& itens) {
    std::string s;
    for (std::size_t i = 0; i < itens.size(); ++i) {
        // The first item gets nothing before it, which is why i > 0 is tested first: in a list of
        // one, the first item is also the last and would otherwise start with " e ".
        if (i > 0) s += i + 1 == itens.size() ? " e " : ", ";
        s += itens[i];
    }
    return s;
}

// A4 on its side, in millimetres. The instalments table needs it: its last column ends at 277,
// beyond the 210 of an upright page.
pdf::PageSetup paisagem() {
    pdf::PageSetup p;
    p.width = 297;
    p.height = 210;
    p.footer = 5;
    return p;
}

// One table column, read by both the heading and the value rows so that they line up. `titulo` is
// only a pointer, so the text must outlive the column; the lists here use literals.
struct Coluna {
    double left, width;
    const char* titulo;
    Align align;
};

// Places one table row, moving to a new page and repeating the headings there when the row does
// not fit. The room is checked before placing, because the headings have to go above the row. The
// caller places the headings for the first page itself.
void linha(pdf::Document& doc, const Band& b, const Band& titulos) {
    if (doc.room() < b.height) {
        doc.newPage();
        doc.place(titulos);
    }
    doc.place(b);
}

// Built once per table and kept, since linha needs the same band again on every page the table
// continues on.
Band titulosDe(const std::vector<Coluna>& colunas) {
    Band b;
    b.height = 6;
    for (const Coluna& c : colunas) b.texts.push_back(pdf::box(c.left, 0.5, c.width, 5, c.titulo, {kArial, 9, true}, c.align));
    return b;
}

// Values go to columns by position, so their order must follow the column list. The shorter of the
// two lists decides where the row ends, and an empty string leaves its cell blank, which is how
// the total rows reach the columns further right.
Band linhaDe(const std::vector<Coluna>& colunas, const std::vector<std::string>& valores, bool negrito = false) {
    Band b;
    b.height = 5;
    for (std::size_t i = 0; i < colunas.size() && i < valores.size(); ++i) {
        pdf::TextBox t = pdf::box(colunas[i].left, 0, colunas[i].width, 4.5, valores[i], {kArial, 9, negrito},
                                  colunas[i].align);
        // Rows have a fixed height, which linha compares with the room left on the page, so a long
        // client name must not wrap onto a second line.
        t.singleLine = true;
        b.texts.push_back(t);
    }
    return b;
}

// Two lines in one band: the centred title takes 0 to 7 and the smaller right-hand text 8 to 13 of
// the 14 units of height.
Band titulo(const std::string& texto, const std::string& direita, double largura) {
    Band b;
    b.height = 14;
    b.texts = {pdf::box(0, 0, largura, 7, texto, {kArial, 14, true}, Align::Center),
               pdf::box(0, 8, largura, 5, direita, {kArial, 9}, Align::Right)};
    return b;
}

// A full-width line of text. The box is one unit shorter than the band, which leaves a small gap
// before the next one, and the band is marked to grow because texts such as the filter description
// have no fixed length.
Band simples(const std::string& texto, double largura, pdf::Font fonte = {kArial, 10}, double altura = 6) {
    Band b;
    b.height = altura;
    b.grow = true;
    b.texts = {pdf::box(0, 0, largura, altura - 1, texto, fonte)};
    return b;
}

}  // namespace

// ---- The receipt ----

Recibo lerRecibo(db::Pool& pool, std::int32_t recibo) {
    // A receipt can cover several payment rows: the data they share is taken once, while the
    // amounts are added up and the instalment numbers collected. When no row is found, only
    // `numero` has been set.
    Recibo r;
    r.numero = recibo;
    db::Dataset q(pool.shared_from_this(), "qrecibo");
    // The left joins keep a payment even when its instalment, user, client or package is not
    // there. `total_parcelas` is the highest instalment number of the contract, not a count, so
    // the down payment, numbered 0, does not raise it: numbers 0 to 6 give 6.
    q.setSql("select g.codigo, g.contrato, g.data, g.valor, g.multa, g.juros, g.multa_dispensada, g.juros_dispensado, "
             "g.desconto, g.forma, g.observacao, g.estorno, g.motivo, p.numero, u.login, c.status, cl.nome, cl.cpf, pc.pacote, "
             "(select max(x.numero) from parcela x where x.contrato = g.contrato) as total_parcelas "
             "from pagamento g left join parcela p on p.codigo = g.parcela left join usuario u on u.codigo = g.usuario "
             "left join contrato c on c.codigo = g.contrato left join cliente cl on cl.codigo = c.cliente left join "
             "pacote pc on pc.codigo = c.pacote where g.recibo = :recibo order by g.codigo");
    q.paramByName("recibo").setInteger(recibo);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        // A reversal row only marks the receipt and supplies the date and reason. It is skipped
        // before the sums, so the receipt goes on showing the amounts that were paid. With several
        // reversals, the one with the highest `codigo` is kept.
        if (!q.fieldByName("estorno").isNull()) {
            r.estornado = true;
            r.dataEstorno = q.fieldByName("data").asDate();
            r.motivoEstorno = texto(q, "motivo");
            continue;
        }
        // `existe` doubles as the first-row flag: the shared data comes from the first payment row
        // that is not a reversal. A receipt made only of reversal rows never sets it.
        if (!r.existe) {
            r.existe = true;
            r.contrato = q.fieldByName("contrato").asInteger();
            r.data = q.fieldByName("data").asDate();
            r.forma = texto(q, "forma");
            r.usuario = texto(q, "login");
            r.observacao = texto(q, "observacao");
            r.cancelado = texto(q, "status") == "C";
            r.cliente = texto(q, "nome");
            r.cpf = texto(q, "cpf");
            r.pacote = texto(q, "pacote");
            r.totalParcelas = q.fieldByName("total_parcelas").asInteger();
        }
        r.principal += cents(q, "valor");
        r.multa += cents(q, "multa");
        r.juros += cents(q, "juros");
        // Waived fine and interest are merged because the receipt prints them as one figure,
        // whereas the charged ones are kept apart for the breakdown.
        r.dispensado += cents(q, "multa_dispensada") + cents(q, "juros_dispensado");
        r.desconto += cents(q, "desconto");
        // The number is NULL when the payment has no matching instalment; it then adds to the
        // amounts but names nothing. Number 0 is the down payment, which the text words
        // differently from a numbered instalment.
        if (!q.fieldByName("numero").isNull()) {
            const int n = q.fieldByName("numero").asInteger();
            if (n == 0) r.entrada = true;
            else r.parcelas.push_back(n);
        }
    }
    // The rows arrive in the order of the payments' codes, which need not be that of the
    // instalment numbers.
    std::sort(r.parcelas.begin(), r.parcelas.end());
    return r;
}

// Builds the receipt's main sentence. With the down payment and instalments 1 and 2 of 6, `partes`
// holds "à entrada" and "às parcelas 1/6 e 2/6", which join into "à entrada e às parcelas 1/6 e
// 2/6". With neither, the sentence falls back to "ao pagamento".
std::string textoRecibo(const Recibo& r) {
    std::vector<std::string> partes;
    if (r.entrada) partes.push_back("à entrada");
    std::vector<std::string> numeros;
    for (int n : r.parcelas) numeros.push_back(std::to_string(n) + "/" + std::to_string(r.totalParcelas));
    // Singular and plural need different wording, and an empty list must add no part at all, or
    // the fallback in the sentence below would not be reached.
    if (numeros.size() == 1) partes.push_back("à parcela " + numeros[0]);
    else if (numeros.size() > 1) partes.push_back("às parcelas " + juntaComE(numeros));
    std::string s = "Recebemos de " + r.cliente + " a importância de " + valorPorExtenso(r.total()) + ", referente " +
                    (partes.empty() ? std::string("ao pagamento") : juntaComE(partes)) + " do contrato " +
                    std::to_string(r.contrato) + " — pacote " + r.pacote + ".";
    return s;
}

// Places the blocks from top to bottom, so the order of the calls is the order on paper.
// Paragraphs on charges, waivers, discount, remarks, cancellation and reversal are added only when
// they apply. The stamp has to come before finish, which closes the work on the document.
void gerarRecibo(const Recibo& r, const config::Agency& a, const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::PageSetup page;
    page.left = page.right = 20;
    page.top = 20;
    pdf::Document doc(arquivo, page, info);
    const double w = doc.width();
    {
        Band b;
        b.height = 22;
        b.texts = {pdf::box(0, 0, w, 6, a.legalName, {kArial, 12, true}, Align::Center),
                   pdf::box(0, 7, w, 5, "CNPJ " + a.cnpj, {kArial, 9}, Align::Center),
                   pdf::box(0, 12, w, 5, a.address, {kArial, 9}, Align::Center)};
        doc.place(b);
    }
    {
        Band b;
        b.height = 16;
        b.texts = {pdf::box(0, 2, w / 2, 8, "RECIBO Nº " + std::to_string(r.numero), {kArial, 16, true}),
                   pdf::box(w / 2, 2, w / 2, 8, reais(r.total()), {kArial, 16, true}, Align::Right)};
        doc.place(b);
    }
    doc.place(simples("Cliente: " + r.cliente, w));
    doc.place(simples("CPF: " + (r.cpf.empty() ? std::string("—") : r.cpf), w));
    doc.skip(4);
    std::vector<pdf::Paragraph> corpo;
    corpo.push_back({{Span{textoRecibo(r)}}, 10, 1.4});
    if (r.multa + r.juros > 0)
        corpo.push_back({{Span{"Valor composto de " + reais(r.principal) + " de principal, " + reais(r.multa) +
                               " de multa e " + reais(r.juros) + " de juros por atraso."}},
                         10, 1.4});
    if (r.dispensado > 0)
        corpo.push_back({{Span{"Multa e juros de " + reais(r.dispensado) + " dispensados."}}, 10, 1.4});
    if (r.desconto > 0)
        corpo.push_back({{Span{"Desconto de " + reais(r.desconto) + " concedido sobre o principal."}}, 10, 1.4});
    corpo.push_back({{Span{"Forma de pagamento: ", true}, Span{r.forma}}, 0, 1.4});
    if (!r.observacao.empty()) corpo.push_back({{Span{"Observação: ", true}, Span{r.observacao}}, 0, 1.4});
    if (r.cancelado) corpo.push_back({{Span{"Contrato cancelado.", true, false, kAlerta}}, 0, 1.4});
    if (r.estornado)
        corpo.push_back({{Span{"Recebimento estornado em " + r.dataEstorno.text() + ": " + r.motivoEstorno, true, false,
                               kAlerta}},
                         0, 1.4});
    doc.flow(corpo, {kArial, 11}, Align::Justify, 0, w);
    doc.skip(8);
    // Only the month is needed, for its name. The place-and-date line uses the date of the
    // payment, not that of printing, so a receipt printed again later carries the same date.
    int y = 0, m = 0, d = 0;
    r.data.split(y, m, d);
    doc.place(simples(linhaLocalData(a.city, a.state, r.data, db::monthName(m)), w, {kArial, 11}, 8));
    doc.skip(20);
    {
        Band b;
        b.height = 12;
        // The signature line is the top edge of the name's own box, which starts at a quarter of
        // the width and spans half of it, so line and name stay centred together.
        pdf::TextBox t = pdf::box(w / 4, 0, w / 2, 10, a.signatureName, {kArial, 10}, Align::Center);
        t.topLine = true;
        b.texts = {t};
        doc.place(b);
    }
    if (!r.usuario.empty()) doc.place(simples("Recebido por " + r.usuario, w, {kArial, 8}, 5));
    // Only one stamp is printed, and cancellation wins over reversal. The paragraphs above are
    // independent of each other, so a receipt that is both still states both.
    if (r.cancelado) doc.stamp("CANCELADO");
    else if (r.estornado) doc.stamp("ESTORNADO");
    doc.finish();
}

// ---- Open instalments ----

std::string LinhaReceber::parcela() const {
    // Gives the same label as the query's `parcela` column: instalment 3 of 12 is "3/12", and
    // number 0 is "Entrada" whatever the total.
    return numero == 0 ? "Entrada" : std::to_string(numero) + "/" + std::to_string(totalParcelas);
}

// The balance still unpaid over all the lines, due or not, without fine or interest.
std::int64_t ContasReceber::totalAberto() const {
    std::int64_t s = 0;
    for (const LinhaReceber& l : linhas) s += l.aberto;
    return s;
}

// Covers what is due up to today and includes fine and interest, so it can exceed the open balance
// of the same lines.
std::int64_t ContasReceber::totalDevido() const {
    std::int64_t s = 0;
    for (const LinhaReceber& l : linhas) s += l.devido;
    return s;
}

// The lines falling due after today, at their plain open balance.
std::int64_t ContasReceber::totalAVencer() const {
    std::int64_t s = 0;
    for (const LinhaReceber& l : linhas) s += l.avencer;
    return s;
}

// Counts the open balance of lines at least one day late. An instalment due today has `dias` 0, so
// it is part of totalDevido but not of this total.
std::int64_t ContasReceber::totalVencido() const {
    std::int64_t s = 0;
    for (const LinhaReceber& l : linhas) s += l.dias > 0 ? l.aberto : 0;
    return s;
}

// The names must match the column aliases of the select in lerContasReceber. `devido` and
// `avencer` are declared like the rest, although their values are worked out after the query has
// been read.
void camposContasReceber(db::Dataset& q) {
    q.addKey("codigo");
    q.addInteger("contrato");
    q.addInteger("numero");
    q.addDate("vencimento");
    q.addDecimal("aberto", 2);
    q.addText("cliente", 250);
    q.addText("telefone", 20);
    q.addText("pacote", 250);
    q.addDecimal("correcao", 3);
    q.addDecimal("juros", 3);
    q.addDate("hoje");
    q.addText("parcela", 12);
    q.addInteger("dias");
    q.addDecimal("devido", 2);
    q.addDecimal("avencer", 2);
    q.setReadOnly(true);
}

// Runs the query on the caller's dataset and leaves it open on its first row, while the returned
// struct holds the same rows for printing.
ContasReceber lerContasReceber(db::Dataset& q, const FiltroReceber& filtro) {
    ContasReceber out;
    out.filtro = filtro;
    // The dataset may still be open from an earlier filter, and its fields and SQL are set up
    // again before it reopens.
    q.close();
    // Finding `devido` means an earlier call has already declared the fields; declaring them once
    // is enough for every later filter.
    if (!q.findField("devido")) camposContasReceber(q);
    // The open instalments of the range, and the overdue ones before it when asked, overdue first;
    // the instalments' index leads, as the contracts would be read whole otherwise. Texts are
    // parts of names, bound.
    std::string sql =
        "select straight_join p.codigo, c.codigo as contrato, p.numero, p.vencimento, p.valor - p.recebido as aberto, "
        "cl.nome as cliente, coalesce(nullif(cl.celular, ''), cl.telefone) as telefone, pc.pacote, pc.correcao, "
        "pc.juros, current_date as hoje, if(p.numero = 0, 'Entrada', concat(p.numero, '/', (select max(x.numero) from "
        "parcela x where x.contrato = p.contrato))) as parcela, greatest(0, datediff(current_date, p.vencimento)) as "
        "dias, 0.00 as devido, 0.00 as avencer "
        "from parcela p force index (parcela_aberta) join contrato c on c.codigo = p.contrato left join cliente cl on "
        "cl.codigo = c.cliente "
        "left join pacote pc on pc.codigo = c.pacote where p.aberta = 1 and c.status <> \"C\" and ";
    // One range of the open instalments' index, read from the oldest: the period, and before it
    // only what is overdue.
    sql += filtro.vencidas ? "p.vencimento <= :ate and (p.vencimento >= :de or p.vencimento < current_date) "
                           : "p.vencimento between :de and :ate ";
    if (!filtro.pacote.empty()) sql += "and pc.pacote like :pacote ";
    if (!filtro.cliente.empty()) sql += "and cl.nome like :cliente ";
    // The overdue ones are the earliest due: the index's own order puts them first, with no sort.
    sql += "order by p.vencimento, p.contrato, p.numero";
    q.setSql(sql);
    q.paramByName("de").setDate(filtro.de);
    q.paramByName("ate").setDate(filtro.ate);
    // Bound only when the matching clause was added above, since otherwise the SQL has no such
    // parameter.
    if (!filtro.pacote.empty()) q.paramByName("pacote").setString(db::likeContains(filtro.pacote));
    if (!filtro.cliente.empty()) q.paramByName("cliente").setString(db::likeContains(filtro.cliente));
    q.open();
    out.linhas.reserve(q.recordCount());
    // Moves in step with the dataset's rows, because setComputedValue below is told which row to
    // fill by this index.
    std::size_t i = 0;
    for (q.first(); !q.eof(); q.next(), ++i) {
        LinhaReceber l;
        l.contrato = q.fieldByName("contrato").asInteger();
        l.numero = q.fieldByName("numero").asInteger();
        const std::string rotulo = texto(q, "parcela");
        // The total has no column of its own and is read back from the label: "3/12" gives 12.
        // "Entrada" has no slash and gives 0, which parcela() never prints for number 0.
        const auto barra = rotulo.find('/');
        l.totalParcelas = barra == std::string::npos ? 0 : std::atoi(rotulo.c_str() + barra + 1);
        l.vencimento = q.fieldByName("vencimento").asDate();
        // The date comes from the database, as `dias` does, so the printed day and the days late
        // follow the same clock. It is the same in every row, hence read once.
        if (i == 0) out.hoje = q.fieldByName("hoje").asDate();
        l.dias = q.fieldByName("dias").asInteger();
        l.cliente = texto(q, "cliente");
        l.telefone = texto(q, "telefone");
        l.pacote = texto(q, "pacote");
        l.aberto = cents(q, "aberto");
        // The package is left-joined, so its rates may be NULL; they then count as zero. The
        // fine's rate is the column `correcao`.
        const db::Decimal multa = q.fieldByName("correcao").isNull() ? db::Decimal{} : q.fieldByName("correcao").asDecimal();
        const db::Decimal juros = q.fieldByName("juros").isNull() ? db::Decimal{} : q.fieldByName("juros").asDecimal();
        // Due up to today, with fine and interest; what falls due later is "A vencer". Only the
        // amounts are the program's: the fine and interest are computed in one place.
        if (l.vencimento <= q.fieldByName("hoje").asDate()) l.devido = l.aberto + fin::encargos(l.aberto, multa, juros, l.dias).total();
        else l.avencer = l.aberto;
        // The query selects 0.00 for both columns only to give them a place in the result. The
        // loop assigns just one of the two amounts for each row, depending on whether the due date
        // has passed today.
        q.setComputedValue(i, "devido", db::Datum::decimal(fin::decimal(l.devido)));
        q.setComputedValue(i, "avencer", db::Datum::decimal(fin::decimal(l.avencer)));
        out.linhas.push_back(std::move(l));
    }
    // The loop ended past the last row; this returns the dataset to the start for whoever shows
    // it.
    q.first();
    return out;
}

// Prints from the struct alone. The filter is written out under the title, so that the paper
// itself tells which instalments were selected.
void gerarContasReceber(const ContasReceber& c, const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::Document doc(arquivo, paisagem(), info);
    const double w = doc.width();
    doc.place(titulo("CONTAS A RECEBER", "Emitida em " + c.hoje.text(), w));
    std::string filtro = "Vencimento de " + c.filtro.de.text() + " a " + c.filtro.ate.text();
    if (c.filtro.vencidas) filtro += ", e todas as vencidas";
    if (!c.filtro.pacote.empty()) filtro += "; pacote: " + c.filtro.pacote;
    if (!c.filtro.cliente.empty()) filtro += "; cliente: " + c.filtro.cliente;
    doc.place(simples(filtro, w, {kArial, 9}));
    // The cells of each row below must follow this order. The gaps of one or two units keep a
    // right-aligned number from touching the left-aligned text after it.
    const std::vector<Coluna> colunas = {
        {0, 22, "Vencimento", Align::Left},     {23, 18, "Atraso", Align::Right},
        {43, 18, "Contrato", Align::Right},     {63, 18, "Parcela", Align::Left},
        {82, 70, "Cliente", Align::Left},       {153, 32, "Telefone", Align::Left},
        {186, 22, "Pacote", Align::Left},       {209, 22, "Em aberto", Align::Right},
        {232, 22, "Devido hoje", Align::Right}, {255, 22, "A vencer", Align::Right},
    };
    const Band titulos = titulosDe(colunas);
    doc.place(titulos);
    // Zero amounts are left blank, so a line shows a figure under "Devido hoje" or "A vencer"
    // according to its due date. The delay is likewise blank unless the instalment is overdue.
    for (const LinhaReceber& l : c.linhas)
        linha(doc,
              linhaDe(colunas, {l.vencimento.text(), l.dias > 0 ? std::to_string(l.dias) + (l.dias == 1 ? " dia" : " dias") : "",
                                std::to_string(l.contrato), l.parcela(), l.cliente, l.telefone, l.pacote,
                                fin::texto(l.aberto), l.devido ? fin::texto(l.devido) : "",
                                l.avencer ? fin::texto(l.avencer) : ""}),
              titulos);
    doc.skip(3);
    doc.place(simples(std::to_string(c.linhas.size()) + (c.linhas.size() == 1 ? " parcela" : " parcelas") +
                          ". Em aberto: " + reais(c.totalAberto()) + ". Vencido: " + reais(c.totalVencido()) +
                          ". Devido hoje, com multa e juros: " + reais(c.totalDevido()) + ". A vencer: " +
                          reais(c.totalAVencer()) + ".",
                      w, {kArial, 10, true}));
    doc.finish();
}

// ---- The day's cash ----

std::int64_t Caixa::total() const {
    // Refunds carry a negative value, so this is the day's net: a receipt of 500,00 and a refund
    // of 200,00 give 300,00.
    std::int64_t s = 0;
    for (const LinhaCaixa& l : linhas) s += l.valor;
    return s;
}

// Gathers the day's payments and the refunds paid out on cancelled contracts into one list,
// already in the order gerarCaixa needs.
Caixa lerCaixa(db::Pool& pool, db::Date dia) {
    Caixa c;
    c.dia = dia;
    db::Dataset q(pool.shared_from_this(), "qcaixa");
    // Grouping makes one line of a receipt: three instalments of 100,00 become 300,00, at the
    // earliest hour. A reversal stays a line of its own, as being one is part of the grouping.
    // Payments in the form kFormaCredito are left out. Refunds join with receipt 0 and a negative
    // amount. Ordering by login and then form is essential, because the printing starts a new
    // block whenever either changes.
    q.setSql("select g.recibo, g.contrato, coalesce(u.login, '') as login, g.forma, cl.nome, g.estorno is not null as "
             "estorno, sum(g.valor + g.multa + g.juros) as total, date_format(min(g.momento), '%H:%i') as hora, "
             "date_format(now(), '%d/%m/%Y %H:%i') as emissao, 0 as reembolso from pagamento g left join usuario u on "
             "u.codigo = g.usuario left join contrato c on c.codigo = g.contrato left join cliente cl on cl.codigo = "
             "c.cliente where g.data = :dia and g.forma <> :credito group by g.recibo, g.estorno is not null, "
             "g.contrato, u.login, g.forma, cl.nome "
             "union all select 0, x.contrato, coalesce(u.login, ''), x.forma, cl.nome, 0, -x.reembolso, "
             "date_format(x.momento, '%H:%i'), date_format(now(), '%d/%m/%Y %H:%i'), 1 from cancelamento x left join "
             "usuario u on u.codigo = x.usuario left join contrato c on c.codigo = x.contrato left join cliente cl on "
             "cl.codigo = c.cliente where x.data_reembolso = :dia and x.reembolso > 0 "
             "order by login, forma, reembolso, recibo, estorno, contrato");
    q.paramByName("dia").setDate(dia);
    q.paramByName("credito").setString(fin::kFormaCredito);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        LinhaCaixa l;
        l.recibo = q.fieldByName("recibo").asInteger();
        l.contrato = q.fieldByName("contrato").asInteger();
        l.usuario = texto(q, "login");
        l.forma = texto(q, "forma");
        l.cliente = texto(q, "nome");
        l.estorno = q.fieldByName("estorno").asInteger() != 0;
        l.reembolso = q.fieldByName("reembolso").asInteger() != 0;
        l.valor = cents(q, "total");
        l.hora = texto(q, "hora");
        // Every row carries the same time of issue, so overwriting it is harmless. On a day
        // without rows it stays empty, and the title then leaves the issue line out.
        c.emissao = texto(q, "emissao");
        c.linhas.push_back(std::move(l));
    }
    return c;
}

// Prints blocks by user and, within them, by form of payment, each with its total, then the day's
// totals. It relies on the lines being sorted by user and form; unsorted lines would split one
// user or form into several blocks.
void gerarCaixa(const Caixa& c, const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::Document doc(arquivo, pdf::PageSetup{}, info);
    const double w = doc.width();
    doc.place(titulo("CAIXA DO DIA " + c.dia.text(), c.emissao.empty() ? "" : "Emitido em " + c.emissao, w));
    const std::vector<Coluna> colunas = {
        {0, 16, "Hora", Align::Left},      {17, 18, "Recibo", Align::Right},  {37, 18, "Contrato", Align::Right},
        {58, 80, "Cliente", Align::Left},  {140, 22, "", Align::Left},        {163, 27, "Valor", Align::Right},
    };
    const Band titulos = titulosDe(colunas);
    // Adds each form up across all users. Being a map, it also fixes the order of the closing
    // list, sorted by the form's name.
    std::map<std::string, std::int64_t> porForma;
    std::size_t i = 0;
    if (c.linhas.empty()) doc.place(simples("Nenhum recebimento nem reembolso neste dia.", w));
    // All three loops share `i`, and only the innermost advances it. Each outer pass takes its
    // user and form from the current line, so the innermost loop handles at least one line and the
    // whole always moves on.
    while (i < c.linhas.size()) {
        const std::string usuario = c.linhas[i].usuario;
        std::int64_t totalUsuario = 0;
        doc.place(simples("Usuário: " + (usuario.empty() ? std::string("—") : usuario), w, {kArial, 11, true}, 7), 12);
        while (i < c.linhas.size() && c.linhas[i].usuario == usuario) {
            const std::string forma = c.linhas[i].forma;
            std::int64_t totalForma = 0;
            doc.place(simples(forma, w, {kArial, 10, true}), 6);
            doc.place(titulos);
            // The user is tested again here because neighbouring users may share a form: without
            // it, the first user's last cash lines and the next user's first ones would run into a
            // single block.
            for (; i < c.linhas.size() && c.linhas[i].usuario == usuario && c.linhas[i].forma == forma; ++i) {
                const LinhaCaixa& l = c.linhas[i];
                // A refund has no receipt, so a dash replaces the 0 the query gives it.
                linha(doc,
                      linhaDe(colunas, {l.hora, l.reembolso ? std::string("—") : std::to_string(l.recibo),
                                        std::to_string(l.contrato), l.cliente,
                                        l.reembolso ? "reembolso" : l.estorno ? "estorno" : "", fin::texto(l.valor)}),
                      titulos);
                totalForma += l.valor;
            }
            // Total rows also go through linha, so a total pushed onto a new page still stands
            // under the column headings.
            linha(doc, linhaDe(colunas, {"", "", "", "Total " + forma, "", fin::texto(totalForma)}, true), titulos);
            // If one user's total for a form is 300,00 and another's is 100,00, the closing list
            // shows 400,00 for that form.
            porForma[forma] += totalForma;
            totalUsuario += totalForma;
        }
        linha(doc, linhaDe(colunas, {"", "", "", "Total de " + (usuario.empty() ? std::string("—") : usuario), "",
                                     fin::texto(totalUsuario)},
                           true),
              titulos);
        doc.skip(3);
    }
    doc.skip(3);
    doc.place(simples("Totais por forma de pagamento", w, {kArial, 11, true}, 7), 12);
    // These rows borrow the table's columns but have no headings above them, so they are placed
    // directly rather than through linha, which would print the headings on a new page.
    for (const auto& [forma, total] : porForma)
        doc.place(linhaDe(colunas, {"", "", "", forma, "", fin::texto(total)}));
    // Summed afresh from the lines. It equals the sum of the forms listed above, since each line
    // belongs to exactly one form.
    doc.place(linhaDe(colunas, {"", "", "", "TOTAL DO DIA", "", fin::texto(c.total())}, true));
    doc.finish();
}

}  // namespace reports
