/*
 * Edits the agency's single set of data through boxes generated from the column list of
 * session::agencia. Showing the screen loads the stored values into the boxes, and Salvar collects
 * them, passes them through confere, writes them and shows the result again. An uploaded logo
 * takes a separate path: it waits in logoNovo_, visible in the preview, until Salvar writes it.
 * The PIX key type is the one column outside the edits map, so loading and saving each handle it
 * on their own.
 */
#include "registers/agencia_form.h"

#include "db/values.h"
#include "server/ui/text.h"
#include "session/agencia.h"
#include "session/main_module.h"

namespace registers {

using session::UniMainModule;
namespace ag = session::agencia;

namespace {
// 2 MiB, that is 2,097,152 bytes, the limit given to the upload control.
constexpr std::size_t kMaxLogoBytes = 2 * 1024 * 1024;
}

TFormAgencia* FormAgencia() { return instance<TFormAgencia>(); }

TFormAgencia::TFormAgencia() {
    SetCaption("Dados da agência");
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    SetColor(clWhite);
    SetKeyPreview(true);

    const TitleBar bar = titleBar(this, "Dados da agência", {.closeName = "fechar"});
    UniContainerPanel1 = bar.panel;
    UniLabel12 = bar.label;
    fechar = bar.close->onClick([this] { fecharClick(); });

    barra = make<TUniContainerPanel>(this, "barra")->align(alTop)->height(76)->color(clWhite);
    salvar = make<TUniButton>(barra, "salvar")->align(alLeft)->width(110)->margins(3)
                 ->caption(iconCaption("fa fa-check fa-2x", " Salvar"))->fontColor(clWhite)->cls("BotaoVerde")
                 ->onClick([this] { salvarClick(); });
    enviarLogo = make<TUniButton>(barra, "enviarLogo")->align(alLeft)->width(110)->margins(3)
                     ->caption(iconCaption("fa fa-picture-o fa-2x", " Enviar logo"))->fontColor(clWhite)
                     ->cls("BotaoAzul")->onClick([this] { enviarLogoClick(); });
    lbaviso = make<TUniLabel>(this, "lbaviso")->align(alTop)->height(40)->margins(12, 4, 12, 0)->bold()
                  ->fontColor(rgb(170, 0, 0));

    campos = make<TUniContainerPanel>(this, "campos")->align(alClient)->margins(12, 4, 12, 8);
    campos->SetAutoScroll(true);
    // A column added to campos() gets its label and box here, and is loaded and saved without
    // further code, because those steps walk the edits map.
    for (const ag::Campo& c : ag::campos()) {
        make<TUniLabel>(campos, std::string("lb") + c.coluna)->align(alTop)->height(20)->margins(0, 6, 0, 0)
            ->caption(c.rotulo)->bold();
        // The key type comes from a fixed list, so it gets a combo box in place of free text.
        if (std::string(c.coluna) == "pix_tipo") {
            pix_tipo = make<TUniComboBox>(campos, "pix_tipo")->align(alTop)->height(32)->label(c.rotulo);
            pix_tipo->SetItems(ag::tiposChavePix());
            continue;
        }
        // The key is the column name, which valor() and valores use as well, and the width limits
        // what can be typed.
        edits[c.coluna] = make<TUniEdit>(campos, c.coluna)->align(alTop)->height(32)->maxLength(c.largura)
                              ->label(c.rotulo);
    }
    make<TUniLabel>(campos, "lblogo")->align(alTop)->height(20)->margins(0, 6, 0, 0)->caption("Logo")->bold();
    logo = make<TUniImage>(campos, "logo")->align(alTop)->height(110)->label("Logo da agência");
    logo->SetCenter(true);

    UniFileUpload1 = make<TUniFileUpload>(this, "UniFileUpload1")->visible(false);
    UniFileUpload1->SetTitle("Enviar logo");
    UniFileUpload1->SetMaxAllowedSize(kMaxLogoBytes);
    UniFileUpload1->OnCompleted = [this](const std::string& FileName, const std::string& Bytes) {
        UniFileUpload1Completed(FileName, Bytes);
    };

    OnShow = [this] { UniFormShow(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

void TFormAgencia::UniFormShow() {
    // A logo uploaded but not saved before the screen was closed is dropped here, so a later
    // Salvar cannot write it.
    logoNovo_.clear();
    const ag::Dados d = ag::ler(*UniMainModule().conexao);
    for (auto& [coluna, edit] : edits) edit->SetText(d.valor(coluna));
    const auto& tipos = ag::tiposChavePix();
    // Stays -1, leaving the combo without a selection, when the stored type is empty or not in the
    // list.
    int indice = -1;
    for (std::size_t i = 0; i < tipos.size(); ++i)
        if (tipos[i] == d.valor("pix_tipo")) indice = static_cast<int>(i);
    pix_tipo->SetItemIndex(indice);
    logo->LoadFromBytes(d.logo);
    lbaviso->SetCaption(ag::avisoPendencias(d));
    // Other users can read the data but not change it; both handlers test the same flag again.
    salvar->SetEnabled(UniMainModule()._supervisor);
    enviarLogo->SetEnabled(UniMainModule()._supervisor);
}

void TFormAgencia::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

void TFormAgencia::salvarClick() {
    session::TUniMainModule& mm = UniMainModule();
    if (!mm._supervisor) return;
    // Read again for its logo alone, which has no box on the screen to come back from.
    const ag::Dados atual = ag::ler(*mm.conexao);
    ag::Dados d;
    for (auto& [coluna, edit] : edits) d.valores[coluna] = edit->Text();
    d.valores["pix_tipo"] = pix_tipo->ItemIndex() >= 0 ? pix_tipo->Text() : std::string();
    d = ag::confere(d);
    // Set after confere, whose result replaces d as a whole. Without a new upload the stored logo
    // is carried over, and the last argument of gravar says whether it changed.
    d.logo = logoNovo_.empty() ? atual.logo : logoNovo_;
    ag::gravar(*mm.conexao, d, !logoNovo_.empty());
    // Reached only once the write went through: if gravar throws, the uploaded logo is still held
    // for another try.
    logoNovo_.clear();
    // What was kept, as it will print (the PIX key in its code's form).
    for (auto& [coluna, edit] : edits) edit->SetText(d.valor(coluna));
    lbaviso->SetCaption(ag::avisoPendencias(d));
    ShowMessage("Dados da agência gravados.");
}

void TFormAgencia::enviarLogoClick() {
    if (UniMainModule()._supervisor) UniFileUpload1->Execute();
}

void TFormAgencia::UniFileUpload1Completed(const std::string&, const std::string& Bytes) {
    // The papers print JPEG and PNG pictures.
    const std::string kind = pictureExtension(Bytes);
    if (kind != "jpg" && kind != "png") {
        ShowMessage("Atenção! O logo deve ser uma imagem JPEG ou PNG.");
        return;
    }
    logoNovo_ = Bytes;
    logo->LoadFromBytes(Bytes);
    ShowMessage("Logo carregado: clique em Salvar para gravá-lo.");
}

void TFormAgencia::fecharClick() { Close(); }

}  // namespace registers
