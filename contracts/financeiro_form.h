#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/dataset.h"
#include "server/ui/ui.h"
#include "session/financeiro.h"

namespace contracts {

using namespace ui;

// The money of one contract, opened by the contracts screen's Financeiro for the selected
// contract: total, received and balance, the schedule with each instalment's situation and what
// it asks today (fine and interest included), and the receipts. "Gerar parcelas", "Receber",
// "Estornar" (a supervisor's word) and "Recibo" (the receipt in the report viewer); for a
// contract cancelled with its money settled, "Termo de cancelamento". Opened by mostrarFinanceiro.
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
    TUniButton* termo;  // the cancellation's settlement, once cancelled with one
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
    void termoClick();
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

// "Receber": amount, date and method, applied to the open instalments ticked (all of them at
// first), oldest first. For late ones it proposes the fine and interest; waiving the fine or the
// interest, a discount (with its reason) and a date other than today need a supervisor's word.
// The proposal follows every change of the ticks, the waivers, the discount and the date; the
// preview shows, before Confirmar, what each instalment gets and what stays open.
class TFormReceber : public TUniForm {
public:
    TFormReceber();

    std::int32_t contrato = 0;
    std::int32_t _recibo = 0;  // the receipt recorded, 0 when none

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lbdevido;
    TUniContainerPanel* campos;
    TUniLabel* lbvalor;
    TUniFormattedNumberEdit* valor;
    TUniLabel* lbdata;
    TUniDateTimePicker* data;
    TUniLabel* lbforma;
    TUniComboBox* forma;
    TUniCheckBox* dispensarMulta;
    TUniCheckBox* dispensarJuros;
    TUniLabel* lbdesconto;
    TUniFormattedNumberEdit* desconto;
    TUniLabel* lbmotivoDesconto;
    TUniEdit* motivoDesconto;
    TUniLabel* lbobservacao;
    TUniEdit* observacao;
    TUniContainerPanel* lado;
    TUniLabel* lbparcelas;
    TUniContainerPanel* parcelas;  // one check box an open instalment, "parcela" + its number
    TUniLabel* lbprevia;
    TUniMemo* lbproposta;          // the preview
    TUniContainerPanel* botoes;
    TUniButton* confirmar;
    TUniButton* cancelar;

    void UniFormShow();
    // The ticks, the waivers, the discount or the date changed: a new proposal, unless the
    // seller typed an amount of his own, and the preview.
    void propostaChange();
    // The amount changed: the preview.
    void valorChange();
    void confirmarClick();

private:
    // Reads the contract again: what is due, the instalments to tick and the version the receipt
    // is checked by.
    void le();
    // The receipt as the dialog stands; nothing (a message shown) when the boxes hold no number.
    std::optional<session::financeiro::Recebimento> recebimento();
    void mostraPrevia();
    std::string pedido_;  // the mark of this dialog's request
    session::financeiro::Contrato dados_;
    std::vector<std::pair<std::int32_t, TUniCheckBox*>> marcas_;  // instalment code, its tick
    session::financeiro::Centavos proposto_ = -1;  // the amount last proposed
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
