#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/values.h"
#include "reports/pdf.h"
#include "session/onibus.h"
#include "session/relacao.h"

namespace db {
class Pool;
}

// The passenger list a chartered bus must carry ("Relação de passageiros"), one per vehicle of a
// package: the agency, the trip and the vehicle in the heading, then one numbered line per
// passenger seated on that vehicle, by seat, with the document, its number and issuing body, the
// seat, the boarding point and the children's mark. Read from the boarding list's reading, so a
// passenger is on the vehicle the boarding list puts him on; those without a seat are on no list.
namespace reports {

struct LinhaRelacao {
    int numero = 0;  // 1, 2, ... in the list's order
    std::int32_t passageiro = 0, contrato = 0;
    std::string nome, tipo, documento, orgao;
    int poltrona = 0;
    std::string embarque;  // the boarding point's name; empty when the package has none
    std::optional<db::Date> nascimento;
    std::string menor;  // "", "menor" or "menor — autorização pendente"
    std::vector<std::string> faltas;  // what the document lacks (session::documentos::faltas)
};

struct RelacaoPassageiros {
    bool temPacote = false;
    std::int32_t pacote = 0;
    std::string viagem;          // the package's name
    std::string agencia, cnpj;   // the agency's legal name and CNPJ
    std::optional<db::DateTime> saida, retorno;
    std::string primeiroEmbarque, ultimoEmbarque;  // the package's first and last boarding points
    int indice = -1;             // of the vehicle among the package's; -1: no such vehicle
    std::size_t veiculos = 0;    // how many the package has
    session::Onibus onibus;
    db::Date dia;                // the day children are counted on: the departure's, else today
    std::string impressao;       // the database's time of reading, "dd/mm/yyyy hh:mm"
    std::vector<LinhaRelacao> linhas;
    // Every passenger of the package without a seat on any of its vehicles, by name.
    std::vector<std::string> semPoltrona;
    session::relacao::Emissao emissao;  // the vehicle's current issue, if any
    session::relacao::Alteracoes alteracoes;  // since that issue

    // The list as an issue keeps it.
    std::vector<session::relacao::Pessoa> pessoas() const;
    session::relacao::Veiculo veiculo() const;
};

// Reads the list of vehicle `indice` (0 the package's own bus) of `pacote`, with its current
// issue and the changes since.
RelacaoPassageiros lerRelacao(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote, int indice);
// The lists of every vehicle of the package, from one reading.
std::vector<RelacaoPassageiros> lerRelacoes(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote);

// "Atenção! 2 passageiros sem poltrona não estão na relação de nenhum ônibus: ANA LIMA, RUI." or "".
std::string avisoSemPoltrona(const RelacaoPassageiros& r);
// "3 passageiros com documento incompleto: ZÉ (sem sobrenome); ..." or "".
std::string avisoDocumentos(const RelacaoPassageiros& r);

// Writes the list as PDF (A4 landscape). Throws std::runtime_error when it cannot be written.
void gerarRelacao(const RelacaoPassageiros& r, const std::filesystem::path& arquivo, const pdf::Info& info);

// The heading's lines as (caption, value): agency, CNPJ, trip, departure, return, first and last
// boarding point, vehicle number, plate, driver, the issue and the changes since.
std::vector<std::pair<std::string, std::string>> cabecalhoRelacao(const RelacaoPassageiros& r);

}  // namespace reports
