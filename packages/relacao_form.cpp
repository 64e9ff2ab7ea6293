/*
 * Each click handler reads its vehicle's list anew from the database, passes it through confirma,
 * and has atualiza redraw the rows, so a decision rests on current data and not on what the screen
 * showed. Vehicles are known by their index from 0, which the buttons carry and lerRelacao takes;
 * texts and file names show it plus one. linhas_ keeps only the widgets of the rows, no list data.
 * The CSV text is built apart from the form by relacaoCsv, from the same structure the report
 * viewer prints.
 */
#include "packages/relacao_form.h"

#include <fstream>
#include <memory>

#include "packages/passenger_export.h"
#include "reports/relacao_passageiros.h"
#include "reports/relatorio_form.h"
#include "session/main_module.h"
#include "session/relacao.h"
#include "session/viagem.h"

namespace packages {

using session::UniMainModule;

namespace {

// Marks what needs action: the passengers without a seat, and a list changed so much that
// avisoQuinto has something to say.
const TColor kAlerta = rgb(170, 0, 0);

// The separator follows the last value too, so a row of two values has two of them before the line
// end. The text is not yet in the file's encoding; relacaoCsv converts it once at the end.
std::string linhaCsv(const std::vector<std::string>& valores) {
    std::string out;
    for (const std::string& v : valores) out += passengerListCell(v) + ";";
    return out + "\r\n";
}

// "LEITO 46, nº 2 — motorista PEDRO", under the vehicle's name.
std::string descricaoOnibus(const reports::RelacaoPassageiros& r) {
    const session::Onibus& o = r.onibus;
    std::string t = (o.descricao.empty() ? std::string("sem modelo") : o.descricao) + ", nº " + std::to_string(o.numero);
    if (!o.motorista.empty()) t += " — motorista " + o.motorista;
    return t;
}

}  // namespace

std::string relacaoCsv(const reports::RelacaoPassageiros& r) {
    // The index counts from 0: indice 0 with veiculos 3 reads "Ônibus 1 de 3".
    std::string out = linhaCsv({"Relação de passageiros", "Ônibus " + std::to_string(r.indice + 1) + " de " +
                                                              std::to_string(r.veiculos)});
    for (const auto& [rotulo, valor] : reports::cabecalhoRelacao(r)) out += linhaCsv({rotulo, valor});
    out += "\r\n";
    // These eight names and the eight values in the loop below must stay in the same order, since
    // nothing else ties a value to its column.
    out += linhaCsv({"numero", "nome", "tipo_documento", "documento", "orgao_emissor", "poltrona", "local_embarque", "menor"});
    for (const reports::LinhaRelacao& l : r.linhas)
        out += linhaCsv({std::to_string(l.numero), l.nome, l.tipo, l.documento, l.orgao, std::to_string(l.poltrona),
                         l.embarque, l.menor});
    // Converted only after everything is joined, so the accented captions and the passengers'
    // names go through the same conversion exactly once.
    return windows1252(out);
}

std::string relacaoCsvNome(const reports::RelacaoPassageiros& r) {
    return passengerListFileName("relacao " + r.viagem + " onibus " + std::to_string(r.indice + 1));
}

TFormRelacao* FormRelacao() { return instance<TFormRelacao>(); }

// The package must be set before ShowModal, because the show event reads the lists for whatever
// pacote holds. The dialog is reused through the session, so it still carries the previous package
// until then.
void mostrarRelacao(std::int32_t pacote) {
    TFormRelacao* f = FormRelacao();
    f->pacote = pacote;
    f->ShowModal();
}

TFormRelacao::TFormRelacao() {
    SetCaption("Relação de passageiros");
    SetBorderStyle(bsNone);
    SetClientSize(780, 520);
    SetPosition(poScreenCenter);
    SetColor(clWhite);
    // Lets the form see a key before the focused control does, so Escape closes the dialog from
    // any button.
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Relação de passageiros", {.closeName = "fechar"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    fechar = bar.close->onClick([this] { fecharClick(); });

    lbpacote = make<TUniLabel>(this, "lbpacote")->align(alTop)->height(26)->margins(10, 6, 10, 0)->font("Verdana", 13, true);
    lbsempoltrona = make<TUniLabel>(this, "lbsempoltrona")->align(alTop)->height(38)->margins(10, 2, 10, 0)
                        ->fontColor(kAlerta)->visible(false);
    lista = make<TUniPanel>(this, "lista")->align(alClient)->margins(6, 6, 6, 6)->color(rgb(244, 246, 248))
                ->label("Ônibus do pacote");
    // Four rows of 130 with their top margin of 6 need 544, more than the whole client height of
    // 520.
    lista->SetAutoScroll(true);

    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormRelacao::UniFormShow() { atualiza(); }

void TFormRelacao::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

void TFormRelacao::fecharClick() { Close(); }

// Works in three steps: the package's heading, the row widgets if their number no longer fits,
// then the captions of every row. It runs at each showing and after each button, including when
// the user declined.
void TFormRelacao::atualiza() {
    const std::vector<reports::RelacaoPassageiros> todas = reports::lerRelacoes(UniMainModule().conexao, pacote);
    // The first list speaks for the whole package here and in the seat warning below, so the empty
    // case must be ruled out before front() is used.
    if (todas.empty() || !todas.front().temPacote) {
        lbpacote->SetCaption("Pacote não encontrado");
    } else {
        const reports::RelacaoPassageiros& r = todas.front();
        lbpacote->SetCaption("Pacote " + std::to_string(pacote) + " - " + r.viagem + "   Saída: " +
                             (r.saida ? session::viagem::texto(r.saida) : std::string("a definir")));
    }
    const std::string semPoltrona = todas.empty() ? std::string() : reports::avisoSemPoltrona(todas.front());
    lbsempoltrona->SetCaption(semPoltrona);
    lbsempoltrona->SetVisible(!semPoltrona.empty());

    // One row per vehicle, made once: the package's vehicles do not change while it is open.
    if (linhas_.size() != todas.size()) {
        // The dialog outlives one package: going from one with two vehicles to one with three
        // rebuilds the rows, while another with two keeps them and only gets new captions. The
        // panels go first, as linhas_ holds the pointers needed to remove them.
        for (const Linha& l : linhas_) lista->destroyChild(l.painel);
        linhas_.clear();
        for (std::size_t i = 0; i < todas.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            // Copied into the click handlers, which run long after the loop has ended; widget
            // names count from 1, so "emitir_1" passes 0.
            const int v = static_cast<int>(i);
            Linha l;
            l.painel = make<TUniPanel>(lista, "onibus_" + n)->align(alTop)->height(130)->margins(6, 6, 6, 0)->color(clWhite);
            l.painel->SetBorder(true);
            const auto botao = [&](const char* nome, const char* icone, const char* rotulo, const char* cor) {
                return make<TUniButton>(l.painel, std::string(nome) + "_" + n)->align(alRight)->width(96)->margins(4)
                    ->caption(iconCaption(std::string("fa ") + icone + " fa-2x", rotulo))->fontColor(clWhite)->cls(cor);
            };
            // Right-aligned in reverse: Visualizar, Planilha, Emitir read from the left.
            l.emitir = botao("emitir", "fa-file-text-o", "Emitir", "BotaoVerde")->onClick([this, v] { emitirClick(v); });
            l.planilha = botao("planilha", "fa-file-excel-o", "Planilha", "BotaoAzul")
                             ->screenMask("Gerando planilha...")->onClick([this, v] { planilhaClick(v); });
            l.visualizar = botao("visualizar", "fa-print", "Visualizar", "BotaoAmarelo")
                               ->screenMask("Gerando a relação...")->onClick([this, v] { visualizarClick(v); });
            TUniContainerPanel* info = make<TUniContainerPanel>(l.painel, "info_" + n)->align(alClient)->margins(8, 4, 4, 4);
            l.titulo = make<TUniLabel>(info, "titulo_" + n)->align(alTop)->height(22)->font("Verdana", 12, true);
            l.veiculo = make<TUniLabel>(info, "veiculo_" + n)->align(alTop)->height(18)->fontColor(clGray);
            l.passageiros = make<TUniLabel>(info, "passageiros_" + n)->align(alTop)->height(18);
            l.situacao = make<TUniLabel>(info, "situacao_" + n)->align(alClient);
            // Linha is made of pointers alone, so the copy kept here refers to the same widgets.
            linhas_.push_back(l);
        }
    }
    for (std::size_t i = 0; i < todas.size(); ++i) {
        const reports::RelacaoPassageiros& r = todas[i];
        // In range because the block above made linhas_ as long as todas.
        const Linha& l = linhas_[i];
        const std::string ordem = std::to_string(i + 1);
        l.titulo->SetCaption(session::rotuloOnibus(r.onibus, i + 1));
        l.veiculo->SetCaption(descricaoOnibus(r));
        // Counts passengers, not gaps: someone with two entries in faltas adds one. Twelve
        // passengers, two of them incomplete, read "12 passageiros com poltrona, 2 com documento
        // incompleto".
        std::size_t incompletos = 0;
        for (const reports::LinhaRelacao& p : r.linhas) incompletos += p.faltas.empty() ? 0 : 1;
        l.passageiros->SetCaption(std::to_string(r.linhas.size()) + (r.linhas.size() == 1 ? " passageiro" : " passageiros") +
                                  " com poltrona" +
                                  (incompletos ? ", " + std::to_string(incompletos) + " com documento incompleto" : ""));
        // The same test confirma uses, so a row marked here is one that printing or the
        // spreadsheet will ask about.
        const bool passou = !session::relacao::avisoQuinto(r.emissao, r.alteracoes).empty();
        l.situacao->SetCaption(session::relacao::situacao(r.emissao, r.alteracoes) +
                               (passou ? " Nova autorização necessária." : ""));
        // Colour and weight are set in both cases because the row is reused: after a new issue it
        // has to lose the alert look.
        l.situacao->SetFontColor(passou ? kAlerta : clBlack);
        l.situacao->SetFontBold(passou);
        // The captions are alike in every row; the number tells the buttons apart for a screen
        // reader.
        l.visualizar->SetAccessibleName("Visualizar a relação do ônibus " + ordem);
        l.planilha->SetAccessibleName("Planilha da relação do ônibus " + ordem);
        l.emitir->SetAccessibleName("Emitir a relação do ônibus " + ordem);
    }
}

// An empty list is refused outright, a list whose only issue is passengers without a seat gets a
// notice and goes on, and anything else becomes one yes or no question. With nothing to report it
// returns true silently.
bool TFormRelacao::confirma(const reports::RelacaoPassageiros& r, const char* verbo, bool quinto) {
    const std::string semPoltrona = reports::avisoSemPoltrona(r);
    if (r.linhas.empty()) {
        ShowMessage("Atenção! Nenhum passageiro tem poltrona no ônibus " + std::to_string(r.indice + 1) +
                    ": não há relação para " + verbo + "." + (semPoltrona.empty() ? "" : "\n\n" + semPoltrona));
        return false;
    }
    const std::string documentos = reports::avisoDocumentos(r);
    // Issuing passes false, since the new issue restarts the very count this warning is about.
    const std::string alteracoes = quinto ? session::relacao::avisoQuinto(r.emissao, r.alteracoes) : std::string();
    if (documentos.empty() && alteracoes.empty()) {
        if (!semPoltrona.empty()) MessageDlg(semPoltrona, mtWarning, mbOK);
        return true;
    }
    std::string texto;
    // The blank line goes only between texts that exist, so an empty first warning leaves no gap
    // at the top.
    for (const std::string& aviso : {semPoltrona, documentos, alteracoes})
        if (!aviso.empty()) texto += (texto.empty() ? "" : "\n\n") + aviso;
    return MessageDlg(texto + "\n\nDeseja " + verbo + " mesmo assim?", mtConfirmation, mbYesNo) == mrYes;
}

void TFormRelacao::visualizarClick(int onibus) {
    // Shared because the viewer is handed this same object, so what it shows is the list the
    // questions were about.
    auto r = std::make_shared<reports::RelacaoPassageiros>(reports::lerRelacao(UniMainModule().conexao, pacote, onibus));
    if (r->indice >= 0 && confirma(*r, "imprimir", true)) reports::mostrarRelacaoPassageiros(r);
    // Whatever was decided, the rows show the lists as just read.
    atualiza();
}

void TFormRelacao::planilhaClick(int onibus) {
    const reports::RelacaoPassageiros r = reports::lerRelacao(UniMainModule().conexao, pacote, onibus);
    const bool segue = r.indice >= 0 && confirma(r, "gerar a planilha", true);
    atualiza();
    if (!segue) return;
    const CacheFile f = NewCacheFile("csv");
    {
        // Binary mode keeps the CR LF pairs as built, where text mode on Windows would add a
        // second CR. The enclosing block closes the file before it is sent.
        std::ofstream out(f.path, std::ios::binary);
        out << relacaoCsv(r);
        // Buffered data may fail only when flushed, and a file that did not open fails here as
        // well.
        if (!out.flush()) {
            ShowMessage("Atenção! Não foi possível gerar a planilha.");
            return;
        }
    }
    SendFile(f.path, relacaoCsvNome(r));
}

void TFormRelacao::emitirClick(int onibus) {
    session::TUniMainModule& mm = UniMainModule();
    auto r = std::make_shared<reports::RelacaoPassageiros>(reports::lerRelacao(mm.conexao, pacote, onibus));
    const bool segue =
        r->indice >= 0 &&
        (!r->emissao.existe || r->linhas.empty() ||
         MessageDlg("A relação deste ônibus já foi emitida em " +
                        db::formatDateTime(r->emissao.momento, "dd/mm/yyyy hh:nn") +
                        (r->emissao.login.empty() ? std::string() : " por " + r->emissao.login) +
                        ". Deseja emitir uma nova relação? A contagem de incluídos ou substituídos recomeça.",
                    mtConfirmation, mbYesNo) == mrYes) &&
        confirma(*r, "emitir", false);
    if (!segue) return atualiza();
    // Taken before emissao is overwritten below: -1 means never issued, 0 means issued with no
    // change since.
    const int anteriores = r->emissao.existe ? r->alteracoes.contam() : -1;
    r->emissao = session::relacao::emitir(*mm.conexao, pacote, r->veiculo(), mm._usuario, r->pessoas(), anteriores);
    // Compared with the passengers just recorded, otherwise the viewer would get the new issue
    // together with the changes counted against the old one.
    r->alteracoes = session::relacao::compara(r->emissao.pessoas, r->pessoas());
    atualiza();
    reports::mostrarRelacaoPassageiros(r);
}

}  // namespace packages
