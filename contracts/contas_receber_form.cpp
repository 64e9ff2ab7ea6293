/*
 * Lists the open instalments for a filter and passes that list on to a report, a spreadsheet file
 * or the screen totals. filtrarClick is the centre: it checks the period, fills the grid's dataset
 * and contas_ in one read, and sets filtrado_, without which printing and exporting do nothing.
 * Those two work from contas_ and the filter kept in it, so they match the list on screen even
 * after the fields were edited. The day's cash and the reminders stand apart from the filter and
 * need no list.
 */
#include "contracts/contas_receber_form.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <tuple>

#include "contracts/cobranca_form.h"
#include "packages/passenger_export.h"
#include "reports/relatorio_form.h"
#include "session/financeiro.h"
#include "session/datas.h"
#include "session/main_module.h"

namespace contracts {

using session::UniMainModule;
namespace fin = session::financeiro;

TFormContasReceber* FormContasReceber() { return instance<TFormContasReceber>(); }

// The ten values of a line must keep the order of the ten names in the header, since nothing else
// ties them together. Client, phone and package are free text and go through passengerListCell;
// the others are dates, numbers and amounts formatted here.
std::string planilhaContasReceber(const reports::ContasReceber& c) {
    std::string out = "vencimento;dias_atraso;contrato;parcela;cliente;telefone;pacote;em_aberto;devido_hoje;a_vencer;\r\n";
    for (const reports::LinhaReceber& l : c.linhas) {
        for (const std::string& v :
             {l.vencimento.text(), std::to_string(l.dias), std::to_string(l.contrato), l.parcela(),
              packages::passengerListCell(l.cliente), packages::passengerListCell(l.telefone),
              packages::passengerListCell(l.pacote), fin::texto(l.aberto), fin::texto(l.devido), fin::texto(l.avencer)})
            out += v + ";";
        out += "\r\n";
    }
    // Converted once, over the finished text, so that the accents in names and packages are
    // encoded in the same way throughout the file.
    return packages::windows1252(out);
}

// The data source is bound to qreceber, which the class declares first and so constructs first.
TFormContasReceber::TFormContasReceber() : qreceber(UniMainModule().conexao, "qreceber"), DataSource1(qreceber) {
    SetCaption("Contas a receber");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetColor(clWhite);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Contas a receber", {.closeName = "fechar"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    fechar = bar.close->onClick([this] { fecharClick(); });

    UniContainerPanel2 = make<TUniContainerPanel>(this, "UniContainerPanel2")->align(alTop)->height(96)->color(clWhite);
    UniGroupBox1 = make<TUniGroupBox>(UniContainerPanel2, "UniGroupBox1")->align(alLeft)->width(420)->margins(3);
    UniGroupBox1->SetBorder(false);
    const auto rotulo = [this](const char* name, const char* texto, int x, int y, int w) {
        return make<TUniLabel>(UniGroupBox1, name)->bounds(x, y, w, 16)->caption(texto)->bold();
    };
    lbde = rotulo("lbde", "Vencimento de", 4, 0, 110);
    de = make<TUniDateTimePicker>(UniGroupBox1, "de")->bounds(4, 17, 110, 28)->label("Vencimento de");
    lbate = rotulo("lbate", "até", 118, 0, 110);
    ate = make<TUniDateTimePicker>(UniGroupBox1, "ate")->bounds(118, 17, 110, 28)->label("até");
    lbdia = rotulo("lbdia", "Dia do caixa", 300, 0, 110);
    dia = make<TUniDateTimePicker>(UniGroupBox1, "dia")->bounds(300, 17, 110, 28)->label("Dia do caixa");
    vencidas = make<TUniCheckBox>(UniGroupBox1, "vencidas")->bounds(232, 48, 180, 20)
                   ->caption("Incluir todas as vencidas")->checked(true);
    lbpacote = rotulo("lbpacote", "Pacote", 4, 48, 110);
    pacote = make<TUniEdit>(UniGroupBox1, "pacote")->bounds(4, 64, 110, 26)->label("Pacote")->maxLength(250);
    lbcliente = rotulo("lbcliente", "Cliente", 118, 48, 110);
    cliente = make<TUniEdit>(UniGroupBox1, "cliente")->bounds(118, 64, 110, 26)->label("Cliente")->maxLength(250);

    const auto button = [this](const char* name, const char* icon, const char* label, const char* colour) {
        return make<TUniButton>(UniContainerPanel2, name)->align(alLeft)->width(90)->margins(3)
            ->caption(iconCaption(icon, label))->fontColor(clWhite)->cls(colour);
    };
    filtrar = button("filtrar", "fa fa-filter fa-2x", "Filtrar", "BotaoCinza")->onClick([this] { filtrarClick(); });
    imprimir = button("imprimir", "fa fa-print fa-2x", " Imprimir", "BotaoVerde")->onClick([this] { imprimirClick(); });
    exportar = button("exportar", "fa fa-file-excel-o fa-2x", " Exportar", "BotaoAzul")
                   ->onClick([this] { exportarClick(); });
    caixa = button("caixa", "fa fa-money fa-2x", " Caixa do dia", "BotaoLaranja")->onClick([this] { caixaClick(); });
    cobranca = button("cobranca", "fa fa-bell fa-2x", " Cobrança", "BotaoVerde")->onClick([this] { cobrancaClick(); });

    lbtotais = make<TUniLabel>(this, "lbtotais")->align(alTop)->height(24)->margins(10, 4, 10, 0)->bold()
                   ->fontColor(clGray);

    // The fields have to exist before their display formats can be set: the dataset has not been
    // read yet, and the lines below look them up by name.
    reports::camposContasReceber(qreceber);
    qreceber.fieldByName("vencimento").setDisplayFormat("dd/mm/yyyy");
    for (const char* money : {"aberto", "devido", "avencer"}) qreceber.fieldByName(money).setDisplayFormat("#,##0.00");

    gridReceber = make<TUniDBGrid>(this, "gridReceber")->align(alClient)->margins(10, 2, 10, 10)
                      ->dataSource(&DataSource1)->label("Contas a receber");
    gridReceber->SetReadOnly(true);
    gridReceber->SetRowSelect(true);
    gridReceber->SetTitles(true);
    gridReceber->SetLines(true, true);
    gridReceber->SetColumnResize(true);
    gridReceber->SetPageSize(50);
    gridReceber->SetLoadMask("Carregando dados...");
    for (const auto& [field, title, width] : std::initializer_list<std::tuple<const char*, const char*, int>>{
             {"vencimento", "Vencimento", 95},
             {"dias", "Dias de atraso", 100},
             {"contrato", "Contrato", 75},
             {"parcela", "Parcela", 70},
             {"cliente", "Cliente", 230},
             {"telefone", "Telefone", 125},
             {"pacote", "Pacote", 220},
             {"aberto", "Em aberto", 100},
             {"devido", "Devido hoje", 110},
             {"avencer", "A vencer", 100},
         })
        gridReceber->AddColumn(field, title, width);
    // Days late and contract number are aligned right like the amounts, title included, so that
    // digits line up.
    for (const char* f : {"aberto", "devido", "avencer", "dias", "contrato"}) {
        gridReceber->ColumnByField(f)->Alignment = taRightJustify;
        gridReceber->ColumnByField(f)->TitleAlignment = taRightJustify;
    }
    // The test works on the cell's text: "0" or an empty value keeps the normal colour, while "12"
    // turns the row's text red.
    gridReceber->OnDrawColumnCell = [](int, TUniDBGridColumn*, TUniCellAttribs& a) {
        if (a.Value("dias") != "0" && !a.Value("dias").empty()) a.FontColor = rgb(170, 0, 0);
    };

    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormContasReceber::UniFormShow() {
    // This month, with everything overdue; the day's cash of today.
    db::Dataset q(UniMainModule().conexao, "qaux");
    // The dates come from the database server's clock. For the first of the month, on the 17th
    // dayofmonth gives 17, so 16 days are taken off and the 1st is left; last_day gives the end,
    // whatever the month's length.
    q.setSql("select current_date as hoje, date_sub(current_date, interval dayofmonth(current_date) - 1 day) as inicio, "
             "last_day(current_date) as fim");
    q.open();
    de->SetDateTime(q.fieldByName("inicio").asDate());
    ate->SetDateTime(q.fieldByName("fim").asDate());
    dia->SetDateTime(q.fieldByName("hoje").asDate());
    // Runs after the three pickers are set, because it reads the period from them. Package, client
    // and the overdue box are used as they stand.
    filtrarClick();
}

void TFormContasReceber::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

// Copies the controls without judging them; filtrarClick checks the period before using the
// result.
reports::FiltroReceber TFormContasReceber::filtro() const {
    reports::FiltroReceber f;
    f.de = de->DateTime();
    f.ate = ate->DateTime();
    f.vencidas = vencidas->Checked();
    f.pacote = pacote->Text();
    f.cliente = cliente->Text();
    return f;
}

void TFormContasReceber::filtrarClick() {
    const reports::FiltroReceber f = filtro();
    // A serial of zero or less counts as a date not filled in. Returning here, or at the next
    // check, leaves the former list, its totals and contas_ untouched.
    if (f.de.serial <= 0 || f.ate.serial <= 0) {
        ShowMessage("Atenção! Informe o período de vencimento.");
        return;
    }
    // Equal dates pass and give a period of one day.
    if (f.ate < f.de) {
        ShowMessage("Atenção! O fim do período é anterior ao início.");
        return;
    }
    // One call fills the grid's dataset and returns the rows with their totals, which keeps the
    // grid, the caption and the later export in step.
    contas_ = reports::lerContasReceber(qreceber, f);
    filtrado_ = true;
    const std::size_t n = contas_.linhas.size();
    // The noun follows the count: 1 gives "1 parcela", while 0 and 2 give "0 parcelas" and "2
    // parcelas".
    lbtotais->SetCaption(std::to_string(n) + (n == 1 ? " parcela" : " parcelas") + "     Em aberto: R$ " +
                         fin::texto(contas_.totalAberto()) + "     Vencido: R$ " + fin::texto(contas_.totalVencido()) +
                         "     Devido hoje: R$ " + fin::texto(contas_.totalDevido()) + "     A vencer: R$ " +
                         fin::texto(contas_.totalAVencer()));
}

void TFormContasReceber::imprimirClick() {
    if (!filtrado_) return;
    // Passes the filter of the list last read, not what the fields show now; the report gets the
    // conditions rather than the rows.
    reports::mostrarContasReceber(contas_.filtro);
}

void TFormContasReceber::exportarClick() {
    if (!filtrado_) return;
    // An empty list is refused here, so no file with a bare header is produced.
    if (contas_.linhas.empty()) {
        ShowMessage("Não existem registros para este relatório");
        return;
    }
    const CacheFile f = NewCacheFile("csv");
    {
        // The inner block destroys the stream, and so closes the file, before SendFile is given
        // the path. Binary mode keeps the CR LF endings as written.
        std::ofstream out(f.path, std::ios::binary);
        out << planilhaContasReceber(contas_);
        // flush pushes the buffered bytes out before the test. It also catches a file that could
        // not be opened, as the stream is then already in a failed state.
        if (!out.flush()) {
            ShowMessage("Atenção! Não foi possível gerar a planilha.");
            return;
        }
    }
    // Drops the hyphens from the ISO form of a date, so its ten characters become eight digits for
    // the file name. Both dates come from the exported list's filter.
    const auto nome = [](db::Date d) {
        std::string s = d.iso();
        s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
        return s;
    };
    SendFile(f.path, "contas_a_receber_" + nome(contas_.filtro.de) + "_" + nome(contas_.filtro.ate) + ".csv");
}

void TFormContasReceber::caixaClick() {
    const db::Date d = dia->DateTime();
    if (d.serial <= 0) {
        ShowMessage("Atenção! Informe o dia do caixa.");
        return;
    }
    // recusa returns the reason for refusing the day, or an empty text when the day is accepted.
    // The range it checks against is worked out from today at the moment of the click.
    if (const std::string fora = session::datas::recusa(d, session::datas::consultas(db::Date::today()), "O dia do caixa");
        !fora.empty()) {
        ShowMessage(fora);
        return;
    }
    reports::mostrarCaixa(d);
}

// Opens the reminders as a modal form; the list here is not read again for it.
void TFormContasReceber::cobrancaClick() { FormCobranca()->ShowModal(); }

void TFormContasReceber::fecharClick() { Close(); }

}  // namespace contracts
