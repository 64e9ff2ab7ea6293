/*
 * Shows the change history of one contract or one package in a modal, read-only grid. The two
 * public functions store the chosen code in the session's form and show it; showing it runs
 * UniFormShow, which builds the query for that code and opens it. As rows are read, descreve fills
 * their descricao column with the sentence from descreveHistorico. The form is reused, so the
 * codes must be set before ShowModal.
 */
#include "reports/historico_form.h"

#include "reports/historico.h"
#include "session/main_module.h"

namespace reports {

using session::UniMainModule;

TFormHistorico* FormHistorico() { return instance<TFormHistorico>(); }

namespace {
void mostraHistorico(std::int32_t contrato, std::int32_t pacote) {
    // Both codes are assigned on each call, since the reused form still holds those of the
    // previous one. Exactly one is meant to be non-zero.
    TFormHistorico* f = FormHistorico();
    f->contrato = contrato;
    f->pacote = pacote;
    f->ShowModal();
}
}  // namespace

void mostrarHistoricoContrato(std::int32_t contrato) { mostraHistorico(contrato, 0); }
void mostrarHistoricoPacote(std::int32_t pacote) { mostraHistorico(0, pacote); }

namespace {

// Each row read gets its text.
void descreve(db::Dataset& qhistorico) {
    for (std::size_t i = 0; i < qhistorico.recordCount(); ++i) {
        EntradaHistorico e;
        // Values are fetched by row index and column name, so the loop does not depend on the
        // dataset's current row.
        const auto value = [&](const char* f) { return qhistorico.valueAt(i, qhistorico.fieldIndex(f)); };
        e.momento = db::DateTime{value("momento").num};
        const db::Datum login = value("login");
        // A null login becomes empty, which the description words as "pelo sistema".
        e.login = login.isNull() ? std::string() : login.bytes;
        e.tabela = value("tabela").bytes;
        e.registro = value("registro").num;
        e.contrato = value("contrato").num;
        e.acao = value("acao").bytes;
        e.alteracoes = value("alteracoes").bytes;
        // The query selects an empty descricao; the text is put into that column here, in memory.
        qhistorico.setComputedValue(i, "descricao", db::Datum::text(descreveHistorico(e)));
    }
}

}  // namespace

// DataSource1 is built on qhistorico, so the dataset must stay declared before it in the class:
// members are constructed in declaration order.
TFormHistorico::TFormHistorico() : qhistorico(UniMainModule().conexao, "qhistorico"), DataSource1(qhistorico) {
    SetCaption("Histórico");
    SetClientSize(1000, 560);
    SetBorderStyle(bsNone);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Histórico");
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    titulo = make<TUniLabel>(this, "titulo")->align(alTop)->height(30)->margins(10, 8, 10, 0)->fontSize(15)->bold();

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alBottom)->height(60);
    fechar = make<TUniButton>(UniContainerPanel2, "fechar")->align(alRight)->width(100)->margins(3)
                 ->caption(iconCaption("fa fa-sign-out", "Fechar"))->fontColor(clWhite)->cls("BotaoVermelho")
                 ->onClick([this] { Close(); });

    // These names must match the columns selected in UniFormShow. Apart from the key, those not
    // shown in the grid are there for descreve.
    qhistorico.addKey("id");
    qhistorico.addDateTime("momento").setDisplayFormat("dd/mm/yyyy hh:nn:ss");
    qhistorico.addText("login", 50);
    qhistorico.addText("tabela", 40);
    qhistorico.addInteger("registro");
    qhistorico.addInteger("contrato");
    qhistorico.addText("acao", 30);
    qhistorico.addText("alteracoes", 65535);
    qhistorico.addText("descricao", 8000);
    qhistorico.setReadOnly(true);
    // A package's history grows with its contracts: only the page shown is read and described.
    qhistorico.setPageReading(50, "momento desc, id desc");
    // Runs on the dataset it is handed, so it needs nothing from the form. The id in the page
    // order above settles ties: of two changes made at the same moment, the one with the higher id
    // comes first.
    qhistorico.afterRead = [](db::Dataset& q) { descreve(q); };

    gridHistorico = make<TUniDBGrid>(this, "gridHistorico")->align(alClient)->margins(10, 4, 10, 4)
                        ->dataSource(&DataSource1);
    gridHistorico->SetReadOnly(true);
    gridHistorico->SetRowSelect(true);
    gridHistorico->SetTitles(true);
    gridHistorico->SetColumnResize(true);
    gridHistorico->SetLines(true, true);
    // Same size as the dataset's pages, so one grid page matches one read.
    gridHistorico->SetPageSize(50);
    gridHistorico->SetLoadMask("Carregando dados...");
    gridHistorico->AddColumn("momento", "Data e hora", 150);
    gridHistorico->AddColumn("login", "Usuário", 110);
    gridHistorico->AddColumn("descricao", "Descrição", 700);

    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormHistorico::UniFormShow() {
    // A non-zero contract decides the mode; the package is used when there is none.
    const bool doContrato = contrato != 0;
    titulo->SetCaption(doContrato ? "Contrato " + std::to_string(contrato)
                                  : "Pacote " + std::to_string(pacote) + ": " +
                                        UniMainModule().retornaDescricao("pacote", "pacote", pacote));
    // Closed first because the SQL is replaced and may still be open from an earlier showing.
    qhistorico.close();
    // Only the filter column varies in the text; the code itself goes in as a parameter. There is
    // no order by here because the order was given to setPageReading.
    qhistorico.setSql(std::string("select id, momento, login, tabela, registro, contrato, acao, alteracoes, "
                                  "'' as descricao from historico where ") +
                      (doContrato ? "contrato = :codigo" : "pacote = :codigo"));
    qhistorico.paramByName("codigo").setInteger(doContrato ? contrato : pacote);
    qhistorico.open();
    qhistorico.first();
}

void TFormHistorico::UniFormKeyDown(int& Key) {
    // 27 is the Esc key; key preview lets the form receive it whichever control has the focus.
    if (Key == 27) Close();
}

}  // namespace reports
