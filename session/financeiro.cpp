/*
 * Keeps the money of a contract: its instalments, receipts, reversals and the client's credit,
 * counted in whole cents. The calculating functions work on values already read, while
 * gerarParcelas, receber and estornar open a transaction, lock the contract, read its state under
 * that lock and then write. A receipt is one pagamento row per instalment it settles, joined by a
 * shared recibo number; a reversal adds rows with the opposite sign and deletes nothing. Those
 * three finish with acertaPago, so that the contract's paid tick follows its instalments.
 */
#include "session/financeiro.h"

#include "session/datas.h"

#include <algorithm>
#include <optional>

#include "db/connection.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "server/user_error.h"
#include "session/autorizacao.h"
#include "session/consulta.h"
#include "session/vagas.h"

namespace session::financeiro {

namespace {

using server::UserError;
using consulta::dec;
using consulta::executa;
using consulta::inteiro;
using consulta::param;
using consulta::txt;
using consulta::data;

// Shares its name with the namespace it calls. A name before "::" is looked up among namespaces
// and types only, so the function does not hide the namespace.
std::vector<db::Row> consulta(db::Pool& pool, std::string_view sql, const db::Params& params = {}) {
    return consulta::linhas(pool, sql, params);
}

// Percent with three places as thousandths of a percent.
std::int64_t milesimos(const db::Decimal& pct) { return pct.rescaled(3).units; }

// n / d rounded half up, for n, d >= 0.
std::int64_t divide(__int128 n, __int128 d) { return static_cast<std::int64_t>((n + d / 2) / d); }

bool bissexto(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int diasDoMes(int y, int m) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && bissexto(y) ? 29 : dias[m - 1];
}

// Locks the contract's row by writing it: every write to its money waits here for the one
// before, and conflicts with it on a cluster. Columns: status, valor, today, fine, interest,
// the contract's date, its client.
std::vector<db::Row> travaContrato(db::Pool& pool, std::int32_t contrato) {
    session::travaContrato(pool, contrato);
    // The left join keeps a contract without a package in the result, with fine and interest null.
    // An empty result therefore means that the contract itself does not exist, which is how the
    // callers read it.
    return consulta(pool, "select c.status, c.valor, current_date, p.correcao, p.juros, c.data, c.cliente from contrato c "
                          "left join pacote p on p.codigo = c.pacote where c.codigo = :contrato for update",
                    param("contrato", contrato));
}

std::vector<ParcelaAberta> leParcelas(db::Pool& pool, std::int32_t contrato) {
    std::vector<ParcelaAberta> out;
    // The null-safe <=> in the query below yields 0 for an instalment whose situacao is null; a
    // plain = would yield null. The order by numero also matters to versaoDe, which joins the rows
    // in the order it gets them.
    db::Params p = param("contrato", contrato);
    p.add("cancelada").setString(kParcelaCancelada);
    for (const db::Row& r : consulta(pool, "select codigo, numero, vencimento, valor, recebido, situacao <=> :cancelada "
                                           "from parcela where contrato = :contrato order by numero",
                                     p)) {
        ParcelaAberta q;
        q.codigo = static_cast<std::int32_t>(inteiro(r[0]));
        q.numero = static_cast<int>(inteiro(r[1]));
        q.vencimento = data(r[2]);
        q.valor = centavos(dec(r[3]));
        q.recebido = centavos(dec(r[4]));
        q.cancelada = inteiro(r[5]) != 0;
        out.push_back(q);
    }
    return out;
}

// Writes each instalment's code, number, due date, value, received amount and cancelled mark into
// one string. Any change to one of these, or an instalment added or removed, gives a different
// string, which is how receber notices that the schedule moved.
std::string versaoDe(const std::vector<ParcelaAberta>& parcelas) {
    std::string v;
    for (const ParcelaAberta& p : parcelas)
        v += std::to_string(p.codigo) + ":" + std::to_string(p.numero) + ":" + p.vencimento.iso() + ":" +
             std::to_string(p.valor) + ":" + std::to_string(p.recebido) + (p.cancelada ? ":C" : "") + ";";
    return v;
}

// Inserts a payment row; the first row of a receipt (recibo 0) becomes the receipt's number.
std::int32_t inserePagamento(db::Pool& pool, std::int32_t recibo, std::int32_t contrato, const Aplicacao& a,
                             db::Date dia, const std::string& forma, const std::string& observacao,
                             std::int32_t usuario, int sinal, std::optional<std::int32_t> estorno,
                             const std::string& motivo) {
    // sinal is 1 for a receipt and -1 for a reversal. It multiplies each amount, the waived
    // charges and the discount included, so a row and its reversal add up to zero in the sums that
    // lerContrato takes.
    db::Params p;
    p.add("recibo").setInteger(recibo);
    p.add("contrato").setInteger(contrato);
    // Code 0 stands for no instalment and is stored as null; estornar relies on the same
    // convention when it reads the row back.
    if (a.parcela) p.add("parcela").setInteger(a.parcela);
    else p.add("parcela").setNull();
    p.add("data").setDate(dia);
    p.add("valor").setDecimal(decimal(sinal * a.principal));
    p.add("multa").setDecimal(decimal(sinal * a.cobrados.multa));
    p.add("juros").setDecimal(decimal(sinal * a.cobrados.juros));
    p.add("multad").setDecimal(decimal(sinal * a.dispensados.multa));
    p.add("jurosd").setDecimal(decimal(sinal * a.dispensados.juros));
    p.add("desconto").setDecimal(decimal(sinal * a.desconto));
    p.add("forma").setString(forma);
    p.add("usuario").setInteger(usuario);
    if (observacao.empty()) p.add("observacao").setNull();
    else p.add("observacao").setString(observacao);
    if (estorno) p.add("estorno").setInteger(*estorno);
    else p.add("estorno").setNull();
    if (motivo.empty()) p.add("motivo").setNull();
    else p.add("motivo").setString(motivo);
    const db::Outcome o = executa(pool,
                                  "insert into pagamento (recibo, contrato, parcela, data, valor, multa, juros, "
                                  "multa_dispensada, juros_dispensado, desconto, forma, usuario, momento, observacao, "
                                  "estorno, motivo) values (:recibo, :contrato, :parcela, :data, :valor, :multa, :juros, "
                                  ":multad, :jurosd, :desconto, :forma, :usuario, now(), :observacao, :estorno, :motivo)",
                                  p);
    const auto codigo = static_cast<std::int32_t>(o.insertId);
    // The number is known only after the insert. If the first row gets codigo 31, its recibo is
    // set to 31, and the caller passes 31 for the next row, which may be codigo 32 but belongs to
    // receipt 31.
    if (recibo == 0) {
        executa(pool, "update pagamento set recibo = codigo where codigo = :codigo", param("codigo", codigo));
        return codigo;
    }
    return recibo;
}

void somaRecebido(db::Pool& pool, std::int32_t parcela, Centavos principal) {
    // principal may be negative, which is how a reversal reopens an instalment. With valor 100 and
    // recebido 60, adding 40 makes recebido 100 and aberta 0; adding -40 afterwards brings back 60
    // and aberta 1.
    db::Params p;
    p.add("valor").setDecimal(decimal(principal));
    p.add("parcela").setInteger(parcela);
    // Left to right: aberta sees the new recebido. A cancelled instalment stays closed.
    executa(pool, "update parcela set recebido = recebido + :valor, aberta = if(valor > recebido and situacao is null, "
                  "1, 0) where codigo = :parcela",
            p);
}

std::string aparado(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Blank text comes back empty, so a remark or reason made of spaces counts as not given.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// Amounts from the database become integers of cents here, so 12.50 is 1250 and sums are exact;
// decimal turns them back for writing.
Centavos centavos(const db::Decimal& valor) { return valor.rescaled(2).units; }
db::Decimal decimal(Centavos c) { return db::Decimal{c, 2}; }
std::string texto(Centavos c) { return db::formatNumber(decimal(c), "#,##0.00"); }

const std::vector<std::string>& formasPagamento() {
    // The names are stored as they stand in pagamento.forma and compared exactly by
    // recusaRecebimento. Payment from the client's credit is not in the list: it has its own
    // constant, tested apart.
    static const std::vector<std::string> formas = {"PIX",       "Dinheiro", "Cartão de crédito", "Cartão de débito",
                                                    "Transferência", "Boleto", "Cheque"};
    return formas;
}

db::Date somaMeses(db::Date data, int meses) { return datas::somaMeses(data, meses); }

std::vector<ParcelaNova> divide(Centavos total, Centavos entrada, int quantidade, db::Date vencimentoEntrada,
                                db::Date primeiroVencimento, int primeiroNumero) {
    // These checks run before any arithmetic, since quantidade is a divisor below. The values
    // returned add up to total exactly, entry included.
    if (quantidade < 1 || quantidade > 120) throw UserError("Atenção! O número de parcelas deve ser de 1 a 120.");
    if (total <= 0) throw UserError("Atenção! Não há valor a parcelar.");
    if (entrada < 0) throw UserError("Atenção! A entrada não pode ser negativa.");
    if (primeiroVencimento.serial <= 0) throw UserError("Atenção! Informe o primeiro vencimento.");
    const Centavos resto = total - entrada;
    // Each instalment must get at least one cent. As quantidade is 1 or more, this also refuses an
    // entry equal to or above the total.
    if (resto < quantidade)
        throw UserError("Atenção! A entrada deve deixar pelo menos R$ 0,01 para cada parcela (a parcelar: R$ " +
                        texto(total) + ").");
    std::vector<ParcelaNova> out;
    // The entry is number 0, which is how gerarParcelas later recognises an entry already paid.
    if (entrada > 0) out.push_back({0, vencimentoEntrada, entrada});
    // The cents that do not divide go to the first instalment: 10000 in 3 gives cada 3333 and
    // sobra 1, so 3334, 3333 and 3333.
    const Centavos cada = resto / quantidade, sobra = resto - cada * quantidade;
    // Each due date is counted from the first one and not from the one before, so an adjustment
    // made for a short month does not carry into the following months.
    for (int i = 0; i < quantidade; ++i)
        out.push_back({primeiroNumero + i, somaMeses(primeiroVencimento, i), cada + (i == 0 ? sobra : 0)});
    return out;
}

// Counts calendar days. An instalment due on dia or later gives 0, so the due day itself is not
// late.
int diasAtraso(db::Date vencimento, db::Date dia) { return std::max(0, dia.serial - vencimento.serial); }

Encargos encargos(Centavos principal, const db::Decimal& multaPct, const db::Decimal& jurosPct, int dias) {
    // Nothing is charged on time or on an empty principal. Past this line both factors are
    // positive, as divide needs for its rounding.
    if (dias <= 0 || principal <= 0) return {};
    Encargos e;
    // The rate is in thousandths of a percent, hence the divisor 100 x 1000. A principal of 10000
    // at 2% gives 10000 x 2000 / 100000 = 200. A negative rate counts as zero, and the 128-bit
    // product cannot overflow before the division.
    e.multa = divide(static_cast<__int128>(principal) * std::max<std::int64_t>(0, milesimos(multaPct)), 100'000);
    // Simple interest by the day, from a monthly rate over 30 days: the divisor is 100000 x 30. A
    // principal of 10000 at 1% for 15 days gives 10000 x 1000 x 15 / 3000000 = 50. There is no
    // compounding and no grace period.
    e.juros = divide(static_cast<__int128>(principal) * std::max<std::int64_t>(0, milesimos(jurosPct)) * dias, 3'000'000);
    return e;
}

Encargos encargos(Centavos principal, const db::Decimal& multaPct, const db::Decimal& jurosPct, int dias, Dispensa d) {
    // Works out the full charges first and then clears the waived ones, so a waiver of one never
    // alters the other.
    Encargos e = encargos(principal, multaPct, jurosPct, dias);
    if (d.multa) e.multa = 0;
    if (d.juros) e.juros = 0;
    return e;
}

Centavos devidoNoDia(const ParcelaAberta& p, const db::Decimal& multaPct, const db::Decimal& jurosPct, db::Date dia,
                     Dispensa dispensa) {
    // An open amount below zero counts as nothing owed, so it cannot lower the sum of the other
    // instalments.
    const Centavos aberto = std::max<Centavos>(0, p.aberto());
    return aberto + encargos(aberto, multaPct, jurosPct, diasAtraso(p.vencimento, dia), dispensa).total();
}

std::string situacao(const ParcelaAberta& p, db::Date dia) {
    // The order of the tests matters: a cancelled instalment must be named as such before its open
    // amount or due date is looked at.
    if (p.cancelada) return kRotuloParcelaCancelada;
    if (p.aberto() <= 0) return "Paga";
    const int dias = diasAtraso(p.vencimento, dia);
    // Covers both an instalment due today and one due later, since diasAtraso gives 0 for both.
    if (dias == 0) return "Em aberto";
    return "Vencida há " + std::to_string(dias) + (dias == 1 ? " dia" : " dias");
}

std::vector<ParcelaAberta> abertasEmOrdem(const std::vector<ParcelaAberta>& parcelas) {
    std::vector<ParcelaAberta> abertas;
    for (const ParcelaAberta& p : parcelas)
        if (p.aberto() > 0) abertas.push_back(p);
    // Oldest due date first, then the lower number, so that an entry (number 0) precedes an
    // instalment due the same day. Settling and proposing both depend on this order.
    std::stable_sort(abertas.begin(), abertas.end(), [](const ParcelaAberta& a, const ParcelaAberta& b) {
        return a.vencimento != b.vencimento ? a.vencimento < b.vencimento : a.numero < b.numero;
    });
    return abertas;
}

// Totals what the waivers really forgave. precisaSupervisor looks at these sums and not at the
// waiver flags.
Encargos Distribuicao::dispensados() const {
    Encargos e;
    for (const Aplicacao& a : aplicacoes) {
        e.multa += a.dispensados.multa;
        e.juros += a.dispensados.juros;
    }
    return e;
}

Centavos Distribuicao::quitado() const {
    Centavos s = 0;
    for (const Aplicacao& a : aplicacoes) s += a.quitado();
    return s;
}

Distribuicao distribui(const std::vector<ParcelaAberta>& parcelas, Centavos valor, const db::Decimal& multaPct,
                       const db::Decimal& jurosPct, db::Date dia, Dispensa dispensa, Centavos desconto) {
    // A waived charge has rate 0 here, so that the rate used for the estimate below agrees with
    // what encargos charges under the same waiver.
    const std::int64_t m = dispensa.multa ? 0 : std::max<std::int64_t>(0, milesimos(multaPct));
    const std::int64_t j = dispensa.juros ? 0 : std::max<std::int64_t>(0, milesimos(jurosPct));
    Distribuicao out;
    // Discount and money are first spread together as one amount. The loop after this one then
    // separates them, so the discount is part of what settles the instalments.
    Centavos resta = valor + std::max<Centavos>(0, desconto);
    for (const ParcelaAberta& p : abertasEmOrdem(parcelas)) {
        // An instalment the amount does not reach gets no entry. With no open instalments the list
        // stays empty, and receber treats that as an error.
        if (resta <= 0) break;
        Aplicacao a;
        a.parcela = p.codigo;
        a.numero = p.numero;
        a.dias = diasAtraso(p.vencimento, dia);
        const Centavos aberto = p.aberto();
        const Encargos cheio = encargos(aberto, multaPct, jurosPct, a.dias, dispensa);
        // Nothing to charge: the instalment is on time, the rates are zero or the charges are
        // waived. The whole amount goes to principal, up to what is open.
        if (cheio.total() == 0) {
            a.principal = std::min(resta, aberto);
        } else if (resta >= aberto + cheio.total()) {
            // The amount covers principal and charges in full, so the instalment closes and the
            // rest goes on to the next.
            a.principal = aberto;
            a.cobrados = cheio;
        } else {
            // The principal p whose p + charges(p) is the amount: p = amount / (1 + rate).
            const __int128 base = 3'000'000;
            // Fine and interest as one rate over the common divisor 3000000; the fine is
            // multiplied by 30 because its own divisor is 100000. At 2% and 1% a month for 30
            // days, taxa is 2000 x 30 + 1000 x 30 = 90000, that is 3%.
            const __int128 taxa = static_cast<__int128>(m) * 30 + static_cast<__int128>(j) * a.dias;
            // With 10000 open and 5150 received at that 3%, the estimate is 5150 x 3000000 /
            // 3090000 = 5000. The charges on it are 100 and 50, so principal is 5000 and the three
            // parts use up the 5150 exactly.
            const Centavos estimado = static_cast<Centavos>(static_cast<__int128>(resta) * base / (base + taxa));
            a.cobrados = encargos(estimado, multaPct, jurosPct, a.dias, dispensa);
            // Rounding could push the principal a little above what is open, so it is capped
            // there; the lines below put the difference into a charge.
            a.principal = std::min(aberto, resta - a.cobrados.total());
            // The cents the rounding left go to the charge that is charged.
            if (dispensa.juros) a.cobrados.multa = resta - a.principal;
            else a.cobrados.juros = resta - a.principal - a.cobrados.multa;
        }
        // Charges without any waiver, on the principal this payment settles. Only the waived ones
        // are noted, so a part payment records a waiver in proportion and not for the whole
        // instalment.
        const Encargos todos = encargos(a.principal, multaPct, jurosPct, a.dias);
        if (dispensa.multa) a.dispensados.multa = todos.multa;
        if (dispensa.juros) a.dispensados.juros = todos.juros;
        resta -= a.total();
        out.aplicacoes.push_back(a);
    }
    // Above zero only when every instalment given was settled in full and money is left over.
    out.sobra = resta;
    // The discount settles principal in place of money, the latest instalments' first; fine and
    // interest are never discounted (they are waived instead).
    Centavos falta = std::max<Centavos>(0, desconto);
    // With two instalments of 5000 on time, 9000 in money and a discount of 1000, the loop above
    // settles both. This one starts from the last and turns it into principal 4000 and discount
    // 1000.
    for (auto it = out.aplicacoes.rbegin(); it != out.aplicacoes.rend() && falta > 0; ++it) {
        const Centavos d = std::min(falta, it->principal);
        it->principal -= d;
        it->desconto += d;
        falta -= d;
    }
    // The part of the discount that found no principal to replace, as when most of the amount went
    // to charges. receber refuses the receipt if any is left.
    out.descontoSobra = falta;
    return out;
}

// Suggests the amount to receive: what is due up to dia with its charges, less the discount, and
// never below zero.
Centavos proposta(const std::vector<ParcelaAberta>& escolhidasParcelas, const db::Decimal& multaPct,
                  const db::Decimal& jurosPct, db::Date dia, Dispensa dispensa, Centavos desconto) {
    const std::vector<ParcelaAberta> abertas = abertasEmOrdem(escolhidasParcelas);
    Centavos devido = 0;
    for (const ParcelaAberta& p : abertas)
        if (p.vencimento <= dia) devido += devidoNoDia(p, multaPct, jurosPct, dia, dispensa);
    // When nothing is due yet, the earliest open instalment is proposed. With two future ones of
    // 5000 and a discount of 500, the result is 4500.
    if (devido == 0 && !abertas.empty()) devido = abertas.front().aberto();
    return std::max<Centavos>(0, devido - std::max<Centavos>(0, desconto));
}

// An empty list of codes means every open instalment. A code that is unknown or already settled is
// passed over in silence, so the result can be empty even when codes were given.
std::vector<ParcelaAberta> escolhidas(const std::vector<ParcelaAberta>& parcelas,
                                      const std::vector<std::int32_t>& codigos) {
    std::vector<ParcelaAberta> out;
    for (const ParcelaAberta& p : parcelas)
        if (p.aberto() > 0 && (codigos.empty() || std::find(codigos.begin(), codigos.end(), p.codigo) != codigos.end()))
            out.push_back(p);
    return out;
}

// Each entry is a phrase for the authorisation record; an empty list means that no supervisor is
// needed. A waiver ticked where no charge existed adds nothing, because the sums in d are then
// zero.
std::vector<std::string> precisaSupervisor(const Distribuicao& d, const Recebimento& r, db::Date hoje) {
    std::vector<std::string> out;
    const Encargos e = d.dispensados();
    if (e.multa > 0 && e.juros > 0)
        out.push_back("dispensa de multa de R$ " + texto(e.multa) + " e juros de R$ " + texto(e.juros));
    else if (e.multa > 0)
        out.push_back("dispensa de multa de R$ " + texto(e.multa));
    else if (e.juros > 0)
        out.push_back("dispensa de juros de R$ " + texto(e.juros));
    if (r.desconto > 0) out.push_back("desconto de R$ " + texto(r.desconto));
    // A date that is not set is passed over here; recusaRecebimento is what refuses it.
    if (r.data.serial > 0 && r.data != hoje) out.push_back("recebimento com data de " + r.data.text());
    return out;
}

// True when replacing the schedule would touch money already received or an open instalment due
// today or earlier. A schedule still wholly unpaid and in the future can be replaced freely.
bool novasParcelasPrecisamSupervisor(const std::vector<ParcelaAberta>& parcelas, db::Date hoje) {
    for (const ParcelaAberta& p : parcelas)
        if (p.recebido > 0 || (p.aberto() > 0 && p.vencimento <= hoje)) return true;
    return false;
}

// Adds the face value of the whole schedule, cancelled and paid instalments included.
Centavos Contrato::somaParcelas() const {
    Centavos s = 0;
    for (const ParcelaAberta& p : parcelas) s += p.valor;
    return s;
}

// Includes what falls due today, still without charges, and applies no waiver. aVencer takes the
// later ones, so an open instalment enters exactly one of the two sums.
Centavos Contrato::devidoHoje() const {
    Centavos s = 0;
    for (const ParcelaAberta& p : parcelas)
        if (p.aberto() > 0 && p.vencimento <= hoje) s += devidoNoDia(p, multaPct, jurosPct, hoje);
    return s;
}

Centavos Contrato::aVencer() const {
    Centavos s = 0;
    for (const ParcelaAberta& p : parcelas)
        if (p.aberto() > 0 && p.vencimento > hoje) s += p.aberto();
    return s;
}

// Principal only: unlike devidoHoje, it leaves out fine and interest on late instalments.
Centavos Contrato::emAberto() const {
    Centavos s = 0;
    for (const ParcelaAberta& p : parcelas) s += std::max<Centavos>(0, p.aberto());
    return s;
}

// Takes the unpaid part straight from valor and recebido, so an instalment of 5000 cancelled after
// receiving 2000 counts 3000.
Centavos Contrato::cancelado() const {
    Centavos s = 0;
    for (const ParcelaAberta& p : parcelas)
        if (p.cancelada) s += std::max<Centavos>(0, p.valor - p.recebido);
    return s;
}

std::string Contrato::versao() const { return versaoDe(parcelas); }

// Counts the due dates of a planned schedule that fall after the departure, and keeps the latest.
// It needs only the terms, so it can run before any instalment exists, and it spaces the dates as
// divide does.
AposSaida vencemAposSaida(bool comEntrada, db::Date vencimentoEntrada, int quantidade, db::Date primeiro,
                          db::Date saida) {
    AposSaida a;
    const auto conta = [&](db::Date v) {
        // An instalment due on the departure day itself does not count as after it.
        if (v <= saida) return;
        ++a.parcelas;
        a.ultima = std::max(a.ultima, v);
    };
    if (comEntrada) conta(vencimentoEntrada);
    for (int i = 0; i < quantidade; ++i) conta(somaMeses(primeiro, i));
    return a;
}

// Changes the client's balance and logs the movement: a negative valor spends credit, a positive
// one adds it. The two statements must stand or fall together, so receber and estornar call this
// inside their transactions.
void moveCredito(db::Pool& pool, std::int32_t cliente, std::int32_t contrato, std::int32_t recibo, Centavos valor,
                 std::int32_t usuario) {
    db::Params p;
    p.add("cliente").setInteger(cliente);
    p.add("valor").setDecimal(decimal(valor));
    // The balance is tested and lowered in the same statement, so two receipts at once cannot both
    // spend the same credit. No row changed means either no credit row or too small a balance, and
    // both end in the same error.
    if (valor < 0) {
        p.add("falta").setDecimal(decimal(-valor));
        const db::Outcome o = executa(pool,
                                      "update credito set saldo = saldo + :valor, versao = versao + 1 where cliente = "
                                      ":cliente and saldo >= :falta",
                                      p);
        if (o.affectedRows == 0)
            throw UserError("Atenção! O crédito do cliente (R$ " + texto(creditoDoCliente(pool, cliente)) +
                            ") não cobre R$ " + texto(-valor) + ". Nada foi gravado.");
    } else {
        // The first credit of a client creates the row; later ones add to the saldo already there.
        executa(pool,
                "insert into credito (cliente, saldo, versao) values (:cliente, :valor, 1) on duplicate key update "
                "saldo = saldo + values(saldo), versao = versao + 1",
                p);
    }
    db::Params m;
    m.add("cliente").setInteger(cliente);
    m.add("contrato").setInteger(contrato);
    if (recibo) m.add("recibo").setInteger(recibo);
    else m.add("recibo").setNull();
    m.add("valor").setDecimal(decimal(valor));
    m.add("usuario").setInteger(usuario);
    executa(pool,
            "insert into credito_movimento (cliente, contrato, recibo, valor, momento, usuario) values (:cliente, "
            ":contrato, :recibo, :valor, now(), :usuario)",
            m);
}

Centavos creditoDoCliente(db::Pool& pool, std::int32_t cliente) {
    // A contract without a client has no credit, so the query is skipped.
    if (cliente <= 0) return 0;
    const auto rows = consulta(pool, "select saldo from credito where cliente = :cliente", param("cliente", cliente));
    // A client who never had credit has no row, which reads as zero.
    return rows.empty() ? 0 : centavos(dec(rows[0][0]));
}

Contrato lerContrato(db::Pool& pool, std::int32_t contrato) {
    Contrato c;
    c.codigo = contrato;
    // The sums over pagamento come from a subquery without group by, which returns one row even
    // with no payments, so the inner join does not drop the contract. Reversal rows carry negative
    // amounts, so these totals are already net of reversals.
    const auto rows = consulta(pool,
                               "select c.status, c.valor, cl.nome, cl.cpf, coalesce(nullif(cl.celular, ''), "
                               "cl.telefone), p.pacote, p.codigo, p.correcao, p.juros, current_date, c.data, "
                               "(select coalesce(sum(recebido), 0) from parcela where contrato = c.codigo), p.saida, "
                               "c.cliente, c.fora_estabelecimento, g.principal, g.total, g.desconto, "
                               "(select saldo from credito where cliente = c.cliente), "
                               "exists (select 1 from cancelamento x where x.contrato = c.codigo) "
                               "from contrato c left join cliente cl on cl.codigo = c.cliente left join pacote p on "
                               "p.codigo = c.pacote join (select coalesce(sum(valor), 0) as principal, "
                               "coalesce(sum(valor + multa + juros), 0) as total, coalesce(sum(desconto), 0) as desconto "
                               "from pagamento where contrato = :contrato) g where c.codigo = :contrato",
                               param("contrato", contrato));
    if (rows.empty()) {
        // A missing contract still gets the database's date, so the caller has a valid hoje along
        // with existe false.
        c.hoje = data(consulta(pool, "select current_date").at(0)[0]);
        return c;
    }
    const db::Row& r = rows[0];
    c.existe = true;
    c.status = txt(r[0]);
    // A contract without a value keeps the field's default and is not an error when reading;
    // gerarParcelas is where a value is demanded.
    if (r[1]) c.valor = centavos(dec(r[1]));
    c.cliente = txt(r[2]);
    c.cpf = txt(r[3]);
    c.celular = txt(r[4]);
    c.pacote = txt(r[5]);
    c.pacoteCodigo = static_cast<std::int32_t>(inteiro(r[6]));
    c.multaPct = dec(r[7]);
    c.jurosPct = dec(r[8]);
    c.hoje = data(r[9]);
    c.data = data(r[10]);
    c.recebido = centavos(dec(r[11]));
    if (r[12]) c.saida = db::parseIsoDateTime(*r[12]);
    c.clienteCodigo = static_cast<std::int32_t>(inteiro(r[13]));
    c.foraEstabelecimento = txt(r[14]) == "S";
    c.pagoPrincipal = centavos(dec(r[15]));
    c.pagoTotal = centavos(dec(r[16]));
    c.descontos = centavos(dec(r[17]));
    c.credito = centavos(dec(r[18]));
    c.acertado = inteiro(r[19]) != 0;
    c.parcelas = leParcelas(pool, contrato);
    return c;
}

// Must run after the instalments are written, since it compares the contract's value with the sum
// of their recebido. A null value counts as 0 and so as paid.
void acertaPago(db::Pool& pool, std::int32_t contrato) {
    // Only a contract with a schedule: one without keeps its tick as the seller set it.
    executa(pool,
            "update contrato c join (select contrato, sum(recebido) as recebido from parcela where contrato = "
            ":contrato group by contrato) p on p.contrato = c.codigo set c.pago = if(coalesce(c.valor, 0) <= "
            "p.recebido, \"S\", \"N\") where c.codigo = :contrato",
            param("contrato", contrato));
}

// Replaces the unpaid part of a schedule and keeps what was received. For a contract of 100000
// with instalment 1 paid at 25000 and instalment 2 at 10000 of 25000, instalment 2 closes at
// 10000, 65000 is divided again and the new numbers start at 3.
void gerarParcelas(db::Pool& pool, std::int32_t contrato, Centavos entrada, int quantidade,
                   db::Date primeiroVencimento, std::int32_t usuario, db::Date vencimentoEntrada,
                   std::int32_t autorizadoPor) {
    db::transact(pool, [&] {
        // The lock comes before the instalments are read, so no receipt can land between the
        // reading and the deletes below.
        const auto c = travaContrato(pool, contrato);
        if (c.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        if (txt(c[0][0]) == "C") throw UserError("Atenção! O contrato está cancelado: não se geram parcelas.");
        if (!c[0][1] || centavos(dec(c[0][1])) <= 0)
            throw UserError("Atenção! O contrato não tem valor: informe o valor no contrato antes de gerar as parcelas.");
        const Centavos valor = centavos(dec(c[0][1]));
        const db::Date hoje = data(c[0][2]);
        const std::vector<ParcelaAberta> atuais = leParcelas(pool, contrato);
        Centavos mantido = 0;
        int ultimo = 0;
        bool entradaMantida = false;
        for (const ParcelaAberta& p : atuais) {
            // An instalment that received nothing is removed, whatever its due date or status.
            if (p.recebido <= 0) {
                executa(pool, "delete from parcela where codigo = :codigo", param("codigo", p.codigo));
                continue;
            }
            // What was paid stays as paid: a part-paid instalment closes at what it received.
            if (p.recebido < p.valor) {
                db::Params q;
                q.add("valor").setDecimal(decimal(p.recebido));
                q.add("codigo").setInteger(p.codigo);
                executa(pool, "update parcela set valor = :valor, aberta = 0 where codigo = :codigo", q);
            }
            // p still holds the values read before the update, so a part-paid instalment counts
            // what it received. An overpaid one counts only its face value.
            mantido += std::min(p.recebido, p.valor);
            ultimo = std::max(ultimo, p.numero);
            entradaMantida = entradaMantida || p.numero == 0;
        }
        // Number 0 is already taken by the entry that was kept, so a second one is refused.
        if (entrada > 0 && entradaMantida)
            throw UserError("Atenção! Este contrato já tem entrada recebida: informe entrada zero.");
        const Centavos resto = valor - mantido;
        if (resto <= 0) throw UserError("Atenção! Nada a parcelar: o que foi recebido já cobre o valor do contrato.");
        if (entrada >= resto)
            throw UserError("Atenção! A entrada deve ser menor que o valor a parcelar (R$ " + texto(resto) + ").");
        // Without a date of its own the entry falls due today, by the database's clock and not the
        // server's.
        const db::Date entradaVence = vencimentoEntrada.serial > 0 ? vencimentoEntrada : hoje;
        datas::exige(primeiroVencimento, datas::vencimentos(hoje), "O primeiro vencimento");
        if (entrada > 0) datas::exige(entradaVence, datas::vencimentos(hoje), "O vencimento da entrada");
        // Judged on the list read before the deletes; reading it again here would hide the overdue
        // instalments just removed.
        if (novasParcelasPrecisamSupervisor(atuais, hoje)) {
            Centavos devido = 0;
            for (const ParcelaAberta& p : atuais)
                if (p.aberto() > 0 && p.vencimento <= hoje) devido += p.aberto();
            autorizacao::registra(pool, contrato, autorizacao::acao::kParcelas,
                                  "novas parcelas sobre parcelas com recebimentos ou vencidas (vencido em aberto: R$ " +
                                      texto(devido) + ")",
                                  usuario, autorizadoPor);
        }
        // divide checks the number of instalments, and its error arrives after the deletes above,
        // so the transaction is what keeps the old schedule in place when the terms are refused.
        for (const ParcelaNova& n : divide(resto, entrada, quantidade, entradaVence, primeiroVencimento, ultimo + 1)) {
            db::Params q;
            q.add("contrato").setInteger(contrato);
            q.add("numero").setInteger(n.numero);
            q.add("vencimento").setDate(n.vencimento);
            q.add("valor").setDecimal(decimal(n.valor));
            executa(pool, "insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values "
                          "(:contrato, :numero, :vencimento, :valor, 0, 1)",
                    q);
        }
        acertaPago(pool, contrato);
    });
}

// Checks what can be judged without the database and returns the message, or empty text when
// nothing is wrong. receber calls it again before any work, so a caller may use it early but need
// not.
std::string recusaRecebimento(const Recebimento& r) {
    if (r.valor <= 0) return "Atenção! Informe o valor recebido.";
    if (r.forma != kFormaCredito &&
        std::find(formasPagamento().begin(), formasPagamento().end(), r.forma) == formasPagamento().end())
        return "Atenção! Escolha a forma de pagamento.";
    if (r.data.serial <= 0) return "Atenção! Informe a data do recebimento.";
    if (r.desconto < 0) return "Atenção! O desconto não pode ser negativo.";
    // Lengths are counted in characters, not bytes, and after trimming, so accents and stray
    // spaces do not use up the limit.
    if (db::utf8Length(aparado(r.observacao)) > 500) return "Atenção! A observação tem mais de 500 caracteres.";
    const std::string motivo = aparado(r.motivoDesconto);
    if (r.desconto > 0 && motivo.empty()) return "Atenção! Informe o motivo do desconto.";
    if (db::utf8Length(motivo) > 300) return "Atenção! O motivo do desconto tem mais de 300 caracteres.";
    return {};
}

// Records a payment over one or more instalments. It can end in three ways: a receipt number, a
// refusal in recusa when the schedule changed meanwhile, or a UserError for input or amounts that
// cannot be accepted.
Resultado receber(db::Pool& pool, std::int32_t contrato, const Recebimento& r, std::int32_t usuario) {
    if (const std::string recusa = recusaRecebimento(r); !recusa.empty()) throw UserError(recusa);
    const bool credito = r.forma == kFormaCredito;
    const std::string observacao = aparado(r.observacao);
    const std::string motivo = aparado(r.motivoDesconto);
    // The reason of a discount goes with the receipt's own remark.
    const std::string nota = r.desconto > 0 ? (observacao.empty() ? "" : observacao + " — ") + "Desconto: " + motivo
                                            : observacao;
    Resultado out;
    const auto work = [&]() -> std::optional<std::int64_t> {
        // Starts from a blank result, so a repeated run of this closure carries nothing over from
        // the one before.
        out = {};
        const auto c = travaContrato(pool, contrato);
        if (c.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        if (txt(c[0][0]) == "C") throw UserError("Atenção! O contrato está cancelado: não se recebe por ele.");
        const db::Date hoje = data(c[0][2]);
        if (r.data > hoje) throw UserError("Atenção! A data do recebimento não pode ser futura.");
        datas::exige(r.data, datas::recebimentos(data(c[0][5]), hoje), "A data do recebimento");
        const auto parcelas = leParcelas(pool, contrato);
        // Compared under the lock, so the schedule cannot change between this test and the writes.
        // A mismatch returns no value and fills recusa, which lets the caller show the fresh
        // state.
        if (versaoDe(parcelas) != r.versao) {
            out.recusa = "Atenção! Outro usuário registrou um recebimento ou mudou as parcelas deste contrato enquanto "
                         "você digitava. Nada foi gravado: confira a situação atualizada e receba de novo.";
            return std::nullopt;
        }
        if (parcelas.empty()) throw UserError("Atenção! Gere as parcelas do contrato antes de receber.");
        // Only the chosen instalments are settled, oldest first among them; older ones left
        // unmarked stay open.
        const std::vector<ParcelaAberta> alvo = escolhidas(parcelas, r.parcelas);
        if (alvo.empty())
            throw UserError(r.parcelas.empty() ? "Atenção! Não há parcelas em aberto neste contrato."
                                               : "Atenção! Marque as parcelas que o pagamento quita.");
        const db::Decimal multa = dec(c[0][3]), juros = dec(c[0][4]);
        // Charges are counted up to the date of the receipt and not up to today, so a backdated
        // payment carries fewer days; precisaSupervisor lists that date for authorisation.
        const Distribuicao d = distribui(alvo, r.valor, multa, juros, r.data, r.dispensa, r.desconto);
        if (d.aplicacoes.empty()) throw UserError("Atenção! Não há parcelas em aberto neste contrato.");
        // The message gives the largest amount accepted. If the marked instalments owe 10300 on
        // that date and the discount is 300, it shows 10000.
        if (d.sobra > 0) {
            Centavos maximo = 0;
            for (const ParcelaAberta& p : alvo) maximo += devidoNoDia(p, multa, juros, r.data, r.dispensa);
            throw UserError(std::string("Atenção! O valor") + (r.desconto > 0 ? " com o desconto" : "") +
                            " é maior que o devido pelas parcelas marcadas: o máximo em " + r.data.text() + " é R$ " +
                            texto(std::max<Centavos>(0, maximo - r.desconto)) + ".");
        }
        if (d.descontoSobra > 0)
            throw UserError("Atenção! O desconto passa em R$ " + texto(d.descontoSobra) +
                            " do principal que o pagamento quita: multa e juros não têm desconto (dispense-os). Nada "
                            "foi gravado.");
        const std::vector<std::string> guardas = precisaSupervisor(d, r, hoje);
        if (!guardas.empty())
            autorizacao::registra(pool, contrato, autorizacao::acao::kRecebimento, autorizacao::descreve(guardas), usuario,
                                  r.autorizadoPor);
        // Zero asks inserePagamento to start a new receipt; from the second instalment on, the
        // number it returned is passed back in.
        std::int32_t recibo = 0;
        for (const Aplicacao& a : d.aplicacoes) {
            recibo = inserePagamento(pool, recibo, contrato, a, r.data, r.forma, nota, usuario, 1, {}, "");
            somaRecebido(pool, a.parcela, a.quitado());
        }
        // Paying from credit lowers the balance by the money amount only, without the discount. It
        // comes after the inserts because the movement needs the receipt number; too small a
        // balance throws and undoes the whole receipt.
        if (credito) moveCredito(pool, static_cast<std::int32_t>(inteiro(c[0][6])), contrato, recibo, -r.valor, usuario);
        acertaPago(pool, contrato);
        out.recibo = recibo;
        return recibo;
    };
    // Without a request key there is nothing to recognise a repeated submission by, so the work
    // runs in a plain transaction.
    if (r.pedido.empty()) {
        db::transact(pool, [&] { work(); });
        return out;
    }
    const db::Once once = db::transactOnce(pool, r.pedido, work);
    // When the request was already recorded, the answer is rebuilt from the stored receipt number
    // and jaGravado tells the caller that nothing new was written.
    if (once.earlier || (once.result && out.recibo != *once.result)) {
        out = {};
        out.recibo = static_cast<std::int32_t>(once.result.value_or(0));
        out.jaGravado = once.earlier;
    }
    return out;
}

// Reverses a whole receipt, never a single instalment of it. The new rows keep the receipt's
// number, take today's date and point to the row they undo.
Resultado estornar(db::Pool& pool, std::int32_t contrato, std::int32_t recibo, const std::string& motivo,
                   std::int32_t usuario, std::int32_t autorizadoPor) {
    const std::string razao = aparado(motivo);
    if (razao.empty()) throw UserError("Atenção! Informe o motivo do estorno.");
    if (db::utf8Length(razao) > 500) throw UserError("Atenção! O motivo tem mais de 500 caracteres.");
    Resultado out;
    db::transact(pool, [&] {
        out = {};
        const auto c = travaContrato(pool, contrato);
        if (c.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        const db::Date hoje = data(c[0][2]);
        // Once the contract has a row in cancelamento its receipts can no longer be reversed,
        // because the settlement was made with them.
        if (!consulta(pool, "select 1 from cancelamento where contrato = :contrato", param("contrato", contrato)).empty())
            throw UserError(kEstornoDeAcertado);
        db::Params p;
        p.add("contrato").setInteger(contrato);
        p.add("recibo").setInteger(recibo);
        // The condition estorno is null leaves out the rows that are themselves reversals. The
        // inner count tells whether a row was already reversed, so a second request is refused
        // instead of returning the money twice.
        const auto rows = consulta(pool,
                                   "select g.codigo, g.parcela, g.valor, g.multa, g.juros, g.multa_dispensada, "
                                   "g.juros_dispensado, g.forma, (select count(*) from pagamento e where e.estorno = "
                                   "g.codigo), g.desconto from pagamento g where g.contrato = :contrato and g.recibo = "
                                   ":recibo and g.estorno is null order by g.codigo",
                                   p);
        if (rows.empty()) throw UserError("Atenção! Recebimento não encontrado neste contrato.");
        for (const db::Row& r : rows)
            if (inteiro(r[8]) > 0) {
                out.recusa = "Atenção! Este recebimento já foi estornado.";
                return;
            }
        // The money that changed hands: principal, fine and interest. Waived charges and the
        // discount stay out, so this is also the right sum to give back to the client's credit.
        Centavos total = 0;
        for (const db::Row& r : rows) total += centavos(dec(r[2])) + centavos(dec(r[3])) + centavos(dec(r[4]));
        autorizacao::registra(pool, contrato, autorizacao::acao::kEstorno,
                              "estorno do recibo " + std::to_string(recibo) + " de R$ " + texto(total) + ": " + razao,
                              usuario, autorizadoPor);
        for (const db::Row& r : rows) {
            Aplicacao a;
            a.parcela = static_cast<std::int32_t>(inteiro(r[1]));
            a.principal = centavos(dec(r[2]));
            a.cobrados = {centavos(dec(r[3])), centavos(dec(r[4]))};
            a.dispensados = {centavos(dec(r[5])), centavos(dec(r[6]))};
            a.desconto = centavos(dec(r[9]));
            // The amounts go in as they were read, and the sign -1 turns them, waived charges and
            // discount included. The payment form is kept, so totals by form cancel out as well.
            inserePagamento(pool, recibo, contrato, a, hoje, txt(r[7]), "", usuario, -1,
                            static_cast<std::int32_t>(inteiro(r[0])), razao);
            // Takes back from the instalment what the receipt had settled, which may open it
            // again; a row without an instalment has nothing to adjust.
            if (a.parcela) somaRecebido(pool, a.parcela, -a.quitado());
        }
        // What the client's credit paid goes back to it.
        if (txt(rows[0][7]) == kFormaCredito)
            moveCredito(pool, static_cast<std::int32_t>(inteiro(c[0][6])), contrato, recibo, total, usuario);
        // Runs last, so the paid tick is worked out from the lowered amounts and can go back to
        // "N".
        acertaPago(pool, contrato);
        out.recibo = recibo;
    });
    return out;
}

}  // namespace session::financeiro
