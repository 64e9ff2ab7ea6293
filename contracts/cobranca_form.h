#pragma once
#include <vector>

#include "db/dataset.h"
#include "server/ui/ui.h"
#include "session/cobranca.h"

namespace contracts {

using namespace ui;

// "Cobrança", from Contas a receber: the open instalments due in 7 days, in 3 days, today, and late
// by 2 days or more, with the client, his mobile number and the last reminder; WhatsApp opens the
// click-to-chat link with the message, E-mail sends it with the booklet attached. Every reminder
// sent is recorded; a second one of the same instalment on the same day asks first.
class TFormCobranca : public TUniForm {
public:
    TFormCobranca();

    db::Dataset qcobranca;
    TDataSource DataSource1;  // qcobranca

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* fechar;
    TUniLabel* lbinfo;
    TUniContainerPanel* barra;
    TUniButton* whatsapp;
    TUniButton* email;
    TUniDBGrid* gridCobranca;

    void UniFormShow();
    void UniFormKeyDown(int& Key);
    void whatsappClick();
    void emailClick();
    void fecharClick();

private:
    void atualiza();
    // The selected row's item, or null (with a message) when none is selected.
    const session::cobranca::Item* selecionado();
    // Asks before a second reminder of the day; true to go on.
    bool confirmaSegundo(const session::cobranca::Item& i);

    std::vector<session::cobranca::Item> itens_;
    db::Date hoje_;
};

TFormCobranca* FormCobranca();

}  // namespace contracts
