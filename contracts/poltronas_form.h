#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/ui/ui.h"
#include "session/onibus.h"

namespace contracts {

using namespace ui;

// The bus seat map of one contract: the picture of the package's bus model over 56 seat
// buttons, green free, blue held by this contract, red held by another. A click takes a free
// seat (up to the contract's number of passengers) for a passenger of the contract, or frees
// one of this contract's seats, or gives it to the passenger chosen in "Passageiro". A package
// with several vehicles shows one at a time, chosen in "Ônibus"; the contract's seats on all of
// them count against its passengers, and a passenger chosen takes a seat on this one leaving
// the one they had on any. Opened by mostrarPoltronas; the map counts the passengers itself.
class TForm_poltronas : public TUniForm {
public:
    TForm_poltronas();

    static constexpr int kPoltronas = 56;

    // The contract and the bus shown: first the one mostrarPoltronas gave, then the one chosen.
    std::int32_t pacote = 0;
    std::int32_t modelo = 0;
    std::int32_t numero = 0;
    std::int32_t contrato = 0;
    // The contract's passengers, as the last reading of the bus counted them.
    std::int32_t passageiros = 0;
    // This contract's seats on this bus, as last counted.
    std::int32_t _selecionado = 0;
    // The package's vehicles, as read when the map opened.
    std::vector<session::Onibus> veiculos;

    // Shown only for a package with several vehicles: which one the map shows.
    TUniContainerPanel* painelOnibus;
    TUniLabel* lbonibus;
    TUniComboBox* onibus;

    // The bus models, for the picture.
    TDataSource DataSource1;
    TUniDBImage* UniDBImage1;
    TUniPanel* UniPanel1;
    TUniImage* UniImage1;
    TUniImage* UniImage2;
    TUniPanel* UniPanel2;
    TUniButton* fechar;
    TUniButton* salvar;
    TUniLabel* lbvagas;
    TUniLabel* lbreservas;
    TUniLabel* UniLabel1;
    TUniLabel* UniLabel2;
    TUniLabel* UniLabel3;
    // Whose seat a click gives: the first passenger without one, or the one chosen here.
    TUniLabel* lbpassageiro;
    TUniComboBox* passageiro;
    // The seat buttons, by seat number (index 0 unused).
    std::array<TUniBitBtn*, kPoltronas + 1> poltronas{};

    void UniFormShow();
    void UniFormClose();
    void UniFormKeyDown(int& Key);
    void UniBitBtn3Click(TUniBitBtn* Sender);
    void onibusChange();
    void salvarClick();
    void fecharClick();

    // Who holds a seat on this bus, as the last reading found it.
    struct Ocupante {
        std::int32_t contrato = 0;
        std::int32_t passageiro = 0;  // cliente_contrato.codigo of who sits there; 0: the contract's
        std::string nomepassageiro;
        std::string nome;         // the user who took it
        std::string data;         // dd/mm/yyyy
        std::string hora;         // hh:mm
        std::string nomecliente;  // the client of the holding contract
    };
    // The whole bus as one statement reads it.
    struct Leitura {
        std::array<std::optional<Ocupante>, kPoltronas + 1> poltronas;
        std::optional<std::int32_t> passageiros;  // the contract's passengers now
        std::int32_t todas = 0;  // the contract's seats on every vehicle of the package
        // The contract's seats on the package's other vehicles: passenger, "Ônibus 2, poltrona 05".
        std::vector<std::pair<std::int32_t, std::string>> outras;
    };

    // Reads the bus again and colours every seat; counts this contract's seats.
    void verificareservas();
    // Counts this contract's seats from the last reading: lbreservas and _selecionado.
    void buscaminhaspoltronas();
    // The holder of seat `poltrona` in the last reading; null when it was free.
    const Ocupante* veriffireserva(int poltrona) const;

    enum class Gravacao { Gravada, Ocupada, Limite, Cancelado };
    // Takes seat `poltrona` for the contract in one transaction and colours the map from the
    // bus as that transaction saw it. Ocupada: a contract (maybe this one) holds the seat. The
    // seat goes to passenger `para` (its earlier seat, if any, is freed), or with 0 to the first
    // passenger without one.
    Gravacao gravareserva(int poltrona, std::int32_t para = 0);
    // Gives this contract's seat `poltrona` to passenger `para`; the seat's former passenger
    // gets `para`'s former seat, if there was one.
    void entregaPoltrona(int poltrona, std::int32_t para);
    // The contract's passengers, in the list's order, as read when the map opened.
    struct Passageiro {
        std::int32_t codigo = 0;
        std::string nome;
    };
    const std::vector<Passageiro>& passageirosDoContrato() const { return passageiros_; }

private:
    // The map's own statements: the seat's insert, its delete, the reading of the bus.
    db::Dataset qinsere, qauxapaga, qverificareserva;

    Leitura leOnibus();
    // Binds the contract and this bus (pacote, modelo, numero) to a statement's parameters.
    void noOnibus(db::Dataset& q) const;
    void lePassageiros();
    // The passenger chosen in `passageiro`, or 0 for the first one without a seat.
    std::int32_t escolhido() const;
    void mostra(const Leitura& leitura);
    // The picture of the model of the bus shown.
    void mostraModelo();
    void pinta(int poltrona);
    void liberaPoltrona(int poltrona);

    Leitura ultima_;
    std::vector<Passageiro> passageiros_;
};

// The session's seat map, made on first use.
TForm_poltronas* Form_poltronas();

// The bus a contract's seats are on: its package's, with the package's bus model and number.
struct OnibusDoContrato {
    std::int32_t contrato = 0, pacote = 0, modelo = 0, numero = 0;
};
// Shows the seat map of `onibus` modally and waits until it closes.
void mostrarPoltronas(const OnibusDoContrato& onibus);

// The seat plan: the seat at row `fila` (0 front to 13 rear) and place `lugar` (0 top window,
// 1 top aisle, 2 bottom aisle, 3 bottom window), and where its button stands in the seat area.
int numeroDaPoltrona(int fila, int lugar);
// Each seat button is this square; the seat area under the bus picture is this high.
inline constexpr int kLadoDaPoltrona = 52;
inline constexpr int kAreaDasPoltronas = 250;
int esquerdaDaPoltrona(int poltrona);
int topoDaPoltrona(int poltrona);

}  // namespace contracts
