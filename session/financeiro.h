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

// The payment methods offered, in the order offered.
const std::vector<std::string>& formasPagamento();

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

// What `principal` paid `dias` days late carries: the fine `multaPct` percent once, and interest
// `jurosPct` percent a month pro rata by day (a month counting 30 days, simple interest, from
// the day after the due date). Each is rounded to the cent on its own, half up. Nothing when
// not late.
Encargos encargos(Centavos principal, const db::Decimal& multaPct, const db::Decimal& jurosPct, int dias);

// ---- Applying a payment ----

struct ParcelaAberta {
    std::int32_t codigo = 0;
    int numero = 0;
    db::Date vencimento;
    Centavos valor = 0;
    Centavos recebido = 0;
    Centavos aberto() const { return valor - recebido; }
};

struct Aplicacao {
    std::int32_t parcela = 0;
    int numero = 0;
    int dias = 0;  // late
    Centavos principal = 0;
    Encargos cobrados;    // paid with it
    Encargos dispensados; // proposed and waived
    Centavos total() const { return principal + cobrados.total(); }
};

// Applies `valor` received on `dia` to the open instalments, oldest due date first. On a late
// instalment the fine and interest of the principal it pays are paid first, unless `dispensar`:
// then they are recorded as waived and the whole amount pays principal. An amount short of an
// instalment's principal and charges pays the principal whose charges it covers too (rounding
// cents go to the principal). What is left after every instalment is in `sobra`.
struct Distribuicao {
    std::vector<Aplicacao> aplicacoes;
    Centavos sobra = 0;
};
Distribuicao distribui(const std::vector<ParcelaAberta>& parcelas, Centavos valor, const db::Decimal& multaPct,
                       const db::Decimal& jurosPct, db::Date dia, bool dispensar);

// What an open instalment asks on `dia`: its open principal with the fine and interest on it.
Centavos devidoNoDia(const ParcelaAberta& p, const db::Decimal& multaPct, const db::Decimal& jurosPct, db::Date dia);

// "Em aberto", "Paga", "Vencida há N dias" ("há 1 dia").
std::string situacao(const ParcelaAberta& p, db::Date dia);

// ---- The contract's money, read and written ----

struct Contrato {
    bool existe = false;
    std::int32_t codigo = 0;
    std::string status;  // A, F, C
    std::string cliente, cpf, celular, pacote;
    std::int32_t pacoteCodigo = 0;
    std::optional<Centavos> valor;  // the contract's value
    db::Decimal multaPct, jurosPct;  // the package's
    db::Date hoje;                  // the database's date
    db::Date data;                  // the contract's own date (zero when it has none)
    std::optional<db::DateTime> saida;  // the package's departure, when filled
    std::vector<ParcelaAberta> parcelas;  // every instalment, by number
    Centavos recebido = 0;  // principal received on the schedule, net of reversals
    Centavos total() const { return valor.value_or(0); }
    Centavos saldo() const { return total() - recebido; }
    Centavos somaParcelas() const;
    Centavos devidoHoje() const;  // of the open instalments due up to today, charges included
    // What the receiving dialog checks again under the lock: each instalment and its receipts.
    std::string versao() const;
};

// Reads the contract, its package's rates and its schedule (two statements).
Contrato lerContrato(db::Pool& pool, std::int32_t contrato);

// Generates the schedule: instalments with nothing received are replaced, those partly received
// are closed at what they received, and the rest of the contract's value is divided; the down
// payment falls due on `vencimentoEntrada` (today when none). Throws server::UserError
// (Portuguese) for figures that do not fit.
void gerarParcelas(db::Pool& pool, std::int32_t contrato, Centavos entrada, int quantidade,
                   db::Date primeiroVencimento, std::int32_t usuario, db::Date vencimentoEntrada = {});

struct Recebimento {
    Centavos valor = 0;
    db::Date data;
    std::string forma;
    std::string observacao;
    bool dispensar = false;
    std::string versao;  // Contrato::versao() as the seller saw it
    // The request's own mark (32 characters, made when the dialog opens): the same receipt
    // confirmed again is recognised and not recorded twice; empty: none.
    std::string pedido;
};

// The outcome of a receipt: its number (0 when refused) and why it was refused.
struct Resultado {
    std::int32_t recibo = 0;
    std::string recusa;
    bool jaGravado = false;  // the same request had been recorded before: this is its receipt
};

// Records a receipt under the contract's row lock: refused (with a message to look again) when
// the schedule changed since the seller read it; sets "Pago" when the balance reaches zero. With
// a `pedido`, once (db::transactOnce): a commit cut by a lost connection is looked up and
// reported as it ended, and the same request again returns the receipt it recorded.
Resultado receber(db::Pool& pool, std::int32_t contrato, const Recebimento& r, std::int32_t usuario);

// Reverses every row of a receipt with the reason; a reversal reopens what it paid and clears
// "Pago". A receipt already reversed is refused.
Resultado estornar(db::Pool& pool, std::int32_t contrato, std::int32_t recibo, const std::string& motivo,
                   std::int32_t usuario);

// Sets "Pago" from the balance, for a contract with a schedule (inside the caller's transaction).
void acertaPago(db::Pool& pool, std::int32_t contrato);

}  // namespace session::financeiro
