#include "reports/relatorio_form.h"

#include <filesystem>

#include "config/settings.h"
#include "db/pool.h"
#include "reports/documento_contrato.h"
#include "reports/lista_embarque.h"
#include "reports/relatorio_pacote.h"
#include "reports/textos.h"
#include "session/main_module.h"

namespace reports {

using session::UniMainModule;

namespace {

std::string cabecalho(const std::string& titulo) {
    return titleHtml(" :: " + titulo + " ::");
}

// Writes a document into a new file of the session's cache folder and returns its URL; a file
// left half written by a failure is removed.
template <class Gerar>
std::string escreveNoCache(Gerar&& gerar) {
    const CacheFile f = NewCacheFile("pdf");
    try {
        gerar(f.path);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(f.path, ec);
        throw;
    }
    return f.url;
}

}  // namespace

Tform_relatorio* form_relatorio() { return instance<Tform_relatorio>(); }

Tform_relatorio::Tform_relatorio() {
    SetCaption("Relatório");
    SetBorderStyle(bsNone);

    const TitleBar bar = titleBar(this, "", {.closeName = "UniButton10", .closeWidth = 128});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    UniButton10 = bar.close->onClick([this] { UniButton10Click(); });
    frame = make<TUniURLFrame>(this, "frame")->align(alClient)->color(clWhite)->label("Documento");

    OnShow = [this] { UniFormShow(); };
    OnClose = [this] { UniFormClose(); };
}

void Tform_relatorio::UniFormShow() {
    frame->SetURL("");
    contratoImpresso_ = false;
    // The viewer fills the window whatever happens below.
    SetWindowState(wsMaximized);
    if (tiporelatorio == "CONTRATO") {
        UniLabel12->SetHtmlCaption(cabecalho("Contrato"));
        imprimeContrato();
    } else if (tiporelatorio == "PACOTE") {
        UniLabel12->SetHtmlCaption(cabecalho("PACOTE"));
        imprimePacote();
    } else if (tiporelatorio == "EMBARQUE" || tiporelatorio == "FALTARAM") {
        UniLabel12->SetHtmlCaption(cabecalho(tiporelatorio == "EMBARQUE" ? "LISTA DE EMBARQUE" : "FALTARAM"));
        imprimeEmbarque();
    } else if (tiporelatorio == "RECIBO" || tiporelatorio == "CONTAS A RECEBER" || tiporelatorio == "CAIXA") {
        UniLabel12->SetHtmlCaption(cabecalho(tiporelatorio == "CAIXA" ? "CAIXA DO DIA" : tiporelatorio));
        imprimeFinanceiro();
    }
}

void Tform_relatorio::imprimeContrato() {
    auto& m = UniMainModule();
    for (db::Dataset* ds : {&m.qpoltronascontrato, &m.contratoimpressao, &m.qcliente_contrato}) {
        ds->close();
        ds->paramByName("contrato").setInteger(contrato);
    }
    DocumentoContrato doc = lerContrato(m.contratoimpressao, m.qcliente_contrato, m.qpoltronascontrato);
    doc.contrato = std::to_string(frxReportGetValue("contrato").num);
    doc.valorpago = frxReportGetValue("valorpago").bytes;
    {
        // Who sits in each seat, and whether the paper is of a cancelled contract.
        db::Dataset q(m.conexao, "qaux");
        q.setSql("select m.poltrona, cc.nome, c.status from contrato c left join modeloonibus_contrato m on "
                 "m.contrato = c.codigo left join cliente_contrato cc on cc.codigo = m.passageiro and cc.contrato = "
                 "c.codigo where c.codigo = :contrato");
        q.paramByName("contrato").setInteger(contrato);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            doc.cancelado = q.fieldByName("status").asString() == "C";
            if (!q.fieldByName("poltrona").isNull() && !q.fieldByName("nome").isNull())
                doc.passageiroDaPoltrona[q.fieldByName("poltrona").asString()] = q.fieldByName("nome").asString();
        }
    }
    const config::Settings& settings = config::current();
    const std::string url = escreveNoCache([&](const std::filesystem::path& arquivo) {
        gerarContrato(doc, settings.agency, logoDaAgencia(settings), arquivo,
                      {doc.cancelado ? "CONTRATO VIALUNA - CANCELADO" : "CONTRATO VIALUNA",
                       "Contrato gerado pelo sistema KAMBRIX"});
    });
    contratoImpresso_ = true;
    frame->SetURL(url);
}

void Tform_relatorio::imprimePacote() {
    auto& m = UniMainModule();
    for (db::Dataset* ds : {&m.qpacoteimpressao, &m.qclientepacote}) {
        ds->close();
        ds->paramByName("pacote").setInteger(pacote);
    }
    const DocumentoPacote doc = lerPacote(m.qpacoteimpressao, m.qclientepacote);
    frame->SetURL(escreveNoCache([&](const std::filesystem::path& arquivo) {
        gerarRelatorioPacote(doc, arquivo, {"RELATORIO DE PACOTE VIALUNA", "Relatorio gerado pelo sistema KAMBRIX"});
    }));
}

void Tform_relatorio::imprimeEmbarque() {
    const ListaEmbarque lista = lerListaEmbarque(UniMainModule().conexao, pacote);
    const bool faltaram = tiporelatorio == "FALTARAM";
    frame->SetURL(escreveNoCache([&](const std::filesystem::path& arquivo) {
        if (faltaram)
            gerarFaltaram(lista, arquivo, {"FALTARAM VIALUNA", "Passageiros que não embarcaram, gerado pelo sistema KAMBRIX"});
        else
            gerarListaEmbarque(lista, arquivo, {"LISTA DE EMBARQUE VIALUNA", "Lista de embarque gerada pelo sistema KAMBRIX"});
    }));
}

void Tform_relatorio::imprimeFinanceiro() {
    db::Pool& pool = *UniMainModule().conexao;
    if (tiporelatorio == "RECIBO") {
        const Recibo r = lerRecibo(pool, recibo);
        if (!r.existe) {
            ShowMessage("Atenção! Recibo não encontrado.");
            return;
        }
        frame->SetURL(escreveNoCache([&](const std::filesystem::path& arquivo) {
            gerarRecibo(r, config::current().agency, arquivo,
                        {"RECIBO " + std::to_string(r.numero) + " VIALUNA", "Recibo gerado pelo sistema KAMBRIX"});
        }));
    } else if (tiporelatorio == "CONTAS A RECEBER") {
        db::Dataset q(UniMainModule().conexao, "qreceber");
        const ContasReceber c = lerContasReceber(q, filtroReceber);
        frame->SetURL(escreveNoCache([&](const std::filesystem::path& arquivo) {
            gerarContasReceber(c, arquivo, {"CONTAS A RECEBER VIALUNA", "Contas a receber, gerado pelo sistema KAMBRIX"});
        }));
    } else {
        const Caixa c = lerCaixa(pool, diaCaixa);
        frame->SetURL(escreveNoCache([&](const std::filesystem::path& arquivo) {
            gerarCaixa(c, arquivo, {"CAIXA DO DIA VIALUNA", "Caixa do dia, gerado pelo sistema KAMBRIX"});
        }));
    }
}

db::Datum Tform_relatorio::frxReportGetValue(const std::string& VarName) {
    if (VarName == "contrato") return db::Datum::integer(contrato);
    if (VarName == "usuario") return db::Datum::text(UniMainModule()._nomeusuario);
    if (VarName == "valorpago") {
        // The printed contract's own row: the price on paper is the one stored with it.
        const db::Dataset& c = UniMainModule().contratoimpressao;
        std::optional<db::Decimal> valor;
        if (c.active() && !c.isEmpty() && !c.fieldByName("valor").isNull()) valor = c.fieldByName("valor").asDecimal();
        return db::Datum::text(textoValorPago(valor));
    }
    return db::Datum::null();
}

void Tform_relatorio::UniFormClose() {
    // Only a contract whose document was made is finished, and a cancelled one stays cancelled:
    // its seats were freed and it no longer counts as sold.
    if (!contratoImpresso_) return;
    contratoImpresso_ = false;
    try {
        db::Dataset& qaux = UniMainModule().qaux;
        qaux.close();
        qaux.setSql("update contrato set data_finalizado = current_date, status = \"F\" where codigo = :contrato "
                    "and status <> \"C\"");
        qaux.paramByName("contrato").setInteger(contrato);
        qaux.execute();
    } catch (const std::exception&) {
        // The viewer closes all the same; the error is reported once it has.
        erroAoFechar_ = std::current_exception();
    }
}

void Tform_relatorio::UniButton10Click() {
    Close();
    if (auto erro = std::exchange(erroAoFechar_, nullptr)) std::rethrow_exception(erro);
}

}  // namespace reports
