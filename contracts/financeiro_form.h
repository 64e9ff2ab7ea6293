#pragma once
#include <cstdint>
#include <string>

#include "db/dataset.h"
#include "server/ui/ui.h"
#include "session/financeiro.h"

namespace contracts {

using namespace ui;

// The money of one contract, opened by the contracts screen's Financeiro for the selected
// contract: total, received and balance, the schedule with each instalment's situation and what
// it asks today (fine and interest included), and the receipts. "Gerar parcelas", "Receber",
// "Estornar" (supervisors) and "Recibo" (the receipt in the report viewer). Opened by
// mostrarFinanceiro.
class TFormFinanceiro : public TUniForm {
public:
    TFormFinanceiro();

    std::int32_t contrato = 0;

    db::Dataset qparcela;
    db::Dataset qrecebimento;
    TDataSource DataSource1;  // qparcela
    TDataSource DataSource2;  // qrecebimento

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* fechar;
    TUniContainerPanel* painelContrato;
    TUniLabel* lbcontrato;
    TUniLabel* lbtotais;
    TUniLabel* lbaviso;
    TUniContainerPanel* barra;
    TUniButton* gerar;
    TUniButton* receber;
    TUniButton* estornar;
    TUniButton* recibo;
    TUniButton* pix;    // the selected instalment's PIX code
    TUniButton* carne;  // the booklet of the open instalments
    TUniLabel* lbparcelas;
    TUniDBGrid* gridParcelas;
    TUniLabel* lbrecebimentos;
    TUniDBGrid* gridRecebimentos;

    void UniFormShow();
    void UniFormKeyDown(int& Key);
    void gerarClick();
    void receberClick();
    void estornarClick();
    void reciboClick();
    void pixClick();
    void carneClick();
    void fecharClick();

    // Reads the contract, its schedule and receipts again and shows them.
    void atualiza();
    const session::financeiro::Contrato& dados() const { return dados_; }

private:
    std::int32_t reciboSelecionado() const;
    session::financeiro::Contrato dados_;
};

TFormFinanceiro* FormFinanceiro();

// "PIX" of one instalment: its QR code, the code to copy ("copia e cola"), the amount and its date.
class TFormPix : public TUniForm {
public:
    TFormPix();

    std::int32_t contrato = 0;
    int numero = 0;  // the instalment's number

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lbparcela;
    TUniLabel* lbvalor;
    TUniImage* qrcode;
    TUniLabel* lbcodigo;
    TUniMemo* codigo;
    TUniContainerPanel* botoes;
    TUniButton* copiar;
    TUniButton* fechar;

    void UniFormShow();
    void copiarClick();
};

TFormPix* FormPix();

// Shows the money of contract `contrato` modally and waits until it closes.
void mostrarFinanceiro(std::int32_t contrato);

// "Gerar parcelas": the down payment, the number of monthly instalments and the first due date.
class TFormGerarParcelas : public TUniForm {
public:
    TFormGerarParcelas();

    std::int32_t contrato = 0;
    bool _cancelado = true;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lbinfo;
    TUniLabel* lbentrada;
    TUniFormattedNumberEdit* entrada;
    TUniLabel* lbvencimentoEntrada;
    TUniDateTimePicker* vencimentoEntrada;
    TUniLabel* lbquantidade;
    TUniNumberEdit* quantidade;
    TUniLabel* lbvencimento;
    TUniDateTimePicker* vencimento;
    TUniContainerPanel* botoes;
    TUniButton* confirmar;
    TUniButton* cancelar;

    void UniFormShow();
    void confirmarClick();
};

TFormGerarParcelas* FormGerarParcelas();

// "Receber": amount, date and method, applied to the oldest open instalments. For late ones it
// proposes the fine and interest, which the seller may waive (recorded as waived).
class TFormReceber : public TUniForm {
public:
    TFormReceber();

    std::int32_t contrato = 0;
    std::int32_t _recibo = 0;  // the receipt recorded, 0 when none

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lbdevido;
    TUniLabel* lbvalor;
    TUniFormattedNumberEdit* valor;
    TUniLabel* lbdata;
    TUniDateTimePicker* data;
    TUniLabel* lbforma;
    TUniComboBox* forma;
    TUniCheckBox* dispensar;
    TUniLabel* lbobservacao;
    TUniEdit* observacao;
    TUniLabel* lbproposta;
    TUniContainerPanel* botoes;
    TUniButton* confirmar;
    TUniButton* cancelar;

    void UniFormShow();
    void propostaChange();
    void confirmarClick();

private:
    // Reads the contract again: what is due, the proposal and the version the receipt is checked by.
    void le();
    std::string pedido_;  // the mark of this dialog's request
    session::financeiro::Contrato dados_;
};

TFormReceber* FormReceber();

// "Estornar": the reason of a reversal.
class TFormEstorno : public TUniForm {
public:
    TFormEstorno();

    std::int32_t contrato = 0;
    std::int32_t recibo = 0;
    std::string descricao;  // what is reversed, as the list shows it
    bool _cancelado = true;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lbrecibo;
    TUniLabel* lbmotivo;
    TUniMemo* motivo;
    TUniContainerPanel* botoes;
    TUniButton* confirmar;
    TUniButton* cancelar;

    void UniFormShow();
    void confirmarClick();
};

TFormEstorno* FormEstorno();

}  // namespace contracts
