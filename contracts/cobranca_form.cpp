/*
 * Builds the dialog of payment reminders over one dataset and sends them by WhatsApp link or by
 * e-mail. Showing the form fixes the working day in hoje_, and atualiza then fills the dataset
 * behind the grid together with itens_, where the two send buttons look up the selected instalment
 * by its code. Both buttons follow one course: pick the item, check the address, gather the agency
 * and Pix data, ask if the instalment was already reminded that day, send, record, and read the
 * list again. Since the refresh replaces itens_, the handlers work on a copy of the item.
 */
#include "contracts/cobranca_form.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <tuple>

#include "config/settings.h"
#include "reports/carne.h"
#include "reports/documento_contrato.h"
#include "session/agencia.h"
#include "session/email.h"
#include "session/main_module.h"
#include "session/pix.h"

namespace contracts {

using session::UniMainModule;
namespace cob = session::cobranca;

TFormCobranca* FormCobranca() { return instance<TFormCobranca>(); }

// qcobranca is declared before DataSource1 in the class, so it already exists when the data source
// is bound to it; keep that order.
TFormCobranca::TFormCobranca() : qcobranca(UniMainModule().conexao, "qcobranca"), DataSource1(qcobranca) {
    SetCaption("Cobrança");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetColor(clWhite);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Cobrança", {.closeName = "fechar"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    fechar = bar.close->onClick([this] { fecharClick(); });
    lbinfo = make<TUniLabel>(this, "lbinfo")->align(alTop)->height(40)->margins(10, 6, 10, 0)->bold();
    barra = make<TUniContainerPanel>(this, "barra")->align(alTop)->height(96)->color(clWhite);
    const auto button = [this](const char* name, const char* icon, const char* label, const char* colour) {
        return make<TUniButton>(barra, name)->align(alLeft)->width(100)->margins(3)->caption(iconCaption(icon, label))
            ->fontColor(clWhite)->cls(colour);
    };
    whatsapp = button("whatsapp", "fa fa-whatsapp fa-2x", " WhatsApp", "BotaoVerde")->onClick([this] { whatsappClick(); });
    email = button("email", "fa fa-envelope fa-2x", " E-mail", "BotaoAzul")->onClick([this] { emailClick(); });

    gridCobranca = make<TUniDBGrid>(this, "gridCobranca")->align(alClient)->margins(10, 2, 10, 10)
                       ->dataSource(&DataSource1)->label("Lembretes a enviar");
    gridCobranca->SetReadOnly(true);
    gridCobranca->SetRowSelect(true);
    gridCobranca->SetTitles(true);
    gridCobranca->SetLines(true, true);
    gridCobranca->SetColumnResize(true);
    gridCobranca->SetPageSize(50);
    for (const auto& [field, title, width] : std::initializer_list<std::tuple<const char*, const char*, int>>{
             {"situacao", "Situação", 140},
             {"vencimento", "Vencimento", 100},
             {"contrato", "Contrato", 80},
             {"parcelatexto", "Parcela", 70},
             {"nome", "Cliente", 230},
             {"celular", "Celular", 130},
             {"pacote", "Pacote", 200},
             {"devido", "A cobrar hoje", 110},
             {"ultimo", "Último lembrete", 230},
         })
        gridCobranca->AddColumn(field, title, width);
    for (const char* f : {"devido", "contrato"}) {
        gridCobranca->ColumnByField(f)->Alignment = taRightJustify;
        gridCobranca->ColumnByField(f)->TitleAlignment = taRightJustify;
    }
    // rfind with position 0 matches at the start of the text, so this is a prefix test: a
    // situation that begins with "Vencida" turns the row's text red, whatever follows the word.
    gridCobranca->OnDrawColumnCell = [](int, TUniDBGridColumn*, TUniCellAttribs& a) {
        if (a.Value("situacao").rfind("Vencida", 0) == 0) a.FontColor = rgb(170, 0, 0);
    };

    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormCobranca::UniFormShow() {
    // Taken once per showing and before atualiza, which needs it. The list, the message and the
    // check for a second reminder then agree on one day, even if midnight passes while the form is
    // open.
    hoje_ = db::Date::today();
    lbinfo->SetCaption("Parcelas em aberto que vencem em 7 dias, em 3 dias e hoje, e as vencidas há 2 dias ou mais (hoje: " +
                       hoje_.text() + ").");
    atualiza();
}

void TFormCobranca::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

void TFormCobranca::atualiza() {
    // The refill loses the cursor, so the selected instalment's code is kept to find it again.
    // Zero stands for no row, as at the first showing, when the dataset is not open yet.
    const std::int32_t antes = qcobranca.active() && !qcobranca.isEmpty() && qcobranca.recNo() != db::Dataset::npos
                                   ? qcobranca.fieldByName("codigo").asInteger()
                                   : 0;
    // Dataset and vector come from the same read, so a code shown in the grid has its item here.
    // Pointers into the former itens_ end with this assignment.
    itens_ = cob::lista(qcobranca, hoje_);
    if (antes) qcobranca.locate("codigo", db::Datum::integer(antes));
}

// The pointer leads into itens_ and holds until the next atualiza; callers copy the item before
// going on.
const cob::Item* TFormCobranca::selecionado() {
    if (!qcobranca.active() || qcobranca.isEmpty() || qcobranca.recNo() == db::Dataset::npos) {
        ShowMessage("Atenção! Selecione a parcela do lembrete.");
        return nullptr;
    }
    // Matched by instalment code, not by row position, so the grid's order need not follow the
    // vector's.
    const std::int32_t codigo = qcobranca.fieldByName("codigo").asInteger();
    for (const cob::Item& i : itens_)
        if (i.parcela == codigo) return &i;
    // A row without an item gives null with no message; the callers just stop.
    return nullptr;
}

bool TFormCobranca::confirmaSegundo(const cob::Item& i) {
    // The question depends on the reminders recorded for hoje_, looked up at the click; i.ultimo,
    // from the last read of the list, serves as text in the question.
    if (!cob::lembradoNoDia(*UniMainModule().conexao, i.parcela, hoje_)) return true;
    return MessageDlg("Esta parcela já recebeu um lembrete hoje (" + i.ultimo + "). Deseja enviar outro?",
                      mtConfirmation, mbYesNo) == mrYes;
}

void TFormCobranca::whatsappClick() {
    const cob::Item* item = selecionado();
    if (!item) return;
    const cob::Item i = *item;
    // An empty result means that no usable number could be made from the client's mobile, and the
    // click ends before anything is read, opened or recorded.
    const std::string numero = cob::celularWhatsApp(i.celular);
    if (numero.empty()) {
        ShowMessage("Atenção! " + i.cliente + " não tem um celular válido para o WhatsApp (com DDD, como (11) " +
                    "98765-4321): corrija-o no cadastro do cliente. Nenhum lembrete foi registrado.");
        return;
    }
    session::TUniMainModule& mm = UniMainModule();
    const session::agencia::Dados agencia = session::agencia::ler(*mm.conexao);
    const session::pix::PixParcela pix = session::pix::daParcela(*mm.conexao, i.contrato, i.numero);
    // Asked after the reads and just before the sending, so a "No" leaves nothing opened and
    // nothing recorded.
    if (!confirmaSegundo(i)) return;
    OpenWindow(cob::linkWhatsApp(numero, cob::mensagem(i, agencia.valor("nome_curto"), hoje_, pix.codigo)));
    // Records that the link was opened, with the number used and the current user. Whether the
    // message is then sent is decided in WhatsApp, out of this form's sight.
    cob::registra(*mm.conexao, i, "WhatsApp", numero, mm._usuario);
    atualiza();
}

void TFormCobranca::emailClick() {
    const cob::Item* item = selecionado();
    if (!item) return;
    // The copy is needed to the end: the closing message uses i.email after atualiza has replaced
    // itens_.
    const cob::Item i = *item;
    if (!cob::emailValido(i.email)) {
        ShowMessage("Atenção! " + i.cliente + " não tem um e-mail válido: corrija-o no cadastro do cliente. Nenhum "
                    "lembrete foi registrado.");
        return;
    }
    session::TUniMainModule& mm = UniMainModule();
    const config::Settings& settings = config::current();
    // Read when sending: a mail server set after the start counts.
    const config::Smtp smtp = config::fromEnvironment().smtp;
    if (!session::email::configurado(smtp)) {
        ShowMessage("Atenção! O envio de e-mail não está configurado: o administrador define VIALUNA_SMTP_URL (veja o "
                    "README).");
        return;
    }
    const session::agencia::Dados agencia = session::agencia::ler(*mm.conexao);
    // The sender's address comes from the agency's data and passes the same test as the client's,
    // before the booklet is read or generated.
    if (!cob::emailValido(agencia.valor("email_remetente"))) {
        ShowMessage("Atenção! Informe o e-mail remetente em Dados da agência, no menu principal.");
        return;
    }
    const session::pix::PixParcela pix = session::pix::daParcela(*mm.conexao, i.contrato, i.numero);
    const reports::Carne carne = reports::lerCarne(*mm.conexao, i.contrato);
    if (!confirmaSegundo(i)) return;
    // The booklet written to the session's cache folder, then attached.
    const CacheFile f = NewCacheFile("pdf");
    // Must finish before the stream below opens the same path, because the attachment is read back
    // from this file.
    reports::gerarCarne(carne, session::agencia::paraDocumento(agencia), reports::logoDaAgencia(settings, agencia.logo),
                        f.path, {"CARNE " + std::to_string(i.contrato), "Carnê de pagamento"});
    std::ifstream in(f.path, std::ios::binary);
    session::email::Mensagem m;
    m.de = agencia.valor("email_remetente");
    m.para = i.email;
    m.assunto = "Lembrete de pagamento — parcela " + i.parcelaTexto + " — " + i.pacote;
    m.texto = cob::mensagem(i, agencia.valor("nome_curto"), hoje_, pix.codigo);
    m.anexoNome = "carne-contrato-" + std::to_string(i.contrato) + ".pdf";
    // Stream buffer iterators copy the bytes as they are; formatted reading would skip whitespace
    // and damage the PDF.
    m.anexo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    session::email::envia(smtp, m);
    // Reached once envia has returned: an exception thrown there would skip the record, the
    // refresh and the message of success.
    cob::registra(*mm.conexao, i, "E-mail", i.email, mm._usuario);
    atualiza();
    ShowMessage("Lembrete enviado por e-mail para " + i.email + ".");
}

void TFormCobranca::fecharClick() { Close(); }

}  // namespace contracts
