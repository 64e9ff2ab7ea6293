/*
 * Shows one document at a time in a modal viewer: it reads the document's data, writes a PDF into
 * the session's cache folder and gives the file's URL to the frame. The free functions pack their
 * argument into a Pedido for the session's single form; mostrar stores it and opens the window,
 * and UniFormShow then picks the reader and writer by kind. Data are read before the cache file is
 * created, so a failed reading leaves no file behind. Contracts take the longer path through
 * imprimeContrato, whose success flag travels back through mostrar to the opener.
 */
#include "reports/relatorio_form.h"

#include <filesystem>
#include <utility>

#include "config/settings.h"
#include "db/pool.h"
#include "reports/carne.h"
#include "reports/documento_contrato.h"
#include "reports/lista_embarque.h"
#include "reports/relacao_passageiros.h"
#include "reports/relatorio_pacote.h"
#include "reports/termo_cancelamento.h"
#include "server/user_error.h"
#include "session/cancelamento.h"
#include "reports/textos.h"
#include "session/agencia.h"
#include "session/main_module.h"

namespace reports {

using session::UniMainModule;

namespace {

// Wraps the title in double colons before titleHtml formats it: "RECIBO" goes in as " :: RECIBO
// ::".
std::string cabecalho(const std::string& titulo) {
    return titleHtml(" :: " + titulo + " ::");
}

// Writes a document into a new file of the session's cache folder and returns its URL; a file
// left half written by a failure is removed.
template <class Gerar>
std::string escreveNoCache(Gerar&& gerar) {
    // The name and URL are reserved first, and gerar receives only the path. The URL is returned
    // only after gerar has finished, so a caller never gets the address of a partial document.
    const CacheFile f = NewCacheFile("pdf");
    try {
        gerar(f.path);
    } catch (...) {
        // The error_code overload of remove does not throw on a failed deletion, so the exception
        // that reaches the caller is still the one raised by gerar.
        std::error_code ec;
        std::filesystem::remove(f.path, ec);
        throw;
    }
    return f.url;
}

}  // namespace

Tform_relatorio* form_relatorio() { return instance<Tform_relatorio>(); }

// This opening alone passes the result of mostrar on. The others drop it, because only
// imprimeContrato sets the flag behind it and for them it is always false.
bool mostrarContrato(std::int32_t c) { return form_relatorio()->mostrar({.relatorio = Relatorio::Contrato, .contrato = c}); }
void mostrarRelatorioPacote(std::int32_t p) { form_relatorio()->mostrar({.relatorio = Relatorio::Pacote, .pacote = p}); }
void mostrarListaEmbarque(std::int32_t p) { form_relatorio()->mostrar({.relatorio = Relatorio::Embarque, .pacote = p}); }
void mostrarFaltaram(std::int32_t p) { form_relatorio()->mostrar({.relatorio = Relatorio::Faltaram, .pacote = p}); }
void mostrarRecibo(std::int32_t r) { form_relatorio()->mostrar({.relatorio = Relatorio::Recibo, .recibo = r}); }
void mostrarContasReceber(const FiltroReceber& f) {
    form_relatorio()->mostrar({.relatorio = Relatorio::ContasReceber, .filtroReceber = f});
}
void mostrarCaixa(db::Date dia) { form_relatorio()->mostrar({.relatorio = Relatorio::Caixa, .diaCaixa = dia}); }
// The list is shared, not read again: the pointer moves into the request, and the form's copy
// keeps the list alive until another opening replaces the request.
void mostrarRelacaoPassageiros(std::shared_ptr<const RelacaoPassageiros> r) {
    form_relatorio()->mostrar({.relatorio = Relatorio::Relacao, .relacao = std::move(r)});
}
// This reading is made only for its refusals: lerCarne throws before the window opens, and its
// result is dropped. UniFormShow reads the booklet again when it writes the paper.
void mostrarCarne(std::int32_t c) {
    (void)lerCarne(*UniMainModule().conexao, c);
    form_relatorio()->mostrar({.relatorio = Relatorio::Carne, .contrato = c});
}

// The settlement is looked up here so that a contract without one is refused while the opener's
// screen is still in front. UniFormShow repeats the lookup to get the data.
void mostrarTermoCancelamento(std::int32_t c) {
    if (!session::cancelamento::lerRegistro(*UniMainModule().conexao, c).existe)
        throw server::UserError("Atenção! O contrato " + std::to_string(c) + " não tem acerto de cancelamento.");
    form_relatorio()->mostrar({.relatorio = Relatorio::TermoCancelamento, .contrato = c});
}

// Builds the title bar, the warning line and the frame once. The kind of document is not known
// yet, so the title starts empty and the warning hidden; UniFormShow fills both in at each
// opening.
Tform_relatorio::Tform_relatorio() {
    SetCaption("Relatório");
    SetBorderStyle(bsNone);

    const TitleBar bar = titleBar(this, "", {.closeName = "UniButton10", .closeWidth = 128});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    UniButton10 = bar.close->onClick([this] { UniButton10Click(); });
    lbaviso = make<TUniLabel>(this, "lbaviso")->align(alTop)->height(40)->margins(10, 4, 10, 0)->bold()
                  ->fontColor(rgb(170, 0, 0))->visible(false);
    frame = make<TUniURLFrame>(this, "frame")->align(alClient)->color(clWhite)->label("Documento");

    // ShowModal reaches the document through this handler, so mostrar never calls UniFormShow
    // itself.
    OnShow = [this] { UniFormShow(); };
}

bool Tform_relatorio::mostrar(const Pedido& pedido) {
    // The request must be stored before ShowModal, since UniFormShow runs during that call and
    // reads it from pedido_.
    pedido_ = pedido;
    ShowModal();
    // Reads the flag and clears it in one step, so a contract's success is reported once and
    // cannot be taken for the result of a later opening.
    return std::exchange(contratoImpresso_, false);
}

namespace {

// The viewer's heading for each kind of paper; a switch, so that a new kind cannot go untitled.
const char* titulo(Relatorio r) {
    switch (r) {
    case Relatorio::Contrato: return "Contrato";
    case Relatorio::Pacote: return "PACOTE";
    case Relatorio::Embarque: return "LISTA DE EMBARQUE";
    case Relatorio::Faltaram: return "FALTARAM";
    case Relatorio::Recibo: return "RECIBO";
    case Relatorio::ContasReceber: return "CONTAS A RECEBER";
    case Relatorio::Caixa: return "CAIXA DO DIA";
    case Relatorio::Carne: return "CARNÊ";
    case Relatorio::TermoCancelamento: return "TERMO DE CANCELAMENTO";
    case Relatorio::Relacao: return "RELAÇÃO DE PASSAGEIROS";
    }
    // Reached only by a value outside the enumerators, as each listed kind returns above.
    return "";
}

}  // namespace

// The same form serves every opening in the session, so what the last document left behind (URL,
// warning, success flag and price) is cleared before anything can return or throw. A failure
// further down then leaves an empty frame and not the previous paper.
void Tform_relatorio::UniFormShow() {
    frame->SetURL("");
    lbaviso->SetVisible(false);
    contratoImpresso_ = false;
    valorPago_.reset();
    // The viewer fills the window whatever happens below.
    SetWindowState(wsMaximized);
    if (!pedido_) return;
    const Pedido& p = *pedido_;
    UniLabel12->SetHtmlCaption(cabecalho(titulo(p.relatorio)));
    const std::shared_ptr<db::Pool>& conexao = UniMainModule().conexao;
    // The file is written in full before SetURL is called. The writers below capture locals by
    // reference, which holds because mostra runs them at once and keeps none of them.
    const auto mostra = [this](auto&& gerar) { frame->SetURL(escreveNoCache(gerar)); };
    switch (p.relatorio) {
    case Relatorio::Contrato: return imprimeContrato();
    case Relatorio::Pacote: {
        // Both queries are prepared without a package, so the parameter has to be set on each
        // before lerPacote opens them.
        FontesPacote fontes(conexao);
        for (db::Dataset* ds : {&fontes.qpacoteimpressao, &fontes.qclientepacote})
            ds->paramByName("pacote").setInteger(p.pacote);
        DocumentoPacote doc = lerPacote(fontes.qpacoteimpressao, fontes.qclientepacote);
        // Comes after lerPacote because it adds the bus sections to the finished document. With
        // fewer than two buses it adds none and the listing stays in one run.
        separaPorOnibus(doc, conexao, p.pacote);
        return mostra([&](const std::filesystem::path& arquivo) {
            gerarRelatorioPacote(doc, arquivo, {"RELATORIO DE PACOTE VIALUNA", "Relatorio gerado pelo sistema KAMBRIX"});
        });
    }
    case Relatorio::Embarque:
    case Relatorio::Faltaram: {
        // The two papers share one reading of the boarding list; only the writer and the PDF's
        // title and description differ.
        const ListaEmbarque lista = lerListaEmbarque(conexao, p.pacote);
        return mostra([&](const std::filesystem::path& arquivo) {
            if (p.relatorio == Relatorio::Faltaram)
                gerarFaltaram(lista, arquivo, {"FALTARAM VIALUNA", "Passageiros que não embarcaram, gerado pelo sistema KAMBRIX"});
            else
                gerarListaEmbarque(lista, arquivo, {"LISTA DE EMBARQUE VIALUNA", "Lista de embarque gerada pelo sistema KAMBRIX"});
        });
    }
    case Relatorio::Recibo: {
        const Recibo r = lerRecibo(*conexao, p.recibo);
        // A missing receipt ends in a message with the frame still blank, and no cache file is
        // created.
        if (!r.existe) return ShowMessage("Atenção! Recibo não encontrado.");
        const config::Agency agencia = session::agencia::paraDocumento(session::agencia::ler(*conexao));
        return mostra([&](const std::filesystem::path& arquivo) {
            gerarRecibo(r, agencia, arquivo,
                        {"RECIBO " + std::to_string(r.numero) + " VIALUNA", "Recibo gerado pelo sistema KAMBRIX"});
        });
    }
    case Relatorio::ContasReceber: {
        db::Dataset q(conexao, "qreceber");
        const ContasReceber c = lerContasReceber(q, p.filtroReceber);
        return mostra([&](const std::filesystem::path& arquivo) {
            gerarContasReceber(c, arquivo, {"CONTAS A RECEBER VIALUNA", "Contas a receber, gerado pelo sistema KAMBRIX"});
        });
    }
    case Relatorio::Carne: {
        const Carne c = lerCarne(*conexao, p.contrato);
        const session::agencia::Dados agencia = session::agencia::ler(*conexao);
        return mostra([&](const std::filesystem::path& arquivo) {
            gerarCarne(c, session::agencia::paraDocumento(agencia), logoDaAgencia(config::current(), agencia.logo),
                       arquivo, {"CARNE " + std::to_string(c.contrato) + " VIALUNA", "Carnê gerado pelo sistema KAMBRIX"});
        });
    }
    case Relatorio::TermoCancelamento: {
        const session::cancelamento::Registro r = session::cancelamento::lerRegistro(*conexao, p.contrato);
        // The opener's check was a separate, earlier reading, so the record is tested again before
        // its fields are used.
        if (!r.existe) return ShowMessage("Atenção! O contrato não tem acerto de cancelamento.");
        const config::Agency agencia = session::agencia::paraDocumento(session::agencia::ler(*conexao));
        return mostra([&](const std::filesystem::path& arquivo) {
            gerarTermoCancelamento(r, agencia, arquivo,
                                   {"TERMO DE CANCELAMENTO " + std::to_string(r.contrato) + " VIALUNA",
                                    "Termo de cancelamento gerado pelo sistema KAMBRIX"});
        });
    }
    case Relatorio::Relacao: {
        // A request of this kind without a list shows only the heading.
        if (!p.relacao) return;
        const RelacaoPassageiros& r = *p.relacao;
        return mostra([&](const std::filesystem::path& arquivo) {
            // The index counts from 0 and the text from 1: indice 0 is described as "ônibus 1".
            gerarRelacao(r, arquivo, {"RELACAO DE PASSAGEIROS VIALUNA", "Relação de passageiros do ônibus " +
                                                                             std::to_string(r.indice + 1) +
                                                                             ", gerada pelo sistema KAMBRIX"});
        });
    }
    case Relatorio::Caixa: {
        const Caixa c = lerCaixa(*conexao, p.diaCaixa);
        return mostra([&](const std::filesystem::path& arquivo) {
            gerarCaixa(c, arquivo, {"CAIXA DO DIA VIALUNA", "Caixa do dia, gerado pelo sistema KAMBRIX"});
        });
    }
    }
}

// Gathers the contract's data in steps that depend on each other: the datasets are opened for this
// contract, the stored price is kept, the named values are asked for, and the seats and status are
// added. Only then is the file written. It reads pedido_ unchecked, so it may be called only when
// there is a request, as UniFormShow ensures.
void Tform_relatorio::imprimeContrato() {
    auto& m = UniMainModule();
    const std::int32_t contrato = pedido_->contrato;
    FontesContrato fontes(m.conexao);
    // qcliente_contrato belongs to the session's main module, not to this function, and may still
    // hold another contract's rows. Closing each dataset before changing its parameter forces a
    // new reading; the shared one keeps this contract's number afterwards.
    for (db::Dataset* ds : {&fontes.qpoltronascontrato, &fontes.contratoimpressao, &m.qcliente_contrato}) {
        ds->close();
        ds->paramByName("contrato").setInteger(contrato);
    }
    DocumentoContrato doc = lerContrato(fontes.contratoimpressao, m.qcliente_contrato, fontes.qpoltronascontrato);
    // The printed contract's own row: the price on paper is the one stored with it.
    const db::Dataset& c = fontes.contratoimpressao;
    // Has to run before "valorpago" is asked for below, since frxReportGetValue builds that text
    // from valorPago_. With no row or a NULL price it stays empty, as UniFormShow left it.
    if (!c.isEmpty() && !c.fieldByName("valor").isNull()) valorPago_ = c.fieldByName("valor").asDecimal();
    // The Datum's num member carries the integer value and bytes the text, so each must match the
    // kind frxReportGetValue returns for that name.
    doc.contrato = std::to_string(frxReportGetValue("contrato").num);
    doc.valorpago = frxReportGetValue("valorpago").bytes;
    {
        // Who sits in each seat, and whether the paper is of a cancelled contract.
        db::Dataset q(m.conexao, "qaux");
        // The left joins keep the contract's row even when it has no seats, so its status is still
        // read. The passenger is matched by code and by contract, so a seat pointing to another
        // contract's passenger comes back without a name.
        q.setSql("select m.poltrona, cc.nome, c.status from contrato c left join modeloonibus_contrato m on "
                 "m.contrato = c.codigo left join cliente_contrato cc on cc.codigo = m.passageiro and cc.contrato = "
                 "c.codigo where c.codigo = :contrato");
        q.paramByName("contrato").setInteger(contrato);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            // The status belongs to the contract and repeats on each row: three seats give three
            // rows with the same value. A row lacking a seat or a name sets only this.
            doc.cancelado = q.fieldByName("status").asString() == "C";
            if (!q.fieldByName("poltrona").isNull() && !q.fieldByName("nome").isNull())
                doc.passageiroDaPoltrona[q.fieldByName("poltrona").asString()] = q.fieldByName("nome").asString();
        }
    }
    const config::Settings& settings = config::current();
    const session::agencia::Dados agencia = session::agencia::ler(*m.conexao);
    // An empty text hides the line. The warning does not stop the contract, which is written all
    // the same, and it is set before the writing so it stays visible if that fails.
    const std::string aviso = session::agencia::avisoPendencias(agencia);
    lbaviso->SetCaption(aviso);
    lbaviso->SetVisible(!aviso.empty());
    const std::string url = escreveNoCache([&](const std::filesystem::path& arquivo) {
        gerarContrato(doc, session::agencia::paraDocumento(agencia), logoDaAgencia(settings, agencia.logo), arquivo,
                      {doc.cancelado ? "CONTRATO VIALUNA - CANCELADO" : "CONTRATO VIALUNA",
                       "Contrato gerado pelo sistema KAMBRIX"});
    });
    // Set only once the file is complete. If gerarContrato throws, this is skipped and mostrar has
    // no success to report.
    contratoImpresso_ = true;
    frame->SetURL(url);
}

// Names are compared exactly, case included. Without a request the contract number is 0, and
// "valorpago" reflects the price only after imprimeContrato has stored it.
db::Datum Tform_relatorio::frxReportGetValue(const std::string& VarName) {
    if (VarName == "contrato") return db::Datum::integer(pedido_ ? pedido_->contrato : 0);
    if (VarName == "usuario") return db::Datum::text(UniMainModule()._nomeusuario);
    if (VarName == "valorpago") return db::Datum::text(textoValorPago(valorPago_));
    return db::Datum::null();
}

void Tform_relatorio::UniButton10Click() { Close(); }

}  // namespace reports
