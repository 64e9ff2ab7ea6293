#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/statement.h"
#include "reports/financeiro_docs.h"
#include "server/ui/ui.h"

namespace reports {

using namespace ui;

enum class Relatorio { Contrato, Pacote, Embarque, Faltaram, Recibo, ContasReceber, Caixa, Carne, TermoCancelamento, Relacao };

struct RelacaoPassageiros;

// The openings of the report viewer: each shows one document modally and waits until the viewer
// closes; a contract's says whether its document was written whole (the opener finishes it).
[[nodiscard]] bool mostrarContrato(std::int32_t contrato);
void mostrarRelatorioPacote(std::int32_t pacote);
void mostrarListaEmbarque(std::int32_t pacote);
void mostrarFaltaram(std::int32_t pacote);  // the passengers not checked in
void mostrarRecibo(std::int32_t recibo);
void mostrarContasReceber(const FiltroReceber& filtro);
void mostrarCaixa(db::Date dia);
// The contract's payment booklet; a cancelled contract's, or one with nothing open, or without the
// agency's PIX key, is refused with a message (server::UserError) before the viewer opens.
void mostrarCarne(std::int32_t contrato);
// The "Termo de cancelamento" of a contract cancelled with its money settled; refused with a
// message (server::UserError) for one without a settlement, before the viewer opens.
void mostrarTermoCancelamento(std::int32_t contrato);
// A bus's passenger list as read (and, when issued, recorded) by its opener: the paper shows
// exactly those passengers.
void mostrarRelacaoPassageiros(std::shared_ptr<const RelacaoPassageiros> relacao);

// The report viewer: on show the document is written as a PDF into the session's cache folder
// and the frame gets its URL.
class Tform_relatorio : public TUniForm {
public:
    Tform_relatorio();

    // What the viewer was opened with; none (shown without an opening) shows nothing.
    struct Pedido {
        Relatorio relatorio = Relatorio::Contrato;
        std::int32_t contrato = 0, pacote = 0, recibo = 0;
        FiltroReceber filtroReceber;
        db::Date diaCaixa;
        std::shared_ptr<const RelacaoPassageiros> relacao;
    };
    // Shows `pedido` modally; true when a contract's document was written whole.
    bool mostrar(const Pedido& pedido);
    const std::optional<Pedido>& pedido() const { return pedido_; }

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* UniButton10;
    TUniLabel* lbaviso;  // above a contract while the agency's data hold placeholder values
    TUniURLFrame* frame;

    void UniFormShow();
    void UniButton10Click();
    // The values the contract document asks for by name: "contrato", "usuario" and
    // "valorpago"; NULL for any other name.
    db::Datum frxReportGetValue(const std::string& VarName);

private:
    void imprimeContrato();

    std::optional<Pedido> pedido_;
    bool contratoImpresso_ = false;        // the contract's document was written whole
    std::optional<db::Decimal> valorPago_; // the printed contract's stored price
};

// The session's report viewer, made on first use.
Tform_relatorio* form_relatorio();

}  // namespace reports
