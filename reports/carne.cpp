/*
 * Prints a payment booklet in two steps: lerCarne collects the contract and its open instalments
 * with their PIX data, and gerarCarne draws them without touching the database. Refusals happen in
 * the first step, before a document is begun. The second step places one heading band and then one
 * band of equal height for each instalment.
 */
#include "reports/carne.h"

#include "db/pool.h"
#include "reports/campos.h"
#include "reports/qr.h"
#include "reports/textos.h"
#include "server/user_error.h"
#include "session/financeiro.h"

namespace reports {
namespace {

namespace fin = session::financeiro;
using pdf::Align;
using pdf::Band;
using pdf::Span;

std::string emReais(fin::Centavos c) { return "R$ " + fin::texto(c); }

}  // namespace

Carne lerCarne(db::Pool& pool, std::int32_t contrato) {
    // The checks go from general to particular: a missing contract is refused before its status is
    // looked at, and a cancelled one before the PIX of its instalments is made.
    const fin::Contrato c = fin::lerContrato(pool, contrato);
    if (!c.existe) throw server::UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
    if (c.status == "C") throw server::UserError("Atenção! O contrato está cancelado: não se emite carnê para ele.");
    Carne out;
    out.contrato = contrato;
    out.cliente = c.cliente;
    out.cpf = c.cpf;
    out.pacote = c.pacote;
    out.multaPct = c.multaPct;
    out.jurosPct = c.jurosPct;
    out.parcelas = session::pix::doContrato(pool, contrato);
    if (out.parcelas.empty())
        throw server::UserError("Atenção! O contrato não tem parcelas em aberto: gere as parcelas antes do carnê.");
    return out;
}

void gerarCarne(const Carne& c, const config::Agency& a, const std::shared_ptr<const pdf::Picture>& logo,
                const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::PageSetup page;
    page.left = page.right = 12;
    page.top = page.bottom = 10;
    pdf::Document doc(arquivo, page, info);
    const double w = doc.width();
    {
        Band b;
        b.height = 26;
        b.pictures.push_back({0, 0, 45, 25, logo});
        b.texts = {pdf::box(48, 1, w - 48, 6, a.legalName, {kArial, 12, true}),
                   pdf::box(48, 8, w - 48, 5, "CNPJ " + a.cnpj, {kArial, 9}),
                   pdf::box(48, 13, w - 48, 5, a.address, {kArial, 9}),
                   pdf::box(48, 19, w - 48, 6, "CARNÊ DE PAGAMENTO — CONTRATO " + std::to_string(c.contrato),
                            {kArial, 10, true})};
        doc.place(b);
    }
    // Built once, outside the loop, because the rates belong to the contract and not to the
    // instalment.
    const std::string encargos = "Após o vencimento: multa de " + textoTaxa(c.multaPct) + "% e juros de " +
                                 textoTaxa(c.jurosPct) + "% ao mês, por dia de atraso.";
    // Height of a block and side of its QR, in millimetres. With a width of 186, the text column
    // runs from 2 to 136 (186 - 44 - 8 = 134 wide) and the QR starts at 140, leaving 4 between
    // them. The lowest text, the PIX code, ends at 42 + 18 = 60, inside the 62.
    constexpr double kAltura = 62, kQr = 44;
    for (const session::pix::PixParcela& p : c.parcelas) {
        Band b;
        b.height = kAltura;
        const double tx = 2, tw = w - kQr - 8;
        // An empty box as wide as the page: only its top line counts, and it separates this block
        // from the one above.
        pdf::TextBox moldura = pdf::box(0, 0, w, 1, "", {kArial, 8});
        moldura.topLine = true;
        b.texts.push_back(moldura);
        b.texts.push_back(pdf::box(tx, 3, tw, 5, "Contrato " + std::to_string(c.contrato) + " — " + c.pacote,
                                   {kArial, 10, true}));
        b.texts.push_back(pdf::box(tx, 8.5, tw, 5,
                                   "Cliente: " + c.cliente + (c.cpf.empty() ? "" : " (CPF " + c.cpf + ")"), {kArial, 9}));
        b.texts.push_back(pdf::box(tx, 14, tw, 6, "Parcela " + p.parcela, {kArial, 12, true}));
        b.texts.push_back(pdf::box(tx, 20.5, tw, 5, "Vencimento: " + p.vencimento.text(), {kArial, 10}));
        // A late instalment names the day its amount was worked out for, since fine and interest
        // depend on it; one due today or later shows the amount alone.
        const std::string valor = p.diasAtraso > 0 ? "Valor em " + p.dia.text() + ", com multa e juros: " + emReais(p.valor)
                                                   : "Valor: " + emReais(p.valor);
        b.texts.push_back(pdf::box(tx, 26, tw, 6, valor, {kArial, 11, true}));
        b.texts.push_back(pdf::box(tx, 32, tw, 5, encargos, {kArial, 8}));
        b.texts.push_back(pdf::box(tx, 38, tw, 5, "PIX copia e cola:", {kArial, 8, true}));
        b.texts.push_back(pdf::box(tx, 42, tw, 18, p.codigo, {"Liberation Mono", 7}));
        b.grids.push_back(gradeDoQr(session::pix::qr(p.codigo), w - kQr - 2, 3, kQr));
        b.texts.push_back(pdf::box(w - kQr - 2, 3 + kQr + 1, kQr, 5, "Pague com o app do seu banco", {kArial, 7},
                                   Align::Center));
        doc.place(b);
    }
    doc.finish();
}

}  // namespace reports
