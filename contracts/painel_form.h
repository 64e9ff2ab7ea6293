#pragma once
#include <cstdint>
#include <vector>

#include "server/ui/chart.h"
#include "server/ui/ui.h"

namespace contracts {

using namespace ui;

// "Painel", from the main menu for every user: the agency at a glance in three charts, each
// fed by its own event once the browser shows it. Ocupação: one stacked bar per active package
// (sold, held, free), the fullest first; a bar opens the contracts screen on its package.
// Vendas: contracts and value per week of the last 12, cancelled ones apart. Recebimentos: what
// the open instalments ask per week of the next 8, and what is overdue today. Próximas saídas:
// the active packages leaving in the next 30 days, by departure, each bar opening its contracts.
class TFormPainel : public TUniForm {
public:
    TFormPainel();

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* fechar;
    TUniContainerPanel* corpo;
    TUniChart* graficoOcupacao;
    TUniChart* graficoVendas;
    TUniChart* graficoRecebimentos;
    TUniChart* graficoSaidas;  // "Próximas saídas": the active packages leaving in the next 30 days

    void UniFormKeyDown(int& Key);
    void graficoOcupacaoLoad();
    void graficoOcupacaoBarClick(int index);
    void graficoVendasLoad();
    void graficoRecebimentosLoad();
    void graficoSaidasLoad();
    void graficoSaidasBarClick(int index);
    void fecharClick();

private:
    // The packages of the occupancy chart's bars, in their order.
    std::vector<std::int32_t> pacotes_;
    std::vector<std::int32_t> saidas_;  // the same for the departures' bars
    // Opens the contracts screen on `pacote`, then reads every chart again.
    void abrePacote(std::int32_t pacote);
};

TFormPainel* FormPainel();

}  // namespace contracts
