#pragma once
#include <cstdint>

#include "db/dataset.h"
#include "server/ui/ui.h"

namespace reports {

using namespace ui;

// Who changed what: the history of one contract (its passengers' and seats' too) or of one
// package (its options, holds and contracts), newest first, read-only. Opened by
// mostrarHistoricoContrato or mostrarHistoricoPacote.
class TFormHistorico : public TUniForm {
public:
    TFormHistorico();

    // The contract or package shown (the other is 0).
    std::int32_t contrato = 0;
    std::int32_t pacote = 0;

    db::Dataset qhistorico;
    TDataSource DataSource1;
    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniLabel* titulo;
    TUniDBGrid* gridHistorico;
    TUniContainerPanel* UniContainerPanel2;
    TUniButton* fechar;

    void UniFormShow();
    void UniFormKeyDown(int& Key);
};

// The session's history screen, made on first use.
TFormHistorico* FormHistorico();

// Show the history of one contract, or of one package, modally and wait until it closes.
void mostrarHistoricoContrato(std::int32_t contrato);
void mostrarHistoricoPacote(std::int32_t pacote);

}  // namespace reports
