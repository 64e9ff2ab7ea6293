/*
 * Keeps the register of bus models and links a picture to each. The search reloads the session's
 * qmodeloonibus, and the image box below the grid shows the current row's picture, fetched by
 * code. An upload goes from the button through the hidden upload control to the completion
 * handler, which checks the content, makes sure there is a row to hold it, posts pending edits,
 * writes the bytes with a separate statement and refreshes the dataset.
 */
#include "registers/modelo_onibus_form.h"

#include "db/statement.h"
#include "db/transaction.h"
#include "server/ui/text.h"
#include "session/main_module.h"

namespace registers {

using session::UniMainModule;

TformModeloOnibus* formModeloOnibus() { return instance<TformModeloOnibus>(); }

TformModeloOnibus::TformModeloOnibus()
    : RegisterForm(UniMainModule().qmodeloonibus, "Modelos de ônibus", 603, 503) {
    SetCaption("Modelos de ônibus");
    addSearch(180, true, true);
    btupload = addBarButton("btupload", "fa fa-filter", "Vincular imagem", 130);
    btupload->OnClick = [this] { btuploadClick(); };
    gridModelo = addGrid("gridModelo", {
        {"codigo", "Código", 64, false},
        {"descricao", "Descrição", 369, false},
        {"lugares", "Lugares", 114, false},
    });
    gridModelo->OnDblClick = [this] { gridModeloDblClick(); };

    // The current model's picture, so that the one linked can be seen.
    UniDBImage1 = make<TUniDBImage>(this, "UniDBImage1")->align(alBottom)->height(110)->margins(4)
                      ->label("Imagem do modelo")->dataSource(&DataSource1)->dataField("imagem_md5");
    UniDBImage1->SetCenter(true);
    // Captures nothing and reads the code when called, so it follows the current row instead of
    // the one present when the screen was built.
    UniDBImage1->SetPictureLoader([] {
        const db::Dataset& q = UniMainModule().qmodeloonibus;
        return UniMainModule().imagemModelo(q.fieldByName("codigo").asInteger());
    });

    // Kept invisible, as btuploadClick is what starts it through Execute.
    UniFileUpload1 = make<TUniFileUpload>(this, "UniFileUpload1")->visible(false);
    UniFileUpload1->SetTitle("Upload");
    UniFileUpload1->SetMessages({"Uploading...", "Please Wait", "Cancel", "Processing...", "Upload Error", "Upload",
                                 "Please Select a File", "Browse..."});
    UniFileUpload1->SetMaxAllowedSize(kMaxPictureBytes);
    UniFileUpload1->OnCompleted = [this](const std::string& FileName, const std::string& Bytes) {
        UniFileUpload1Completed(FileName, Bytes);
    };
    OnShow = [this] { UniFormShow(); };
    closeDataOnClose();
}

// Each showing runs the search again with whatever the box holds.
void TformModeloOnibus::UniFormShow() { btnFiltrarClick(); }

// The dataset is closed before its statement changes, and :pesquisa is bound after the statement
// that names it.
void TformModeloOnibus::btnFiltrarClick() {
    db::Dataset& qmodeloonibus = UniMainModule().qmodeloonibus;
    qmodeloonibus.close();
    // A model saved with only its picture still shows up on an empty search, where it can be named.
    qmodeloonibus.setSql(std::string("select ") + session::kModeloOnibusColunas +
                         " from modelo_onibus  where ifnull(descricao, \"\") like :pesquisa   order by descricao ");
    qmodeloonibus.paramByName("pesquisa").setString(db::likeContains(edtpesquisa->Text()));
    qmodeloonibus.open();
}

void TformModeloOnibus::btuploadClick() { UniFileUpload1->Execute(); }

void TformModeloOnibus::UniFileUpload1Completed(const std::string&, const std::string& Bytes) {
    // Only a picture the browsers show, known by its content rather than by its name.
    const std::string kind = pictureExtension(Bytes);
    // Refused before the dataset is touched, so a wrong file neither appends a row nor posts one
    // being typed.
    if (kind != "jpg" && kind != "png" && kind != "gif" && kind != "webp") {
        ShowMessage("Atenção! O arquivo enviado não é uma imagem. Envie uma imagem JPEG, PNG, GIF ou WebP.");
        return;
    }
    session::TUniMainModule& mm = UniMainModule();
    db::Dataset& qmodeloonibus = mm.qmodeloonibus;
    // With an empty list and nothing being typed there is no row to take the picture, so one is
    // added. A row already in insert or edit mode is used as it is.
    if (qmodeloonibus.state() != db::DatasetState::Edit && qmodeloonibus.state() != db::DatasetState::Insert &&
        qmodeloonibus.isEmpty())
        qmodeloonibus.append();
    // The row as typed and its picture, written together; the dataset keeps only the digest.
    db::transact(*mm.conexao, [&] {
        // Posting comes first because the update finds its row by codigo: a row just appended must
        // be in the table by then, or the update would match nothing.
        if (qmodeloonibus.state() != db::DatasetState::Browse) qmodeloonibus.post();
        // A second dataset on the same connection, so that the update belongs to this transaction
        // and leaves the statement of qmodeloonibus alone.
        db::Dataset q(mm.conexao, "qaux");
        q.setSql("update modelo_onibus set imagem = :imagem where codigo = :codigo");
        q.paramByName("imagem").setBytes(Bytes);
        q.paramByName("codigo").setInteger(qmodeloonibus.fieldByName("codigo").asInteger());
        q.execute();
    });
    // The update went past qmodeloonibus, so it is read again for the image box, which is bound to
    // imagem_md5, to follow the new picture.
    qmodeloonibus.refresh();
}

void TformModeloOnibus::gridModeloDblClick() {
    // The description stands as the name of the model picked; outside picking the double click is
    // ignored.
    if (_pesquisando) pickCurrentRow("descricao");
}

}  // namespace registers
