#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/values.h"

namespace db {
class Pool;
}

// The passenger list of a chartered bus as issued ("Emitir"): when and by whom, and who was on
// it; and the passengers added or replaced since, of which a fifth of the issued list may change
// before a new authorisation is needed. One issue a bus (its model and number) and package is
// the current one: the latest.
namespace session::relacao {

// A person on a list, as the issue keeps them and the list now has them.
struct Pessoa {
    std::int32_t passageiro = 0;  // cliente_contrato.codigo
    std::string nome, documento;
    int poltrona = 0;
};

// How the list now differs from the issued one. A person is the same when the passenger row,
// the document's number (its letters and digits) or the name (case, accents and spaces aside)
// is the same. Someone new in place of someone gone is a replacement; the new beyond those gone
// are additions; the gone beyond the new, removals.
struct Alteracoes {
    int incluidos = 0, substituidos = 0, retirados = 0;
    // What the limit counts: added or replaced.
    int contam() const { return incluidos + substituidos; }
};
Alteracoes compara(const std::vector<Pessoa>& emitida, const std::vector<Pessoa>& atual);

// Whether the changes are past a fifth of the `emitidos` passengers of the issued list.
bool passaDoQuinto(const Alteracoes& a, std::size_t emitidos);
// The most that may change: a fifth of the issued list, rounded down.
int limite(std::size_t emitidos);

struct Emissao {
    bool existe = false;
    std::int32_t codigo = 0;
    db::DateTime momento;
    std::string login;  // who issued it
    std::vector<Pessoa> pessoas;
};

// The current issue of the bus (modelo, numero) of `pacote`, with its passengers; existe false
// when it was never issued.
Emissao ultima(db::Pool& pool, std::int32_t pacote, std::int32_t modelo, std::int32_t numero);

// The bus being issued, as the list names it.
struct Veiculo {
    std::int32_t modelo = 0, numero = 0;
    std::string placa, motorista;
};
// Records an issue of the list `pessoas` of the bus by `usuario`, and the changes counted
// against the issue before it (`anteriores`, -1 when there was none), in one transaction (written
// to the history by its trigger). Returns the issue as stored (its moment is the database's).
Emissao emitir(db::Pool& pool, std::int32_t pacote, const Veiculo& veiculo, std::int32_t usuario,
               const std::vector<Pessoa>& pessoas, int anteriores);

// "Emitida em 10/07/2025 14:03 por CHEFE com 12 passageiros: 3 incluídos ou substituídos desde
// então (até 2 sem nova autorização)"; "Relação ainda não emitida." when there is none.
std::string situacao(const Emissao& e, const Alteracoes& a);

// The warning past a fifth, or "" within it (or without an issue).
std::string avisoQuinto(const Emissao& e, const Alteracoes& a);

}  // namespace session::relacao
