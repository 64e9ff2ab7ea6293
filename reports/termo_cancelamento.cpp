/*
 * Turns the record of a cancelled contract into a printed term for both sides to sign. linhasTermo
 * builds the wording alone, one string per sentence, and gerarTermoCancelamento sets those strings
 * as justified paragraphs between the agency's heading and the signature lines. Wording and layout
 * can therefore change apart from each other. The calls on the PDF document follow the order on
 * paper, and finish comes last.
 */
#include "reports/termo_cancelamento.h"

#include "reports/campos.h"
#include "reports/extenso.h"
#include "reports/textos.h"
#include "session/viagem.h"

namespace reports {

namespace {

namespace fin = session::financeiro;
using pdf::Align;
using pdf::Band;
using pdf::Span;

// "R$ 100,00 (CEM REAIS)"
std::string termoPorExtenso(fin::Centavos c) {
    // Figures and words come from the same amount in cents, so they can't disagree. When Extenso
    // gives no words, the parentheses are dropped with them.
    const std::string palavras = Extenso(fin::decimal(c).toDouble());
    return "R$ " + fin::texto(c) + (palavras.empty() ? "" : " (" + palavras + ")");
}

// The box is 1 shorter than its band, which keeps a gap before whatever follows: a height of 8
// gives a box of 7.
Band linhaSimples(const std::string& texto, double largura, pdf::Font fonte, double altura) {
    Band b;
    b.height = altura;
    b.grow = true;
    b.texts = {pdf::box(0, 0, largura, altura - 1, texto, fonte)};
    return b;
}

}  // namespace

std::vector<std::string> linhasTermo(const session::cancelamento::Registro& r) {
    std::vector<std::string> out;
    std::string contrato = "Contrato nº " + std::to_string(r.contrato);
    // A serial of 0 is the zero date, which stands for no date; the clause is then left out and
    // the sentence still closes with its full stop.
    if (r.dataContrato.serial > 0) contrato += ", de " + r.dataContrato.text();
    contrato += " — pacote " + r.pacote;
    if (r.saida) contrato += ", saída em " + session::viagem::texto(r.saida);
    out.push_back(contrato + ".");
    out.push_back("Contratante: " + r.cliente + (r.cpf.empty() ? "" : ", CPF " + r.cpf) + ".");
    out.push_back("Cancelado em " + r.data.text() + ". " + r.regra);
    out.push_back("Valor do contrato: " + termoPorExtenso(r.valor) + ".");
    out.push_back("Valores recebidos (principal): " + termoPorExtenso(r.recebido) + ".");
    if (r.encargos > 0)
        out.push_back("Multa e juros por atraso pagos, que não se devolvem: " + termoPorExtenso(r.encargos) + ".");
    // The rule's penalty and the amount retained are separate fields, and both are printed even
    // when equal or zero, so a difference between them shows.
    out.push_back("Multa de cancelamento pela regra (" + session::cancelamento::percentualTexto(r.percentual) +
                  " do valor do contrato): " + termoPorExtenso(r.multaRegra) + ".");
    out.push_back("Multa de cancelamento retida: " + termoPorExtenso(r.multa) + ".");
    // Exactly one outcome is printed, a refund taking precedence over a credit, so the term says
    // how the money was settled even when nothing is due.
    if (r.reembolso > 0)
        out.push_back("Reembolso ao contratante: " + termoPorExtenso(r.reembolso) + ", em " + r.forma + ", em " +
                      r.dataReembolso.text() + ".");
    else if (r.credito > 0)
        out.push_back("Crédito do contratante para outra viagem: " + termoPorExtenso(r.credito) +
                      ", a usar como pagamento em um próximo contrato.");
    else
        out.push_back("Nada a reembolsar.");
    if (r.emAberto > 0) out.push_back("Parcelas em aberto canceladas, que não são mais devidas: " + termoPorExtenso(r.emAberto) + ".");
    if (!r.motivo.empty()) out.push_back("Motivo: " + r.motivo + ".");
    if (!r.autorizadoPor.empty()) out.push_back("Autorizado pelo supervisor " + r.autorizadoPor + ".");
    return out;
}

void gerarTermoCancelamento(const session::cancelamento::Registro& r, const config::Agency& a,
                            const std::filesystem::path& arquivo, const pdf::Info& info) {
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
        b.height = 14;
        b.texts = {pdf::box(0, 2, w, 8, "TERMO DE CANCELAMENTO", {kArial, 16, true}, Align::Center)};
        doc.place(b);
    }
    std::vector<pdf::Paragraph> corpo;
    for (const std::string& l : linhasTermo(r)) corpo.push_back({{Span{l}}, 0, 1.4});
    corpo.push_back({{Span{"Com o acerto acima, as partes dão o contrato por cancelado, e o contratante declara receber "
                           "esta via."}},
                     0, 1.4});
    doc.flow(corpo, {kArial, 11}, Align::Justify, 0, w);
    doc.skip(8);
    int y = 0, m = 0, d = 0;
    // Just the month is needed here, for its name; linhaLocalData takes day and year from the date
    // itself.
    r.data.split(y, m, d);
    doc.place(linhaSimples(linhaLocalData(a.city, a.state, r.data, db::monthName(m)), w, {kArial, 11}, 8));
    // Blank space for the handwritten signatures, which go above the top lines of the two boxes
    // below.
    doc.skip(20);
    {
        Band b;
        b.height = 12;
        // The boxes stop 5 short of the middle on either side, so the two signature lines stay 10
        // apart.
        pdf::TextBox agencia = pdf::box(0, 0, w / 2 - 5, 10, a.signatureName, {kArial, 10}, Align::Center);
        agencia.topLine = true;
        pdf::TextBox cliente = pdf::box(w / 2 + 5, 0, w / 2 - 5, 10, r.cliente, {kArial, 10}, Align::Center);
        cliente.topLine = true;
        b.texts = {agencia, cliente};
        doc.place(b);
    }
    if (!r.usuario.empty()) doc.place(linhaSimples("Cancelado por " + r.usuario + " em " + r.momento, w, {kArial, 8}, 5));
    doc.finish();
}

}  // namespace reports
