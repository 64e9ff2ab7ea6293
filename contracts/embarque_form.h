#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "reports/lista_embarque.h"
#include "server/ui/ui.h"

namespace contracts {

using namespace ui;

// The check-in at the bus door, made for a tablet: every passenger of the package's open and
// finished contracts in boarding order (by vehicle, boarding point and seat; one vehicle or one
// point at a time when chosen), each with a large button to mark "Embarcou" or to undo it,
// a search by name or document, and the counters. A mark is stored at once (table `embarque`,
// the database's time and the user); a timer re-reads the list every second, so tablets checking
// in the same bus see each other's marks. "Faltaram" prints those not checked in. Opened by
// mostrarEmbarque.
class TFormEmbarque : public TUniForm {
public:
    TFormEmbarque();

    std::int32_t pacote = 0;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* fechar;
    TUniContainerPanel* painelPacote;
    TUniLabel* lbpacote;
    TUniLabel* lbonibus;
    TUniContainerPanel* barra;
    TUniSimplePanel* painelBusca;
    TUniLabel* lbbusca;
    TUniEdit* edtbusca;
    TUniLabel* lbembarcados;
    TUniLabel* lbfaltam;
    TUniButton* faltaram;
    TUniButton* relacao;  // the passenger list of each bus (packages::mostrarRelacao)
    // Shown for a package with several vehicles or with boarding points: which the list shows.
    TUniContainerPanel* filtros;
    TUniLabel* lbfiltroonibus;
    TUniComboBox* filtroonibus;  // "Todos os ônibus", each vehicle, "Sem poltrona"
    TUniLabel* lbfiltrolocal;
    TUniComboBox* filtrolocal;   // "Todos os locais", each boarding point
    TUniPanel* lista;  // one panel per passenger; scrolls on a small screen
    TUniLabel* lbvazio;
    TUniTimer* atualizacao;

    void UniFormShow();
    void UniFormKeyDown(int& Key);
    void edtbuscaChange();
    void filtroChange();
    void atualizacaoTimer();
    void faltaramClick();
    void relacaoClick();
    void fecharClick();
    // The button of a passenger's row: marks the passenger or undoes the mark, as it showed.
    void embarqueClick(std::int32_t passageiro);

    // The passengers as last read, in seat order.
    const std::vector<reports::ContratoEmbarque>& contratos() const { return contratos_; }

private:
    struct Linha {
        std::int32_t passageiro = 0;
        TUniPanel* painel = nullptr;
        TUniLabel* poltronas = nullptr;
        TUniLabel* nome = nullptr;
        TUniLabel* documentos = nullptr;
        TUniLabel* situacao = nullptr;
        TUniLabel* onde = nullptr;  // the bus and the boarding point, when the package has several or any
        TUniButton* botao = nullptr;
        bool embarcou = false;  // what the button shows
    };
    // Reads the list again and shows it; rows are made again only when the passengers changed.
    void atualiza();
    void montaLinhas();
    void mostraLinhas();
    const reports::PassageiroEmbarque* passageiro(std::int32_t codigo) const;
    // The passengers in boarding order: each vehicle by point and seat, then those without a seat.
    std::vector<reports::LinhaEmbarque> sequencia() const;
    // Whether the chosen vehicle and point show this passenger.
    bool noFiltro(const reports::PassageiroEmbarque& p) const;

    std::vector<reports::ContratoEmbarque> contratos_;
    std::vector<session::Onibus> onibus_;
    std::vector<session::LocalEmbarque> locais_;
    std::vector<Linha> linhas_;
    std::vector<TUniPanel*> retiradas_;  // rows replaced, hidden until the next rebuild
};

// The session's check-in screen, made on first use.
TFormEmbarque* FormEmbarque();

// Shows the check-in of package `pacote` modally and waits until it closes.
void mostrarEmbarque(std::int32_t pacote);

// Whether a passenger matches the search: the text within the name (case and accents aside), or
// its digits within the RG's or the CPF's digits. An empty search matches everyone.
bool buscaEmbarque(const reports::PassageiroEmbarque& p, const std::string& busca);

}  // namespace contracts
