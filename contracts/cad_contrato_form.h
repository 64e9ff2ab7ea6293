#pragma once
#include <cstdint>
#include <string>

#include "server/ui/ui.h"
#include "session/onibus.h"

namespace contracts {

using namespace ui;

// The contract editor: one contract of the package filtered on the contracts screen, with its
// client (picked on the clients screen), payment option, value, observation, the Pago and
// Documentos Ok flags and its passengers. Opened by novoContrato (after a seat hold) or
// alterarContrato (a listed contract). Saving writes the contract, the release of the held seats
// and the passengers in one transaction; a finished contract is read-only.
class TForm_CadContrato : public TUniForm {
public:
    TForm_CadContrato();

    enum class Opcao { Novo, Alterando };
    Opcao opcao = Opcao::Novo;
    std::int32_t pacote = 0;  // the contract's package
    bool finalizado = false;
    std::string dataFinalizado;  // dd/mm/yyyy of a finished contract, for its read-only line
    std::int32_t qtde_passageiros = 0;

    TDataSource DataSource1;  // qforma_pacote
    TDataSource DataSource2;  // qcliente_contrato

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* lbfinalizado;  // "Contrato finalizado em dd/mm/aaaa: somente leitura"
    TUniGroupBox* UniGroupBox1;
    TUniContainerPanel* UniContainerPanel3;
    TUniLabel* UniLabel2;
    TUniLabel* minimo;
    TUniLabel* UniLabel5;
    TUniLabel* vagas;
    TUniLabel* UniLabel8;
    TUniLabel* vendidos;
    TUniLabel* UniLabel7;
    TUniLabel* andamento;
    TUniLabel* UniLabel13;
    TUniLabel* saldo;
    TUniNumberEdit* codigo;
    TUniEdit* reservado;
    TUniDateTimePicker* data;
    TUniNumberEdit* cliente;
    TUniEdit* nome;
    TUniSpeedButton* UniSpeedButton5;
    TUniDBLookupComboBox* forma;
    TUniDBNumberEdit* UniDBNumberEdit1;
    TUniCheckBox* ckdocumentos;
    TUniCheckBox* ckpago;
    TUniCheckBox* ckfora;  // "Venda fora do estabelecimento"
    TUniLabel* lbcredito;  // the client's credit for another trip, when there is one
    TUniDBLookupComboBox* UniDBLookupComboBox1;
    TUniFormattedNumberEdit* valor;
    TUniDBNumberEdit* UniDBNumberEdit2;
    TUniEdit* edtobservacao;
    TUniPanel* UniPanel1;
    TUniEdit* nomeclie;
    // Fills the passenger's boxes from a client picked on the clients screen.
    TUniSpeedButton* buscapassageiro;
    TUniComboBox* tipodocumento;  // "RG", "CNH", "Passaporte", ...: its number goes in `rg`
    TUniEdit* rg;
    TUniEdit* orgaoemissor;
    TUniEdit* cpf;
    TUniDateTimePicker* nascimento;
    TUniEdit* tamanhocamiseta;
    // A child's papers: the travel authorisation shown, and who travels as guardian.
    TUniCheckBox* autorizacao;
    TUniLabel* lbresponsavel;
    TUniEdit* responsavel;
    TUniButton* UniButton1;
    // Where the passenger boards, shown when the package has boarding points: the first unless
    // another is chosen.
    TUniLabel* lbembarque;
    TUniComboBox* embarque;
    TUniDBGrid* UniDBGrid1;
    TUniButton* fechar;
    TUniButton* salvar;

    void UniFormShow();
    void UniFormClose();
    void UniFormKeyDown(int& Key);
    void clienteEnter();
    void clienteExit();
    void UniSpeedButton5Click();
    void buscapassageiroClick();
    void formaChange();
    void UniButton1Click();
    void UniDBGrid1DblClick();
    void ckdocumentosClick();
    void ckpagoClick();
    void ckforaClick();
    // The chosen client's credit beside the observation.
    void mostraCredito();
    void salvarClick();
    void fecharClick();
    void retornofechar(int Result);

    // The Brazilian CPF check digits of `Value`, with or without the separators.
    bool SetCPF(const std::string& Value);

private:
    // The package's boarding points, as read when the editor opened, in the choice's order.
    std::vector<session::LocalEmbarque> locais_;
    // The value box as passengers × the price of the option qforma_pacote stands on.
    void recalculaValor();
    // Writes a flag of the saved contract at once.
    void gravaFlag(const char* coluna, bool ligado);
    // Stamps every passenger with the contract's code and writes them, in the caller's transaction;
    // a seat whose passenger was taken off goes to the first passenger left without one.
    void gravaPassageiros(std::int32_t contrato);
    // Empties the passenger's boxes for the next one (the shirt size stays).
    void limpaPassageiro();
    // Every box read-only but the two flags, with the line that says why.
    void somenteLeitura();
    // Saves a new contract, its hold ended and its passengers sold, under the rule of the seats.
    void salvaNovo();
};

// The session's contract editor, made on first use.
TForm_CadContrato* Form_CadContrato();

// The package's counters as the contracts screen shows them, repeated at the editor's top.
struct Contadores {
    std::int64_t minimo = 0, vagas = 0, vendidos = 0, andamento = 0, saldo = 0;
};
// Show the editor modally and wait until it closes: a new contract of `pacote` after a seat
// hold, or the contract of the contracts list's current row `linha` (`qcontrato`'s fields).
void novoContrato(std::int32_t pacote, const Contadores& contadores);
void alterarContrato(const db::Dataset& linha, const Contadores& contadores);


}  // namespace contracts
