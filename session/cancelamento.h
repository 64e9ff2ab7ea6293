#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/values.h"
#include "session/financeiro.h"

namespace db {
class Pool;
}

// A contract's cancellation that settles its money: the package's rule of days before the
// departure → penalty, the proposal it makes, and the cancellation itself, which retains the
// penalty out of the principal received, refunds the rest (money going out, in the cash of its
// day) or keeps it as the client's credit, and closes the open instalments as cancelled. The
// arithmetic is plain functions of cents and days; the write is one transaction under the
// contract's row lock.
namespace session::cancelamento {

using financeiro::Centavos;

// From `dias` days before the departure on, the penalty is `percentual` of the contract's value.
struct Faixa {
    int dias = 0;
    db::Decimal percentual{0, 2};
    bool operator==(const Faixa& o) const { return dias == o.dias && percentual == o.percentual; }
};

// The tiers agencies usually print: 31 days or more, 10%; 21 to 30 days, 20%. Fewer days than
// the last tier keep its penalty; more only with a supervisor's word and a reason (the agency must
// prove costs beyond it).
const std::vector<Faixa>& faixasPadrao();

// The tiers as the packages screen and the rule read them: most days first.
std::vector<Faixa> ordenadas(std::vector<Faixa> faixas);

// Why these tiers cannot be kept (days below 0 or repeated, a percentage outside 0 to 100, none),
// or nothing.
std::string recusaFaixas(const std::vector<Faixa>& faixas);

// The package's tiers, or the usual ones when it has none of its own.
std::vector<Faixa> faixasDoPacote(db::Pool& pool, std::int32_t pacote);

// Inside the package's save: the package's tiers become these (nothing written when unchanged).
void gravaFaixas(db::Pool& pool, std::int32_t pacote, const std::vector<Faixa>& faixas);

// "10%", "12,5%"
std::string percentualTexto(const db::Decimal& p);

// "31 dias ou mais", "21 a 30 dias", and past the last one "menos de 21 dias": the tier at `indice`
// of `ordenadas`.
std::string nomeFaixa(const std::vector<Faixa>& ordenadas, std::size_t indice);

// The rule a cancellation on `hoje` falls under.
struct Regra {
    std::optional<int> dias;  // days from today to the departure's day; none without a departure
    db::Decimal percentual{0, 2};
    bool arrependimento = false;  // a sale away from the premises within 7 days: no penalty
    std::string texto;            // what the proposal names
};
Regra regra(const std::vector<Faixa>& faixas, const std::optional<db::Date>& saida, db::Date hoje,
            db::Date dataContrato, bool foraEstabelecimento);

// What the rule proposes for a contract of `valor` that received `recebido` (principal): the
// penalty of the rule on the value, retained out of what was received (never more), and the rest.
struct Proposta {
    Regra regra;
    Centavos valor = 0, recebido = 0;
    Centavos multaRegra = 0;  // the rule's percentage of the value, to the cent (half up)
    Centavos multa = 0;       // proposed: the rule's, up to what was received
    Centavos resto() const { return recebido - multa; }
};
Proposta propoe(const Regra& regra, Centavos valor, Centavos recebido);

enum class Destino { Reembolso, Credito };

// What the seller chose in the cancellation's dialog.
struct Acerto {
    Centavos multa = 0;
    Destino destino = Destino::Reembolso;
    std::string forma;       // of the refund
    db::Date dataReembolso;  // the refund's day
    std::string motivo;      // why the penalty differs from the rule
    std::string versao;      // financeiro::Contrato::versao() as the seller saw it
    std::int32_t autorizadoPor = 0;
};

// Why this settlement cannot be written (no message: it can), against the proposal of the moment.
std::string recusa(const Proposta& p, const Acerto& a, db::Date hoje, db::Date dataContrato);

// What of it needs a supervisor's word, in words: a penalty below the proposal forgives money; one
// above the rule must be proven (and needs a reason); a refund dated other than today.
std::vector<std::string> precisaSupervisor(const Proposta& p, const Acerto& a, db::Date hoje);

// What the dialog shows: the contract's money and the proposal of today.
struct Situacao {
    financeiro::Contrato contrato;
    std::vector<Faixa> faixas;
    Proposta proposta;
    bool precisaAcerto() const;  // money received or instalments open: the dialog settles them
};
Situacao ler(db::Pool& pool, std::int32_t contrato);

// The outcome: empty when cancelled, else why not (the dialog shows it and reads again).
struct Resultado {
    bool cancelado = false;
    std::string recusa;
};

// Cancels the contract and settles its money, all in one transaction under its row lock: refused
// when it is finished or already cancelled, or when a receipt or the schedule changed since the
// seller read it (`versao`). The proposal is made again under the lock; the penalty chosen is
// checked against it (precisaSupervisor needs `autorizadoPor`, recorded). Status "C", the seats
// freed, the open instalments closed as cancelled, the settlement recorded (table cancelamento),
// the credit added to the client's.
Resultado cancelar(db::Pool& pool, std::int32_t contrato, const Acerto& a, std::int32_t usuario);

// A contract without money received nor instalments open, cancelled as the contracts screen always
// did (status "C", its seats freed); one cancelled before keeps what it has. Refused when it is
// finished, or when it has money to settle now (received or open since the list was read).
enum class Simples { Cancelado, Encerrado, Acertar };
Simples cancelarSemAcerto(db::Pool& pool, std::int32_t contrato);

// "Venda fora do estabelecimento" changed on a saved contract: free on the day of the sale; after
// it, the change decides penalties (7 days without one), so it needs a supervisor's word
// (`autorizadoPor`, recorded). One transaction under the contract's row lock.
bool foraPrecisaSupervisor(db::Date dataContrato, db::Date hoje);
void marcaForaEstabelecimento(db::Pool& pool, std::int32_t contrato, bool fora, std::int32_t usuario,
                              std::int32_t autorizadoPor);

// A cancellation's settlement as recorded, with what the "Termo de cancelamento" prints.
struct Registro {
    bool existe = false;
    std::int32_t contrato = 0;
    db::Date data;
    std::string momento;  // dd/mm/yyyy hh:mm
    std::string usuario, autorizadoPor;
    std::optional<int> dias;
    std::string regra;
    db::Decimal percentual{0, 2};
    Centavos valor = 0, recebido = 0, encargos = 0, emAberto = 0, multaRegra = 0, multa = 0, reembolso = 0, credito = 0;
    std::string forma;
    db::Date dataReembolso;
    std::string motivo;
    std::string cliente, cpf, pacote;
    std::optional<db::DateTime> saida;
    db::Date dataContrato;
};
Registro lerRegistro(db::Pool& pool, std::int32_t contrato);

}  // namespace session::cancelamento
