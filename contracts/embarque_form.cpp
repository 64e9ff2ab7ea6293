/*
 * Builds the check-in screen, reads the package's passengers and stores or deletes their marks.
 * UniFormShow makes the full read: heading, vehicles, boarding points, filter boxes and
 * passengers. After that the timer, a row's button and the return from the two print screens go
 * through atualiza, which reads the passengers again. The rows in linhas_ pair by position with
 * what sequencia() derives from contratos_ and onibus_, so montaLinhas must run whenever that
 * order changes and before mostraLinhas, which fills, colours, filters and counts the rows.
 */
#include "contracts/embarque_form.h"

#include <optional>
#include <utility>

#include "db/dataset.h"
#include "db/text.h"
#include "db/transaction.h"
#include "packages/relacao_form.h"
#include "reports/relatorio_form.h"
#include "reports/textos.h"
#include "server/ui/text.h"
#include "session/documentos.h"
#include "session/main_module.h"
#include "session/viagem.h"

namespace contracts {

using session::UniMainModule;

namespace {

const TColor kEmbarcou = rgb(212, 237, 218);
const TColor kVerdeEscuro = rgb(21, 87, 36);

// Keeps the ASCII digits and drops everything else, so "12.345-X" gives "12345" and a text without
// digits gives an empty string.
std::string digitos(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Cuts blanks at both ends. A text of blanks alone returns early as empty, because substr would
// throw when given npos as its start.
std::string aparado(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The line under the name. A missing RG or CPF shows as a dash, and the note on age comes with the
// birth date; pendente is tested before menor, so a passenger with both gets the longer note.
std::string documentos(const reports::ContratoEmbarque& c, const reports::PassageiroEmbarque& p) {
    std::string s = "RG: " + (p.documento.empty() ? std::string("—") : p.documento);
    s += "   CPF: " + (p.cpf.empty() ? std::string("—") : p.cpf);
    if (p.nascimento)
        s += "   Nasc.: " + reports::textoData(p.nascimento) +
             (p.pendente ? " (menor — autorização pendente)" : p.menor ? " (menor)" : "");
    s += "   Contrato " + std::to_string(c.codigo);
    return s;
}

}  // namespace

// Tries the cheapest match first: the name, then the documents as written, then digits against
// digits.
bool buscaEmbarque(const reports::PassageiroEmbarque& p, const std::string& busca) {
    // As the database's collation compares: "joao" finds "JOÃO".
    const std::string b = db::collationText(aparado(busca));
    if (b.empty()) return true;
    if (db::collationText(p.nome).find(b) != std::string::npos) return true;
    // The CPF is compared as stored, without collationText, while the document may hold letters
    // and goes through it.
    if (db::collationText(p.documento).find(b) != std::string::npos || p.cpf.find(b) != std::string::npos) return true;
    // A search of digits and punctuation only finds the document however it was written.
    const std::string d = digitos(b);
    // A search with letters stops here, otherwise "ANA 2" would be reduced to "2" and find each
    // passenger with a 2 in a document. The test is for capitals, so it relies on collationText
    // giving upper case.
    if (d.empty() || b.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) return false;
    // Both sides lose their punctuation: "345-6" becomes "3456" and is found in "12.345.678", read
    // as "12345678".
    return digitos(p.documento).find(d) != std::string::npos || digitos(p.cpf).find(d) != std::string::npos;
}

TFormEmbarque* FormEmbarque() { return instance<TFormEmbarque>(); }

// The package must be set before ShowModal, since UniFormShow reads it when the form appears.
void mostrarEmbarque(std::int32_t pacote) {
    TFormEmbarque* f = FormEmbarque();
    f->pacote = pacote;
    f->ShowModal();
}

TFormEmbarque::TFormEmbarque() {
    SetCaption("Embarque");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetColor(clWhite);
    // Lets the form see keys before the focused control, so UniFormKeyDown also runs while the
    // user is typing in the search box.
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Embarque", {.closeName = "fechar"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    fechar = bar.close->onClick([this] { fecharClick(); });

    painelPacote = make<TUniContainerPanel>(this, "painelPacote")->align(alTop)->height(50);
    lbpacote = make<TUniLabel>(painelPacote, "lbpacote")->align(alTop)->height(24)->margins(10, 4, 10, 0)
                   ->font("Verdana", 16, true);
    lbonibus = make<TUniLabel>(painelPacote, "lbonibus")->align(alTop)->height(18)->margins(10, 2, 10, 0)
                   ->fontColor(clGray);

    barra = make<TUniContainerPanel>(this, "barra")->align(alTop)->height(70);
    faltaram = make<TUniButton>(barra, "faltaram")->align(alRight)->width(120)->margins(3)
                   ->caption(iconCaption("fa fa-user-times fa-2x", " Faltaram"))->fontColor(clWhite)
                   ->cls("BotaoLaranja")->screenMask("Gerando a lista...")->onClick([this] { faltaramClick(); });
    relacao = make<TUniButton>(barra, "relacao")->align(alRight)->width(120)->margins(3)
                  ->caption(iconCaption("fa fa-list-ol fa-2x", " Relação"))->fontColor(clWhite)->cls("BotaoAzul")
                  ->hint("Relação de passageiros de cada ônibus")->onClick([this] { relacaoClick(); });
    painelBusca = make<TUniSimplePanel>(barra, "painelBusca")->align(alLeft)->width(300)->margins(10, 4, 4, 4);
    lbbusca = make<TUniLabel>(painelBusca, "lbbusca")->align(alTop)->height(18)->caption("Buscar")->bold();
    edtbusca = make<TUniEdit>(painelBusca, "edtbusca")->align(alClient)->fontSize(20)->label("Buscar")
                   ->placeholder("nome ou documento")->onChange([this] { edtbuscaChange(); });
    lbembarcados = make<TUniLabel>(barra, "lbembarcados")->align(alLeft)->width(170)->margins(12, 22, 4, 4)
                       ->font("Verdana", 18, true)->fontColor(kVerdeEscuro)->caption("Embarcados: 0");
    lbfaltam = make<TUniLabel>(barra, "lbfaltam")->align(alLeft)->width(150)->margins(4, 22, 4, 4)
                   ->font("Verdana", 18, true)->fontColor(rgb(170, 0, 0))->caption("Faltam: 0");

    // Starts hidden; UniFormShow decides from the package's vehicles and boarding points whether
    // there is something to choose.
    filtros = make<TUniContainerPanel>(this, "filtros")->align(alTop)->height(40)->visible(false);
    lbfiltroonibus = make<TUniLabel>(filtros, "lbfiltroonibus")->align(alLeft)->width(60)->margins(10, 12, 2, 4)
                         ->caption("Ônibus")->bold();
    filtroonibus = make<TUniComboBox>(filtros, "filtroonibus")->align(alLeft)->width(280)->margins(2, 4, 10, 4)
                       ->label("Ônibus");
    filtroonibus->OnChange = [this] { filtroChange(); };
    lbfiltrolocal = make<TUniLabel>(filtros, "lbfiltrolocal")->align(alLeft)->width(130)->margins(10, 12, 2, 4)
                        ->caption("Local de embarque")->bold();
    filtrolocal = make<TUniComboBox>(filtros, "filtrolocal")->align(alLeft)->width(280)->margins(2, 4, 10, 4)
                      ->label("Local de embarque");
    filtrolocal->OnChange = [this] { filtroChange(); };

    lista = make<TUniPanel>(this, "lista")->align(alClient)->color(rgb(244, 246, 248))->label("Passageiros");
    lista->SetAutoScroll(true);
    lbvazio = make<TUniLabel>(lista, "lbvazio")->align(alTop)->height(40)->margins(10, 10, 10, 0)->fontSize(16)
                  ->fontColor(clGray)->visible(false);

    // The interval is in milliseconds. Each tick reads the database again through atualiza, so
    // work added there is repeated every second on each open screen.
    atualizacao = make<TUniTimer>(this, "atualizacao")->interval(1000)->onTimer([this] { atualizacaoTimer(); });

    SetActiveControl(edtbusca);
    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

// Loads the package from scratch. The vehicles, points and contracts must all be in their fields
// before montaLinhas, which uses the three to order the rows and choose their height.
void TFormEmbarque::UniFormShow() {
    const reports::ListaEmbarque l = reports::lerListaEmbarque(UniMainModule().conexao, pacote);
    lbpacote->SetCaption(l.temPacote ? "Pacote " + std::to_string(l.pacote) + " - " + l.nome : "Pacote não encontrado");
    const std::string saida = "   Saída: " + (l.saida ? session::viagem::texto(l.saida) : std::string("a definir"));
    if (l.onibus.size() > 1)
        lbonibus->SetCaption(std::to_string(l.onibus.size()) + " ônibus" + saida);
    else
        lbonibus->SetCaption("Ônibus: " + (l.modelo.empty() ? std::string("(sem modelo)") : l.modelo) + "   Veículo nº " +
                             l.veiculo + saida);
    onibus_ = l.onibus;
    locais_ = l.locais;
    // The position in the box is the value noFiltro decodes: 0 for all, then one per vehicle, then
    // "Sem poltrona". With three vehicles that last item is 4; adding or moving an item means
    // changing noFiltro too.
    std::vector<std::string> itens{"Todos os ônibus"};
    for (std::size_t i = 0; i < onibus_.size(); ++i) itens.push_back(session::rotuloOnibus(onibus_[i], i + 1));
    itens.push_back("Sem poltrona");
    filtroonibus->SetItems(std::move(itens));
    // Back to "all" on each showing, so a choice made for another package does not carry over. It
    // also keeps a hidden box from filtering.
    filtroonibus->SetItemIndex(0);
    filtroonibus->SetVisible(onibus_.size() > 1);
    lbfiltroonibus->SetVisible(onibus_.size() > 1);
    // Same scheme as the vehicles: item 0 is all, and item 1 is locais_[0].
    std::vector<std::string> locais{"Todos os locais"};
    for (const session::LocalEmbarque& local : locais_) locais.push_back(session::rotuloLocal(local));
    filtrolocal->SetItems(std::move(locais));
    filtrolocal->SetItemIndex(0);
    filtrolocal->SetVisible(!locais_.empty());
    lbfiltrolocal->SetVisible(!locais_.empty());
    filtros->SetVisible(onibus_.size() > 1 || !locais_.empty());
    contratos_ = l.contratos;
    montaLinhas();
    mostraLinhas();
}

void TFormEmbarque::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

void TFormEmbarque::edtbuscaChange() { mostraLinhas(); }

void TFormEmbarque::filtroChange() { mostraLinhas(); }

// Lists the passengers in the order of the rows. The entries point to contracts and passengers, so
// callers use them at once, before contratos_ is assigned again.
std::vector<reports::LinhaEmbarque> TFormEmbarque::sequencia() const {
    std::vector<reports::LinhaEmbarque> out;
    // Runs one step past the last vehicle, and that extra step asks for -1, the passengers without
    // a seat. Two vehicles give 0, 1, -1; a package without vehicles gives just -1.
    for (int v = 0; v <= static_cast<int>(onibus_.size()); ++v)
        for (const reports::LinhaEmbarque& l : reports::linhasDoOnibus(contratos_, v < static_cast<int>(onibus_.size()) ? v : -1))
            if (l.passageiro) out.push_back(l);
    return out;
}

bool TFormEmbarque::noFiltro(const reports::PassageiroEmbarque& p) const {
    const int o = filtroonibus->ItemIndex();
    if (o > 0) {
        // Turns the box position into a vehicle index. With two vehicles, 1 gives 0, 2 gives 1,
        // and 3, "Sem poltrona", gives -1, the value p.onibus has without a seat.
        const int v = o <= static_cast<int>(onibus_.size()) ? o - 1 : -1;
        if (p.onibus != v) return false;
    }
    const int l = filtrolocal->ItemIndex();
    // Item 0, or no item, lets all points through; otherwise item 2 stands for p.local 1.
    return l <= 0 || p.local == l - 1;
}

void TFormEmbarque::atualizacaoTimer() { atualiza(); }

void TFormEmbarque::faltaramClick() {
    reports::mostrarFaltaram(pacote);
    // Shows marks stored meanwhile without waiting for the next tick.
    atualiza();
}

void TFormEmbarque::relacaoClick() {
    packages::mostrarRelacao(pacote);
    atualiza();
}

void TFormEmbarque::fecharClick() { Close(); }

void TFormEmbarque::embarqueClick(std::int32_t codigo) {
    const Linha* linha = nullptr;
    // Looks the row up by passenger code, as rows may have been rebuilt since the button was made;
    // a passenger no longer listed ends the click. The pointer goes stale when montaLinhas clears
    // linhas_, so the state is copied from it before a dialog opens.
    for (const Linha& l : linhas_)
        if (l.passageiro == codigo) linha = &l;
    if (!linha) return;
    // The action is the one the button showed: a mark that is already there (another tablet
    // made it) stays as it was; an undo of a mark already undone deletes nothing.
    const bool desfazer = linha->embarcou;
    // An undo asks first: a touch by mistake on the tablet would send a passenger back to the
    // waiting list.
    if (desfazer) {
        const reports::PassageiroEmbarque* p = passageiro(codigo);
        // The name is copied too, because p points into contratos_, which a new read replaces.
        const std::string nome = p ? p->nome : std::string("este passageiro");
        if (MessageDlg("Deseja desfazer o embarque de " + nome + "?", mtConfirmation, mbYesNo) != mrYes) return;
    }
    session::TUniMainModule& mm = UniMainModule();
    // A child under 16 without a recorded authorisation boards only when the user says so; the
    // answer goes to the history, with the check-in it allowed.
    std::optional<bool> resposta;
    // The question is for a new mark only. When it is not asked, resposta stays empty, a third
    // state beside yes and no that the code below depends on.
    if (const reports::PassageiroEmbarque* p = passageiro(codigo); !desfazer && p && p->pendente) {
        resposta = MessageDlg("Atenção! " + p->nome + " tem menos de 16 anos no dia da viagem e não tem autorização de "
                              "viagem registrada. Deseja embarcar mesmo assim?",
                              mtConfirmation, mbYesNo) == mrYes;
    }
    // The answer and the mark share one transaction, so a recorded "yes" is not left without its
    // check-in if the insert fails.
    db::transact(*mm.conexao, [&] {
        // A refusal is recorded as well, before the return that skips the mark.
        if (resposta) session::documentos::registraRespostaEmbarque(*mm.conexao, codigo, pacote, *resposta);
        // An empty optional does not equal false, so a check-in without a question goes on.
        // Testing !resposta instead would stop all of those.
        if (resposta == false) return;
        db::Dataset q(mm.conexao, "qaux");
        if (desfazer) {
            q.setSql("delete from embarque where passageiro = :passageiro and pacote = :pacote");
        } else {
            // Selecting from the contract makes the insert add nothing when it has been cancelled
            // or belongs to another package. On a duplicate key the column is set to itself, which
            // keeps the first mark's time and user.
            q.setSql("insert into embarque (passageiro, pacote, momento, usuario) select cc.codigo, c.pacote, now(), "
                     ":usuario from cliente_contrato cc join contrato c on c.codigo = cc.contrato where cc.codigo = "
                     ":passageiro and c.pacote = :pacote and c.status <> \"C\" "
                     "on duplicate key update embarque.passageiro = embarque.passageiro");
            // Set in this branch because the delete has no such parameter.
            q.paramByName("usuario").setInteger(mm._usuario);
        }
        q.paramByName("passageiro").setInteger(codigo);
        q.paramByName("pacote").setInteger(pacote);
        q.execute();
    });
    atualiza();
    if (resposta == false) return;
    // Must come after atualiza: a passenger missing from the fresh list means the insert found no
    // valid contract, and the user has to be told.
    if (!desfazer && !passageiro(codigo))
        ShowMessage("Atenção! O contrato deste passageiro foi cancelado: o embarque não foi registrado.");
}

// Returns null when the code is not in the last read. The pointer holds until contratos_ is next
// assigned.
const reports::PassageiroEmbarque* TFormEmbarque::passageiro(std::int32_t codigo) const {
    for (const reports::ContratoEmbarque& c : contratos_)
        for (const reports::PassageiroEmbarque& p : c.passageiros)
            if (p.codigo == codigo) return &p;
    return nullptr;
}

void TFormEmbarque::atualiza() {
    db::Date hoje;
    contratos_ = reports::lerPassageirosEmbarque(UniMainModule().conexao, pacote, hoje, onibus_, locais_);
    // Compares passenger codes in order, new against shown. Going from 7, 9 to 9, 7 rebuilds the
    // rows; a new mark alone leaves the codes equal and the existing rows are reused.
    std::vector<std::int32_t> agora, antes;
    for (const reports::LinhaEmbarque& l : sequencia()) agora.push_back(l.passageiro->codigo);
    for (const Linha& l : linhas_) antes.push_back(l.passageiro);
    // A contract sold, cancelled or seated elsewhere meanwhile changes the rows or their order.
    if (agora != antes) montaLinhas();
    // Runs in both cases, since marks, names and seats can change while the order stays the same.
    mostraLinhas();
}

// Makes one row per entry of sequencia(), in that order, and leaves most texts and the button's
// look to mostraLinhas.
void TFormEmbarque::montaLinhas() {
    // The rows go out of sight now and out of the form at the next rebuild: the click that got
    // here may be running on one of their buttons.
    for (TUniPanel* p : retiradas_) lista->destroyChild(p);
    retiradas_.clear();
    for (const Linha& l : linhas_) {
        l.painel->SetVisible(false);
        retiradas_.push_back(l.painel);
    }
    linhas_.clear();
    for (const reports::LinhaEmbarque& s : sequencia()) {
            const reports::ContratoEmbarque& c = *s.contrato;
            const reports::PassageiroEmbarque& p = *s.passageiro;
            const std::string n = std::to_string(p.codigo);
            Linha l;
            l.passageiro = p.codigo;
            // Must agree with the label made further down: the 20 extra pixels, 98 against 78, are
            // the height of that fourth line.
            const bool comOnde = onibus_.size() > 1 || !locais_.empty();
            l.painel = make<TUniPanel>(lista, "linha_" + n)->align(alTop)->height(comOnde ? 98 : 78)->margins(6, 6, 6, 0)
                           ->color(clWhite);
            l.painel->SetBorder(true);
            l.botao = make<TUniButton>(l.painel, "embarque_" + n)->align(alRight)->width(170)->margins(6)
                          ->fontColor(clWhite)->fontSize(16);
            // The handler captures the code by value, because the button outlives p, which is gone
            // after the next read.
            const std::int32_t codigo = p.codigo;
            l.botao->OnClick = [this, codigo] { embarqueClick(codigo); };
            l.poltronas = make<TUniLabel>(l.painel, "poltronas_" + n)->align(alLeft)->width(92)->margins(6, 18, 4, 4)
                              ->alignment(taCenter)->font("Verdana", 20, true)->hint("Poltrona(s)");
            TUniContainerPanel* info = make<TUniContainerPanel>(l.painel, "info_" + n)->align(alClient);
            l.nome = make<TUniLabel>(info, "nome_" + n)->align(alTop)->height(26)->margins(4, 6, 4, 0)
                         ->font("Verdana", 17, true);
            l.documentos = make<TUniLabel>(info, "documentos_" + n)->align(alTop)->height(20)->margins(4, 2, 4, 0);
            l.situacao = make<TUniLabel>(info, "situacao_" + n)->align(alTop)->height(20)->margins(4, 0, 4, 0);
            if (comOnde)
                l.onde = make<TUniLabel>(info, "onde_" + n)->align(alTop)->height(20)->margins(4, 0, 4, 0)->bold();
            l.nome->SetCaption(p.nome);
            l.poltronas->SetCaption(reports::textoPoltronasOuTraco(reports::poltronasDoPassageiro(c, p)));
            l.embarcou = !p.embarcou;  // so that the first showing sets everything
            linhas_.push_back(l);
        }
}

void TFormEmbarque::mostraLinhas() {
    const std::string busca = edtbusca->Text();
    std::size_t embarcados = 0, total = 0, achados = 0;
    std::size_t i = 0;
    for (const reports::LinhaEmbarque& s : sequencia()) {
            const reports::ContratoEmbarque& c = *s.contrato;
            const reports::PassageiroEmbarque& p = *s.passageiro;
            // The n-th entry belongs to the n-th row. If montaLinhas was not run after a change,
            // at() throws rather than write past the end.
            Linha& l = linhas_.at(i++);
            ++total;
            // Counted before the search and filters, so the totals stay those of the whole package
            // while fewer rows are shown.
            if (p.embarcou) ++embarcados;
            l.nome->SetCaption(p.nome);
            l.poltronas->SetCaption(reports::textoPoltronasOuTraco(reports::poltronasDoPassageiro(c, p)));
            l.documentos->SetCaption(documentos(c, p));
            if (l.onde) {
                std::string onde;
                // The index starts at 0, so vehicle 0 reads "Ônibus 1"; a negative one means no
                // seat.
                if (onibus_.size() > 1) onde = p.onibus < 0 ? "Sem poltrona" : "Ônibus " + std::to_string(p.onibus + 1);
                // The check covers a passenger without a point and an index outside the list, for
                // which the text is left out.
                if (p.local >= 0 && p.local < static_cast<int>(locais_.size()))
                    onde += (onde.empty() ? "" : "   ") + std::string("Embarque: ") +
                            session::rotuloLocal(locais_[static_cast<std::size_t>(p.local)]);
                l.onde->SetCaption(onde);
            }
            if (p.embarcou) {
                l.situacao->SetCaption("Embarcou em " + p.momento + (p.embarcadoPor.empty() ? "" : " por " + p.embarcadoPor));
                l.situacao->SetFontColor(kVerdeEscuro);
                l.situacao->SetFontBold(true);
            } else {
                l.situacao->SetCaption(reports::poltronasDoPassageiro(c, p).empty()
                                           ? "Aguardando embarque (sem poltrona marcada)"
                                           : "Aguardando embarque");
                l.situacao->SetFontColor(clGray);
                l.situacao->SetFontBold(false);
            }
            // Colour, caption and style class are sent only when the mark changed, not at each
            // tick.
            if (l.embarcou != p.embarcou) {
                l.embarcou = p.embarcou;
                l.painel->SetColor(p.embarcou ? kEmbarcou : clWhite);
                l.botao->SetCaption(p.embarcou ? iconCaption("fa fa-undo fa-2x", "Desfazer")
                                               : iconCaption("fa fa-check fa-2x", "Embarcou"));
                // The old class comes off before the new one goes on, or the button would carry
                // both.
                l.botao->JSRemoveClass(p.embarcou ? "BotaoVerde" : "BotaoCinza");
                l.botao->JSAddClass(p.embarcou ? "BotaoCinza" : "BotaoVerde");
            }
            // The visible captions are alike from row to row, so the name tells the buttons apart
            // for a screen reader.
            l.botao->SetAccessibleName((p.embarcou ? "Desfazer embarque: " : "Embarcou: ") + p.nome);
            // Rows that do not match are hidden, not removed, which keeps the pairing by position.
            const bool mostra = buscaEmbarque(p, busca) && noFiltro(p);
            l.painel->SetVisible(mostra);
            if (mostra) ++achados;
        }
    lbembarcados->SetCaption("Embarcados: " + std::to_string(embarcados));
    // Cannot go below zero, as embarcados counts a part of total: 5 passengers with 2 marked give
    // 3.
    lbfaltam->SetCaption("Faltam: " + std::to_string(total - embarcados));
    // Tells an empty package from a search or filter that found nobody.
    lbvazio->SetCaption(total == 0 ? "Nenhum passageiro neste pacote." : "Nenhum passageiro encontrado.");
    lbvazio->SetVisible(achados == 0);
}

}  // namespace contracts
