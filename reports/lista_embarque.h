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

namespace db {
class Pool;
}

// The boarding list of a package: every passenger of its open and finished contracts with their
// vehicle and seats, their boarding point, and who has checked in at the bus door (table
// `embarque`); per vehicle by boarding point, then seat, those without a seat apart. The
// manifest and the "Faltaram" list are written from it as PDF; the check-in screen shows it.
namespace reports {

struct PassageiroEmbarque {
    std::int32_t codigo = 0;  // cliente_contrato.codigo
    std::string nome;
    std::string documento;  // the number with its issuing body (and the type when not an RG)
    std::string rg;         // the document's number as typed
    std::string tipo;       // "RG", "CNH", "Passaporte", ...
    std::string orgao;      // the issuing body: the passenger's own, else the client's for the client's own RG
    std::string cpf;
    std::optional<db::Date> nascimento;
    bool menor = false;  // under 18 on the list's day
    bool autorizacao = false;  // a child's travel authorisation was shown
    std::string responsavel;   // who travels as a child's guardian
    bool pendente = false;     // under 16 on the list's day and no authorisation recorded
    bool embarcou = false;
    std::string momento;       // of the check-in, "dd/mm/yyyy hh:mm"
    std::string embarcadoPor;  // the login of the user who checked the passenger in
    std::optional<int> poltrona;  // the passenger's own seat, on vehicle `onibus`
    int onibus = -1;              // the vehicle boarded (index in ListaEmbarque::onibus); -1: no seat
    std::vector<int> poltronas;   // the seats boarded by on it: their own and the contract's given to nobody
    int local = -1;               // the boarding point (index in ListaEmbarque::locais); -1: the package has none
};

struct ContratoEmbarque {
    std::int32_t codigo = 0;
    std::string telefone;         // the client's mobile, else the client's phone
    std::vector<int> poltronas;   // on the package's vehicles, ascending
    std::vector<int> soltas;      // of those, the ones given to no passenger of the contract
    std::vector<std::pair<int, int>> soltasOnibus;  // the same as (vehicle, seat)
    // By own seat (those without one last), then in the contract's order.
    std::vector<PassageiroEmbarque> passageiros;
};

// The seats a passenger boards by: their own, and the contract's seats given to nobody (older
// sales, where the seats belonged to the contract) on the same vehicle, ascending.
std::vector<int> poltronasDoPassageiro(const ContratoEmbarque& contrato, const PassageiroEmbarque& passageiro);

// One row of the boarding order: a passenger, or a contract whose seats have no passenger.
struct LinhaEmbarque {
    const ContratoEmbarque* contrato = nullptr;
    const PassageiroEmbarque* passageiro = nullptr;  // null: the contract's seats alone
};
// The rows of vehicle `onibus` (-1: the passengers without a seat): by boarding point, then
// first seat, then the contracts' boarding order and the contract's own.
std::vector<LinhaEmbarque> linhasDoOnibus(const std::vector<ContratoEmbarque>& contratos, int onibus);

struct ListaEmbarque {
    bool temPacote = false;
    std::int32_t pacote = 0;
    std::string nome;     // the package's name
    std::string modelo;   // the first vehicle's model description
    std::string veiculo;  // the first vehicle's number
    std::vector<session::Onibus> onibus;          // the package's vehicles, its own first
    std::vector<session::LocalEmbarque> locais;   // its boarding points, in order
    std::optional<db::DateTime> saida, retorno;  // the trip's, when filled
    db::Date hoje;        // the day minors are counted on: the departure's, else today
    std::string emissao;  // the database's time of reading, "dd/mm/yyyy hh:mm"
    // In boarding order: by first seat, then the contracts without seats by number.
    std::vector<ContratoEmbarque> contratos;

    std::size_t passageiros() const;
    std::size_t poltronas() const;
    std::size_t embarcados() const;
    std::size_t menores() const;
};

// Whether someone born on `nascimento` is under 18 on `hoje`: a person is 18 from the 18th
// birthday on (born 29 February, from 1 March in a common year). No date: not a minor.
bool menorDeIdade(const std::optional<db::Date>& nascimento, db::Date hoje);

// The seats as the seat map numbers them: "05, 06".
std::string textoPoltronas(const std::vector<int>& poltronas);
// The same, or "—" for none.
std::string textoPoltronasOuTraco(const std::vector<int>& poltronas);

// The remark for a contract whose passengers and seats do not match, or nothing:
// "Atenção! Contrato 12 com 3 passageiros e 2 poltronas: 1 passageiro sem poltrona."
std::string observacaoContrato(const ContratoEmbarque& contrato);

// Puts the contracts in boarding order: by their first seat, then those without seats by number.
void ordenaPorPoltrona(std::vector<ContratoEmbarque>& contratos);

// Reads the package, its vehicles and boarding points, and the boarding list. A package that
// does not exist gives an empty list with temPacote false.
ListaEmbarque lerListaEmbarque(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote);
// Reads the contracts with their passengers, seats and check-ins only (two statements), in
// boarding order, for the vehicles and points given; `hoje` gets the day minors are counted on
// (the departure's, else today).
std::vector<ContratoEmbarque> lerPassageirosEmbarque(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote,
                                                      db::Date& hoje, const std::vector<session::Onibus>& onibus,
                                                      const std::vector<session::LocalEmbarque>& locais);
// The same, reading the package's vehicles and points first.
std::vector<ContratoEmbarque> lerPassageirosEmbarque(const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote,
                                                      db::Date& hoje);

// Writes the manifest: A4 landscape, the package, its trip and its bus; per vehicle (each from a
// new page, named with plate and driver, when there are several), under each boarding point's
// place and time, one row per passenger with the seats, document, CPF, birth date (minors
// marked), contract and phone; then "Sem poltrona"; the remarks of contracts whose seats and
// passengers differ, the counts, and the driver's and the agency's signature lines. Throws std::runtime_error when the file cannot be written.
void gerarListaEmbarque(const ListaEmbarque& lista, const std::filesystem::path& arquivo, const pdf::Info& info);

// Writes the list of the passengers not checked in, in boarding order, with the counts.
void gerarFaltaram(const ListaEmbarque& lista, const std::filesystem::path& arquivo, const pdf::Info& info);

}  // namespace reports
