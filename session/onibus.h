#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/values.h"

namespace db {
class Pool;
}

// The vehicles of a package and its boarding points, as every screen and document reads them.
namespace session {

// A vehicle of a package. The first is the package's own bus (pacote.modelo_onibus,
// numero_onibus, placa, motorista); the others are rows of pacote_onibus. A seat belongs to the
// vehicle of its modelo_onibus and numero_onibus.
struct Onibus {
    std::int32_t codigo = 0;  // pacote_onibus.codigo; 0 for the package's own
    std::int32_t modelo = 0, numero = 0;
    std::string placa, motorista;
    std::string descricao;  // the model's
    std::int32_t lugares = 0;  // the model's seats; 0 when unknown
};

// "Ônibus 2 — placa ABC1D23" (`ordem` counting from 1); without a plate, the model and number:
// "Ônibus 1 — LEITO 46, nº 2".
std::string rotuloOnibus(const Onibus& o, std::size_t ordem);

// The package's vehicles, its own first, then the others as they were added (one statement);
// none when the package does not exist.
std::vector<Onibus> onibusDoPacote(db::Pool& pool, std::int32_t pacote);

// The index in `onibus` of the vehicle (modelo, numero), or -1.
int indiceOnibus(const std::vector<Onibus>& onibus, std::int32_t modelo, std::int32_t numero);

// A boarding point of a package, in the order of the trip.
struct LocalEmbarque {
    std::int32_t codigo = 0;
    std::int32_t ordem = 0;
    std::string local, endereco;
    std::optional<db::DateTime> hora;  // the time of day
};

// "RODOVIÁRIA TIETÊ — 05:30" (without the time when it has none).
std::string rotuloLocal(const LocalEmbarque& l);

// The package's boarding points by their order.
std::vector<LocalEmbarque> locaisDoPacote(db::Pool& pool, std::int32_t pacote);

}  // namespace session
