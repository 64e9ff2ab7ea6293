#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/values.h"

namespace db {
class Pool;
}

// What a contract's client still owes: the schedule (down payment and monthly instalments), the
// payments applied to it oldest first, the fine and interest of late instalments, reversals, and
// the contract's "Pago" kept in step with the balance. The arithmetic is plain functions of
// cents; the writes lock the contract's row first and run in one transaction.
namespace session::financeiro {

using Centavos = std::int64_t;

// Cents of a DECIMAL(15,2) (any scale is rounded half away from zero to 2 places).
Centavos centavos(const db::Decimal& valor);
db::Decimal decimal(Centavos c);
// "1.234,56"
std::string texto(Centavos c);

// The payment methods offered, in the order offered (money: a refund goes out by one of them).
const std::vector<std::string>& formasPagamento();
// A receipt paid from the client's credit (session/cancelamento.h): no money of the day.
inline constexpr const char* kFormaCredito = "Crédito";

// An instalment closed by its contract's cancellation, its open part cancelled: the code kept in
// parcela.situacao and its label, here alone.
inline constexpr const char* kParcelaCancelada = "C";
inline constexpr const char* kRotuloParcelaCancelada = "Cancelada";

// ---- The schedule ----

struct ParcelaNova {
    int numero = 0;  // 0 the down payment
    db::Date vencimento;
    Centavos valor = 0;
};

// The same day `meses` months later; a day the month lacks becomes its last day (31/01 + 1 month
// is 28/02 or 29/02).
db::Date somaMeses(db::Date data, int meses);

// Divides `total` into a down payment `entrada` due on `vencimentoEntrada` (none when 0) and
// `quantidade` monthly instalments from `primeiroVencimento`, numbered from `primeiroNumero`.
// Every instalment gets the whole cents of the division; the cents left over go to the first.
// Throws std::invalid_argument with a Portuguese message when the figures cannot make a schedule.
std::vector<ParcelaNova> divide(Centavos total, Centavos entrada, int quantidade, db::Date vencimentoEntrada,
                                db::Date primeiroVencimento, int primeiroNumero = 1);

// The instalments of a schedule that fall due after the day of the departure `saida`: the down
// payment (when `comEntrada`) on `vencimentoEntrada`, then `quantidade` monthly from `primeiro`.
struct AposSaida {
    int parcelas = 0;
    db::Date ultima;  // the last one's due date
};
AposSaida vencemAposSaida(bool comEntrada, db::Date vencimentoEntrada, int quantidade, db::Date primeiro,
                          db::Date saida);

// ---- Fine and interest ----

// Days late on `dia` of an instalment due on `vencimento`: 0 up to the due date itself.
int diasAtraso(db::Date vencimento, db::Date dia);

struct Encargos {
    Centavos multa = 0;
    Centavos juros = 0;
    Centavos total() const { return multa + juros; }
};

// Which charges of a late instalment are let go.
struct Dispensa {
    bool multa = false;
    bool juros = false;
};

// What `principal` paid `dias` days late carries: the fine `multaPct` percent once, and interest
// `jurosPct` percent a month pro rata by day (a month counting 30 days, simple interest, from
// the day after the due date). Each is rounded to the cent on its own, half up. Nothing when
// not late.
Encargos encargos(Centavos principal, const db::Decimal& multaPct, const db::Decimal& jurosPct, int dias);
// The same with the waived ones left out.
Encargos encargos(Centavos principal, const db::Decimal& multaPct, const db::Decimal& jurosPct, int dias, Dispensa d);

// ---- Applying a payment ----

struct ParcelaAberta {
    std::int32_t codigo = 0;
    int numero = 0;
    db::Date vencimento;
    Centavos valor = 0;
    Centavos recebido = 0;  // principal settled: paid, or forgiven by a discount
    bool cancelada = false; // closed by the contract's cancellation
    Centavos aberto() const { return cancelada ? 0 : valor - recebido; }
};

struct Aplicacao {
    std::int32_t parcela = 0;
    int numero = 0;
    int dias = 0;  // late
    Centavos principal = 0;  // paid
    Centavos desconto = 0;   // forgiven; with `principal`, what the instalment settles
    Encargos cobrados;       // paid with it
    Encargos dispensados;    // proposed and waived
    Centavos total() const { return principal + cobrados.total(); }
    Centavos quitado() const { return principal + desconto; }
};

// Applies `valor` received on `dia` to the open instalments given, oldest due date first. On a
// late instalment the fine and interest of the principal it settles are paid first, unless
// waived: then they are recorded as waived and the amount pays principal. An amount short of an
// instalment's principal and charges pays the principal whose charges it covers too (rounding
// cents go to the principal). A `desconto` settles principal with the money: it is applied as if
// paid, then taken off the principal paid, from the last instalment back (fine and interest are
// waived, never discounted). What is left after every instalment, money and discount, is in
// `sobra`; a discount beyond the principal settled, in `descontoSobra`.
struct Distribuicao {
    std::vector<Aplicacao> aplicacoes;
    Centavos sobra = 0;
    Centavos descontoSobra = 0;
    Encargos dispensados() const;
    Centavos quitado() const;  // principal settled, discount included
};
Distribuicao distribui(const std::vector<ParcelaAberta>& parcelas, Centavos valor, const db::Decimal& multaPct,
                       const db::Decimal& jurosPct, db::Date dia, Dispensa dispensa, Centavos desconto = 0);
inline Distribuicao distribui(const std::vector<ParcelaAberta>& parcelas, Centavos valor, const db::Decimal& multaPct,
                              const db::Decimal& jurosPct, db::Date dia, bool dispensar) {
    return distribui(parcelas, valor, multaPct, jurosPct, dia, Dispensa{dispensar, dispensar});
}

// What an open instalment asks on `dia`: its open principal with the fine and interest on it
// (those not waived).
Centavos devidoNoDia(const ParcelaAberta& p, const db::Decimal& multaPct, const db::Decimal& jurosPct, db::Date dia,
                     Dispensa dispensa = {});

// What "Receber" proposes for the instalments chosen, on `dia`: those due up to that day with
// their charges (the waived ones left out); when none of them is due, the open value of the
// first to fall due. Less the discount, never below zero.
Centavos proposta(const std::vector<ParcelaAberta>& escolhidas, const db::Decimal& multaPct,
                  const db::Decimal& jurosPct, db::Date dia, Dispensa dispensa, Centavos desconto = 0);

// The open instalments, oldest due date first (the order a payment settles them in).
std::vector<ParcelaAberta> abertasEmOrdem(const std::vector<ParcelaAberta>& parcelas);

// "Em aberto", "Paga", "Vencida há N dias" ("há 1 dia"), "Cancelada".
std::string situacao(const ParcelaAberta& p, db::Date dia);

// ---- The contract's money, read and written ----

struct Contrato {
    bool existe = false;
    std::int32_t codigo = 0;
    std::string status;  // A, F, C
    std::string cliente, cpf, celular, pacote;
    std::int32_t clienteCodigo = 0;
    std::int32_t pacoteCodigo = 0;
    bool foraEstabelecimento = false;  // sold away from the agency's premises
    std::optional<Centavos> valor;  // the contract's value
    db::Decimal multaPct, jurosPct;  // the package's
    db::Date hoje;                  // the database's date
    db::Date data;                  // the contract's own date (zero when it has none)
    std::optional<db::DateTime> saida;  // the package's departure, when filled
    std::vector<ParcelaAberta> parcelas;  // every instalment, by number
    Centavos recebido = 0;  // principal settled on the schedule (paid or forgiven), net of reversals
    Centavos pagoPrincipal = 0;  // principal paid, net of reversals
    Centavos pagoTotal = 0;      // everything paid: principal, fine and interest, net of reversals
    Centavos descontos = 0;      // principal forgiven by discounts
    Centavos credito = 0;        // the client's credit for another trip
    bool acertado = false;       // cancelled with its money settled (session/cancelamento.h)
    Centavos total() const { return valor.value_or(0); }
    Centavos saldo() const { return total() - recebido; }
    Centavos somaParcelas() const;
    Centavos devidoHoje() const;  // of the open instalments due up to today, charges included
    Centavos aVencer() const;     // the open principal of those due after today
    Centavos emAberto() const;    // the open principal of every instalment
    Centavos cancelado() const;   // what the instalments cancelled with the contract had open
    // What the receiving dialog checks again under the lock: each instalment and its receipts.
    std::string versao() const;
};

// Reads the contract, its package's rates and its schedule (two statements).
Contrato lerContrato(db::Pool& pool, std::int32_t contrato);

// Whether a new schedule over this one forgives or rewrites money, and needs a supervisor's
// word: some instalment has received a payment, or an open one has fallen due by `hoje`.
bool novasParcelasPrecisamSupervisor(const std::vector<ParcelaAberta>& parcelas, db::Date hoje);

// Generates the schedule: instalments with nothing received are replaced, those partly received
// are closed at what they received, and the rest of the contract's value is divided; the down
// payment falls due on `vencimentoEntrada` (today when none). Over a schedule that needs it
// (novasParcelasPrecisamSupervisor, decided under the lock), `autorizadoPor` must be an active
// supervisor, and the authorisation is recorded. Throws server::UserError (Portuguese) for
// figures that do not fit.
void gerarParcelas(db::Pool& pool, std::int32_t contrato, Centavos entrada, int quantidade,
                   db::Date primeiroVencimento, std::int32_t usuario, db::Date vencimentoEntrada = {},
                   std::int32_t autorizadoPor = 0);

struct Recebimento {
    Centavos valor = 0;
    db::Date data;
    std::string forma;
    std::string observacao;
    Dispensa dispensa;
    Centavos desconto = 0;        // principal forgiven with the payment
    std::string motivoDesconto;   // why (required with a discount)
    std::vector<std::int32_t> parcelas;  // the instalments chosen (codes); empty: every open one
    std::string versao;  // Contrato::versao() as the seller saw it
    std::int32_t autorizadoPor = 0;  // the supervisor who gave his word, when one was needed
    // The request's own mark (32 characters, made when the dialog opens): the same receipt
    // confirmed again is recognised and not recorded twice; empty: none.
    std::string pedido;
};

// Why the receipt as typed cannot be recorded (amount, method, date, discount without a reason,
// texts too long), before anything is read; empty when it can be tried.
std::string recusaRecebimento(const Recebimento& r);

// What of a receipt forgives money or dates it other than today, in words, for the supervisor's
// word and the history ("dispensa de multa de R$ 10,00"); empty: nothing.
std::vector<std::string> precisaSupervisor(const Distribuicao& d, const Recebimento& r, db::Date hoje);

// The instalments a receipt may settle: the open ones chosen (every open one when none is).
std::vector<ParcelaAberta> escolhidas(const std::vector<ParcelaAberta>& parcelas,
                                      const std::vector<std::int32_t>& codigos);

// The outcome of a receipt: its number (0 when refused) and why it was refused.
struct Resultado {
    std::int32_t recibo = 0;
    std::string recusa;
    bool jaGravado = false;  // the same request had been recorded before: this is its receipt
};

// Records a receipt under the contract's row lock: refused (with a message to look again) when
// the schedule changed since the seller read it; sets "Pago" when the balance reaches zero. What
// precisaSupervisor names needs `autorizadoPor`, recorded with the receipt. Paid from the
// client's credit (kFormaCredito), the credit goes down in the same transaction, refused when
// it does not cover the amount. With a `pedido`, once (db::transactOnce): a commit cut by a lost
// connection is looked up and reported as it ended, and the same request again returns the
// receipt it recorded.
Resultado receber(db::Pool& pool, std::int32_t contrato, const Recebimento& r, std::int32_t usuario);

// Reverses every row of a receipt with the reason; a reversal reopens what it paid (discount
// included), clears "Pago" and gives a credit paid back to the client. Needs `autorizadoPor`, a
// supervisor. A receipt already reversed is refused, and so is one of a contract whose
// cancellation settled what it had received.
Resultado estornar(db::Pool& pool, std::int32_t contrato, std::int32_t recibo, const std::string& motivo,
                   std::int32_t usuario, std::int32_t autorizadoPor);
// Why a receipt of a contract whose cancellation settled its money is not reversed.
inline constexpr const char* kEstornoDeAcertado =
    "Atenção! O cancelamento deste contrato acertou o que ele tinha recebido (multa, reembolso ou crédito): um estorno "
    "agora desfaria o acerto. Nada foi gravado.";

// The client's credit for another trip (0 when none).
Centavos creditoDoCliente(db::Pool& pool, std::int32_t cliente);

// Inside a money write's transaction: moves the client's credit by `valor` (+ kept, - used by
// receipt `recibo`), refused (server::UserError) when a use would take it below zero. The
// balance row is written by every move, so two uses at once queue, and conflict on any node.
void moveCredito(db::Pool& pool, std::int32_t cliente, std::int32_t contrato, std::int32_t recibo, Centavos valor,
                 std::int32_t usuario);

// Sets "Pago" from the balance, for a contract with a schedule (inside the caller's transaction).
void acertaPago(db::Pool& pool, std::int32_t contrato);

}  // namespace session::financeiro
