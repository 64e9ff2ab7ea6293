#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "server/ui/ui.h"

namespace reports {
struct RelacaoPassageiros;
}

namespace packages {

using namespace ui;

// "Relação de passageiros": the list each bus of a package must carry, one row per vehicle with
// how many passengers it carries, when its list was issued and by whom, and how many passengers
// were added or replaced since; each row prints the list (report viewer), downloads it as a
// spreadsheet, or issues it ("Emitir": recorded with its passengers, the count starts again).
// Before a list is shown, the passengers without a seat are named, and incomplete documents and
// changes past a fifth of the issued list are asked about. Opened by mostrarRelacao from the
// packages screen and the check-in screen.
class TFormRelacao : public TUniForm {
public:
    TFormRelacao();

    std::int32_t pacote = 0;

    TUniContainerPanel* UniContainerPanel1;
    TUniLabel* UniLabel12;
    TUniButton* fechar;
    TUniLabel* lbpacote;       // the package and its departure
    TUniLabel* lbsempoltrona;  // the passengers without a seat, on no bus's list
    TUniPanel* lista;          // one panel per vehicle; scrolls on a small screen

    void UniFormShow();
    void UniFormKeyDown(int& Key);
    void fecharClick();
    // The buttons of vehicle `onibus` (0 the package's own bus).
    void visualizarClick(int onibus);
    void planilhaClick(int onibus);
    void emitirClick(int onibus);

private:
    struct Linha {
        TUniPanel* painel = nullptr;
        TUniLabel* titulo = nullptr;
        TUniLabel* veiculo = nullptr;
        TUniLabel* passageiros = nullptr;
        TUniLabel* situacao = nullptr;
        TUniButton* visualizar = nullptr;
        TUniButton* planilha = nullptr;
        TUniButton* emitir = nullptr;
    };
    std::vector<Linha> linhas_;
    // Reads every vehicle's list again and shows where each stands.
    void atualiza();
    // The warnings before list `r` goes out: the passengers without a seat told, incomplete
    // documents (and, unless issuing, changes past a fifth) asked about; true to go on.
    bool confirma(const reports::RelacaoPassageiros& r, const char* verbo, bool quinto);
};

// The session's dialog, made on first use.
TFormRelacao* FormRelacao();
// Shows the dialog for `pacote` modally and waits until it closes.
void mostrarRelacao(std::int32_t pacote);

// The list as a spreadsheet, in the passenger export's format (";" after every value, CR LF,
// Windows-1252): the heading's lines as caption and value, an empty line, then the header
// "numero;nome;tipo_documento;documento;orgao_emissor;poltrona;local_embarque;menor;" and one
// line per passenger.
std::string relacaoCsv(const reports::RelacaoPassageiros& r);
// Its file's name: "relacao <package> onibus <n>.csv" as the passenger export names files.
std::string relacaoCsvNome(const reports::RelacaoPassageiros& r);

}  // namespace packages
