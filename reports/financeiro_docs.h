#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/values.h"
#include "reports/pdf.h"

namespace db {
class Dataset;
class Pool;
}  // namespace db

// The papers of the money: the receipt of a payment, the list of what is still to be received,
// and the day's cash by user and method. Each is plain data read from the database and a
// function that writes it as PDF.
namespace reports {

// ---- The receipt ----

struct Recibo {
    bool existe = false;
    std::int32_t numero = 0;  // the receipt's number
    std::int32_t contrato = 0;
    std::string cliente, cpf, pacote;
    bool cancelado = false;  // the contract is cancelled now
    db::Date data;
    std::string forma, usuario, observacao;
    std::int64_t principal = 0, multa = 0, juros = 0, dispensado = 0, desconto = 0;  // cents
    bool entrada = false;         // the down payment is among what it paid
    std::vector<int> parcelas;    // the instalments' numbers, ascending
    int totalParcelas = 0;        // the number of the contract's last instalment
    bool estornado = false;
    db::Date dataEstorno;
    std::string motivoEstorno;
    std::int64_t total() const { return principal + multa + juros; }
};

// Reads a receipt (every row of its number) with its contract, client and package.
Recibo lerRecibo(db::Pool& pool, std::int32_t recibo);

// "Recebemos de MARIA a importância de R$ 500,00 (QUINHENTOS REAIS), referente à parcela 2/5 do
// contrato 12 — pacote PORTO SEGURO."
std::string textoRecibo(const Recibo& r);

// Writes the receipt: the agency, its number and amount, the client and CPF, the sentence above,
// the composition when fine and interest were paid or waived, the method, place and date, and the
// signature line. A cancelled contract's or a reversed receipt's paper says so.
void gerarRecibo(const Recibo& r, const config::Agency& agencia, const std::filesystem::path& arquivo,
                 const pdf::Info& info);

// ---- Open instalments ----

struct FiltroReceber {
    db::Date de, ate;            // due dates
    bool vencidas = true;        // also every overdue one before `de`
    std::string pacote, cliente; // parts of the names; empty: all
};

struct LinhaReceber {
    std::int32_t contrato = 0;
    int numero = 0;
    int totalParcelas = 0;
    db::Date vencimento;
    int dias = 0;  // late
    std::string cliente, telefone, pacote;
    // Cents: the open principal; what it asks today with fine and interest, when due by today;
    // the open principal of one not yet due.
    std::int64_t aberto = 0, devido = 0, avencer = 0;
    std::string parcela() const;  // "Entrada" or "2/5"
};

struct ContasReceber {
    db::Date hoje;
    FiltroReceber filtro;
    std::vector<LinhaReceber> linhas;  // overdue first, then by due date
    std::int64_t totalAberto() const;
    std::int64_t totalDevido() const;   // due up to today, with fine and interest
    std::int64_t totalVencido() const;  // open principal of the overdue ones
    std::int64_t totalAVencer() const;  // open principal of those due after today
};

// The columns lerContasReceber reads, declared on `q` (the screen's grid binds to them first).
void camposContasReceber(db::Dataset& q);

// Reads the open instalments through `q` (its statement is set here; it stays open with the
// computed columns `parcela`, `dias` and `devido` filled, for a grid).
ContasReceber lerContasReceber(db::Dataset& q, const FiltroReceber& filtro);

// A4 landscape: the filter, one line per instalment, the totals.
void gerarContasReceber(const ContasReceber& c, const std::filesystem::path& arquivo, const pdf::Info& info);

// ---- The day's cash ----

struct LinhaCaixa {
    std::int32_t recibo = 0, contrato = 0;  // recibo 0: a cancellation's refund
    std::string usuario, forma, cliente;
    std::int64_t valor = 0;  // cents received (principal, fine and interest); negative for a reversal or a refund
    bool estorno = false;
    bool reembolso = false;  // money paid back to the client at a cancellation
    std::string hora;  // hh:mm of the moment it was recorded
};

struct Caixa {
    db::Date dia;
    std::string emissao;  // dd/mm/yyyy hh:mm of the database
    std::vector<LinhaCaixa> linhas;  // by user, method, receipt
    std::int64_t total() const;
};

// The money of `dia`: payments and reversals dated that day (those paid from a client's credit
// are no money of the day), and the refunds of cancellations paid that day, as money going out.
Caixa lerCaixa(db::Pool& pool, db::Date dia);

// Grouped by user, then method, with their totals, the totals by method and the day's total.
void gerarCaixa(const Caixa& c, const std::filesystem::path& arquivo, const pdf::Info& info);

}  // namespace reports
