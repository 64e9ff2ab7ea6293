// The money of a contract: the schedule's division and dates, fine and interest by the day, a
// payment applied oldest first, and, over a real database, receipts, reversals, regeneration,
// "Pago" following the balance, and two sellers receiving the same instalment at once.
#include <gtest/gtest.h>

#include <thread>

#include <sstream>

#include "db/connection.h"
#include "db/history.h"
#include "db/pool.h"
#include "server/user_error.h"
#include "session/datas.h"
#include "session/financeiro.h"
#include "tests/support/fresh_database.h"

namespace {

namespace fin = session::financeiro;
using fin::Centavos;

// Dereferences unchecked, so pass only days that exist.
db::Date dia(int y, int m, int d) { return *db::Date::make(y, m, d); }
// The text must parse as a decimal, as the result is used without a check.
db::Decimal pct(const char* s) { return *db::Decimal::parse(s); }

// Flattens a schedule into one string of number, due date and amount, so one comparison covers the
// order, the dates and the cents, and a failure prints the whole schedule.
std::string resumo(const std::vector<fin::ParcelaNova>& ps) {
    std::string s;
    for (const auto& p : ps) s += std::to_string(p.numero) + " " + p.vencimento.text() + " " + fin::texto(p.valor) + "; ";
    return s;
}

TEST(FinanceiroDivisao, CentsLeftByTheDivisionGoToTheFirstInstalment) {
    struct Caso {
        Centavos total, entrada;
        int quantidade;
        db::Date primeiro;
        std::string esperado;
    };
    const db::Date hoje = dia(2026, 1, 5);
    // The cents left over go to the first instalment in one piece: 10000 over 7 is 1428 each with
    // 4 left, so 1432 comes first. Due dates are counted from the first one and not from the
    // previous one, which is why 31/01 gives 28/02 and then 31/03 again.
    const std::vector<Caso> casos = {
        {630000, 130000, 5, dia(2026, 2, 10),
         "0 05/01/2026 1.300,00; 1 10/02/2026 1.000,00; 2 10/03/2026 1.000,00; 3 10/04/2026 1.000,00; "
         "4 10/05/2026 1.000,00; 5 10/06/2026 1.000,00; "},
        {100000, 0, 3, dia(2026, 1, 31), "1 31/01/2026 333,34; 2 28/02/2026 333,33; 3 31/03/2026 333,33; "},
        {10000, 0, 7, dia(2024, 1, 30),
         "1 30/01/2024 14,32; 2 29/02/2024 14,28; 3 30/03/2024 14,28; 4 30/04/2024 14,28; 5 30/05/2024 14,28; "
         "6 30/06/2024 14,28; 7 30/07/2024 14,28; "},
        {5, 0, 5, dia(2026, 11, 30), "1 30/11/2026 0,01; 2 30/12/2026 0,01; 3 30/01/2027 0,01; 4 28/02/2027 0,01; "
                                      "5 30/03/2027 0,01; "},
        {100001, 1, 2, dia(2026, 12, 31), "0 05/01/2026 0,01; 1 31/12/2026 500,00; 2 31/01/2027 500,00; "},
    };
    for (const Caso& c : casos) {
        // A down payment becomes number 0, due on the day passed as hoje; with an entrada of zero
        // there is no such row and numbering starts at 1.
        const auto ps = fin::divide(c.total, c.entrada, c.quantidade, hoje, c.primeiro);
        EXPECT_EQ(resumo(ps), c.esperado) << c.total;
        Centavos soma = 0;
        for (const auto& p : ps) soma += p.valor;
        // The rule that matters most: down payment and instalments add up to the total exactly,
        // with no cent lost in the rounding.
        EXPECT_EQ(soma, c.total);
    }
}

TEST(FinanceiroDivisao, FiguresThatMakeNoScheduleAreRefused) {
    const db::Date d = dia(2026, 1, 5);
    // The refused figures are no instalments, 121 of them, a down payment that leaves nothing to
    // divide, a negative one, fewer cents than instalments, and no first due date. They throw and
    // do not come back as an empty schedule.
    EXPECT_THROW(fin::divide(100000, 0, 0, d, d), server::UserError);
    EXPECT_THROW(fin::divide(100000, 0, 121, d, d), server::UserError);
    EXPECT_THROW(fin::divide(100000, 100000, 1, d, d), server::UserError);
    EXPECT_THROW(fin::divide(100000, -1, 1, d, d), server::UserError);
    // Three cents over four instalments would leave some worth nothing; five cents over five, in
    // the test above, is still accepted.
    EXPECT_THROW(fin::divide(3, 0, 4, d, d), server::UserError);
    EXPECT_THROW(fin::divide(100000, 0, 2, d, db::Date{}), server::UserError);
}

TEST(FinanceiroDivisao, MonthsKeepTheDayOrTakeTheMonthsLast) {
    EXPECT_EQ(fin::somaMeses(dia(2024, 1, 31), 1), dia(2024, 2, 29));
    EXPECT_EQ(fin::somaMeses(dia(2025, 1, 31), 1), dia(2025, 2, 28));
    EXPECT_EQ(fin::somaMeses(dia(2025, 12, 31), 2), dia(2026, 2, 28));
    // Fourteen months from November 2025 passes two year ends, which checks the carry into the
    // year as well as the month.
    EXPECT_EQ(fin::somaMeses(dia(2025, 11, 15), 14), dia(2027, 1, 15));
    EXPECT_EQ(fin::somaMeses(dia(2025, 3, 31), 0), dia(2025, 3, 31));
}

TEST(DatasDentroDaRazao, MonthArithmeticNeverMakesADateItCannotHold) {
    EXPECT_EQ(session::datas::somaMeses(dia(2024, 3, 31), -1), dia(2024, 2, 29));
    // Going backwards must borrow from the year correctly: 13 months before January 2024 is
    // December 2022.
    EXPECT_EQ(session::datas::somaMeses(dia(2024, 1, 15), -13), dia(2022, 12, 15));
    // The last year a date holds is still usable to its end; the next step past it is refused
    // below.
    EXPECT_EQ(session::datas::somaMeses(dia(9999, 11, 30), 1), dia(9999, 12, 30));
    EXPECT_EQ(session::datas::somaMeses(dia(1, 2, 28), -1), dia(1, 1, 28));
    // Past the years a date holds, or from no date: a message, never a made-up day.
    for (auto [from, months] : std::vector<std::pair<db::Date, int>>{{dia(9999, 12, 31), 1}, {dia(1, 1, 1), -1},
                                                                    {dia(2024, 5, 1), 2'000'000'000},
                                                                    {dia(2024, 5, 1), -2'000'000'000}, {db::Date{}, 1}})
        EXPECT_THROW(session::datas::somaMeses(from, months), server::UserError) << from.serial << " " << months;
    // The first due date is itself valid, but the second would fall in January of the year 10000,
    // so the refusal reaches the caller through divide.
    EXPECT_THROW(fin::divide(250000, 0, 2, {}, dia(9999, 12, 31), 1), server::UserError);
}

TEST(DatasDentroDaRazao, EachKindOfDateHasItsWindowAndTheRefusalNamesIt) {
    namespace datas = session::datas;
    // Today is fixed, so the limits in the messages below stay constant whenever the test runs.
    const db::Date hoje = dia(2026, 3, 14), contrato = dia(2026, 2, 1);
    struct Caso {
        datas::Janela janela;
        db::Date data;
        std::string recusa;  // empty: taken
    };
    const std::string venc = "Atenção! O vencimento deve estar entre 01/01/2000 e 14/03/2036 (dez anos a partir de hoje).";
    const std::string rec = "Atenção! O vencimento deve estar entre 01/02/2026 (a data do contrato) e 14/03/2026 (hoje).";
    // Both ends of a window are inclusive: 14/03/2036 is taken and 15/03/2036 refused. A missing
    // date is refused with the same text as one out of range, and without a contract date the
    // receipt window still reaches back to 01/01/2000.
    const Caso casos[] = {
        {datas::vencimentos(hoje), dia(2000, 1, 1), ""},       {datas::vencimentos(hoje), dia(2036, 3, 14), ""},
        {datas::vencimentos(hoje), dia(1927, 2, 5), venc},     {datas::vencimentos(hoje), dia(9999, 12, 31), venc},
        {datas::vencimentos(hoje), dia(2036, 3, 15), venc},    {datas::vencimentos(hoje), db::Date{}, venc},
        {datas::recebimentos(contrato, hoje), contrato, ""},   {datas::recebimentos(contrato, hoje), hoje, ""},
        {datas::recebimentos(contrato, hoje), dia(2026, 1, 31), rec},
        {datas::recebimentos(contrato, hoje), dia(1900, 1, 1), rec},
        {datas::recebimentos(db::Date{}, hoje), dia(2000, 1, 1), ""},
        {datas::nascimentos(hoje), dia(1900, 1, 1), ""},       {datas::nascimentos(hoje), dia(1899, 12, 31), "x"},
    };
    for (const Caso& c : casos) {
        const std::string got = datas::recusa(c.data, c.janela, "O vencimento");
        // The value "x" is this table's sign for a refusal whose wording is not compared; other
        // rows need the exact text, and an empty one means the date is accepted.
        if (c.recusa == "x") EXPECT_FALSE(got.empty()) << c.data.text();
        else EXPECT_EQ(got, c.recusa) << c.data.text();
    }
}

TEST(FinanceiroDivisao, InstalmentsDueAfterTheDepartureDayAreCounted) {
    const auto dia = [](int y, int m, int d) { return *db::Date::make(y, m, d); };
    struct Case {
        bool entrada;
        int quantidade;
        db::Date primeiro, saida;
        int parcelas;
        db::Date ultima;
    };
    // The third case shows the clamped month end: four instalments from 31/01 fall on 31/01,
    // 28/02, 31/03 and 30/04, so a departure on 01/02 leaves three, the last on 30/04. The down
    // payment of 05/01 is already past and is not counted.
    const std::vector<Case> cases = {
        // 10/01, 10/02, 10/03: the one due on the departure day itself is before it.
        {false, 3, dia(2027, 1, 10), dia(2027, 3, 10), 0, {}},
        {false, 3, dia(2027, 1, 10), dia(2027, 3, 9), 1, dia(2027, 3, 10)},
        {true, 4, dia(2027, 1, 31), dia(2027, 2, 1), 3, dia(2027, 4, 30)},
        // The down payment, due 05/01, after a departure on 04/01.
        {true, 1, dia(2027, 2, 5), dia(2027, 1, 4), 2, dia(2027, 2, 5)},
    };
    for (const Case& c : cases) {
        // No amounts are involved: the first argument says whether there is a down payment and the
        // second is the day it falls due.
        const fin::AposSaida a = fin::vencemAposSaida(c.entrada, dia(2027, 1, 5), c.quantidade, c.primeiro, c.saida);
        EXPECT_EQ(a.parcelas, c.parcelas) << c.saida.text();
        // With nothing due after the departure, ultima stays the empty date.
        EXPECT_EQ(a.ultima, c.ultima) << c.saida.text();
    }
}

// Fine 2% once, interest 1% a month by the day (a month of 30 days), each rounded half up.
TEST(FinanceiroEncargos, FineOnceAndInterestByTheDay) {
    struct Caso {
        const char* nome;
        Centavos principal;
        const char *multa, *juros;
        db::Date vencimento, pagamento;
        Centavos esperadaMulta, esperadoJuros;
    };
    // Both charges are worked out on the principal in cents. For 31 days, 100000 × 1% × 31/30 is
    // 1033.33, so 1033; for 1500 over one day it is exactly 0.5, so 1. With three decimals, 123456
    // × 2.5% is 3086.4, so 3086, and 123456 × 1.234% × 15/30 is 761.7, so 762.
    const std::vector<Caso> casos = {
        {"no vencimento", 100000, "2.000", "1.000", dia(2026, 3, 10), dia(2026, 3, 10), 0, 0},
        {"antes do vencimento", 100000, "2.000", "1.000", dia(2026, 3, 10), dia(2026, 3, 1), 0, 0},
        {"um dia", 100000, "2.000", "1.000", dia(2026, 3, 10), dia(2026, 3, 11), 2000, 33},
        {"31 dias", 100000, "2.000", "1.000", dia(2026, 3, 10), dia(2026, 4, 10), 2000, 1033},
        {"fevereiro de 28 dias", 100000, "2.000", "1.000", dia(2026, 1, 31), dia(2026, 3, 2), 2000, 1000},
        {"fevereiro de 29 dias", 100000, "2.000", "1.000", dia(2024, 1, 31), dia(2024, 3, 2), 2000, 1033},
        {"meio centavo sobe", 50, "1.000", "0.000", dia(2026, 3, 10), dia(2026, 3, 11), 1, 0},
        {"menos de meio centavo", 49, "1.000", "0.000", dia(2026, 3, 10), dia(2026, 3, 11), 0, 0},
        {"juros de meio centavo", 1500, "0.000", "1.000", dia(2026, 3, 10), dia(2026, 3, 11), 0, 1},
        {"taxas com três casas", 123456, "2.500", "1.234", dia(2026, 3, 10), dia(2026, 3, 25), 3086, 762},
        {"sem taxas", 100000, "0.000", "0.000", dia(2026, 3, 10), dia(2026, 5, 10), 0, 0},
        {"um ano", 100000, "2.000", "1.000", dia(2025, 3, 10), dia(2026, 3, 10), 2000, 12167},
    };
    for (const Caso& c : casos) {
        // Days are real calendar days while the month in the rate has 30: from 31/01 to 02/03 is
        // 30 days in 2026 and 31 in 2024. A payment on or before the due date must give no
        // charges, not negative ones.
        const fin::Encargos e = fin::encargos(c.principal, pct(c.multa), pct(c.juros),
                                              fin::diasAtraso(c.vencimento, c.pagamento));
        EXPECT_EQ(e.multa, c.esperadaMulta) << c.nome;
        EXPECT_EQ(e.juros, c.esperadoJuros) << c.nome;
    }
}

TEST(FinanceiroEncargos, APartPaymentBeforeTheDueDateLeavesChargesOnTheRestOnly) {
    fin::ParcelaAberta p{1, 1, dia(2026, 3, 10), 100000, 0};
    // Paid before the due date, the whole 400,00 goes to principal, since there are no charges to
    // take a share.
    const auto antes = fin::distribui({p}, 40000, pct("2"), pct("1"), dia(2026, 3, 5), false);
    ASSERT_EQ(antes.aplicacoes.size(), 1u);
    EXPECT_EQ(antes.aplicacoes[0].principal, 40000);
    EXPECT_EQ(antes.aplicacoes[0].cobrados.total(), 0);
    // distribui only proposes how to apply the money and leaves p unchanged, so the test records
    // the amount received by hand before looking at the later dates.
    p.recebido = 40000;
    // Ten days late: 600,00 + 2% (12,00) + 1% × 10/30 (2,00).
    EXPECT_EQ(fin::devidoNoDia(p, pct("2"), pct("1"), dia(2026, 3, 20)), 61400);
    EXPECT_EQ(fin::situacao(p, dia(2026, 3, 20)), "Vencida há 10 dias");
    EXPECT_EQ(fin::situacao(p, dia(2026, 3, 11)), "Vencida há 1 dia");
    // The due day itself is not late; lateness starts the day after, with the singular "dia".
    EXPECT_EQ(fin::situacao(p, dia(2026, 3, 10)), "Em aberto");
    p.recebido = 100000;
    // Being fully received wins over the date, so a settled instalment is not shown as late.
    EXPECT_EQ(fin::situacao(p, dia(2026, 3, 20)), "Paga");
}

TEST(FinanceiroAplicacao, OldestFirstChargesFirstAndTheWaiverRecorded) {
    // The list is deliberately not in due-date order, so distribui cannot rely on the order it is
    // given. The paid instalment has nothing open and must not appear in the result.
    const std::vector<fin::ParcelaAberta> ps = {
        {11, 2, dia(2026, 4, 10), 100000, 0},
        {10, 1, dia(2026, 3, 10), 100000, 0},
        {9, 0, dia(2026, 2, 10), 50000, 50000},  // paid
    };
    const db::Date pagamento = dia(2026, 3, 25);  // 15 days after the first open one
    // Charges of 1.000,00 at 15 days: 20,00 + 5,00.
    struct Caso {
        Centavos valor;
        bool dispensar;
        std::string esperado;  // parcela:principal:multa:juros:multa dispensada:juros dispensado
        Centavos sobra;
    };
    // With 250000, 102500 settles the first instalment and its charges, 100000 the second, which
    // is not yet due and has none, and 47500 is left as sobra. For 100 cents the principal is 98:
    // 2% is 1.96, so 2, and the interest of 0.49 rounds to 0, which uses the payment up exactly.
    const std::vector<Caso> casos = {
        {102500, false, "1:100000:2000:500:0:0 ", 0},
        {152500, false, "1:100000:2000:500:0:0 2:50000:0:0:0:0 ", 0},
        {100000, true, "1:100000:0:0:2000:500 ", 0},
        {250000, false, "1:100000:2000:500:0:0 2:100000:0:0:0:0 ", 47500},
        // Short of the whole: the principal whose charges it also pays (51,25 = 50,00 + 1,00 + 0,25).
        {5125, false, "1:5000:100:25:0:0 ", 0},
        {100, false, "1:98:2:0:0:0 ", 0},
    };
    for (const Caso& c : casos) {
        const auto d = fin::distribui(ps, c.valor, pct("2"), pct("1"), pagamento, c.dispensar);
        std::string s;
        Centavos total = 0;
        for (const auto& a : d.aplicacoes) {
            s += std::to_string(a.numero) + ":" + std::to_string(a.principal) + ":" + std::to_string(a.cobrados.multa) +
                 ":" + std::to_string(a.cobrados.juros) + ":" + std::to_string(a.dispensados.multa) + ":" +
                 std::to_string(a.dispensados.juros) + " ";
            // A waived charge is recorded in the application but is not money received, so total()
            // leaves it out; the waiver case adds up to 100000 only because of that.
            total += a.total();
        }
        EXPECT_EQ(s, c.esperado) << c.valor;
        EXPECT_EQ(d.sobra, c.sobra) << c.valor;
        // What was applied plus what is left over must equal the payment, in full and part
        // payments alike.
        EXPECT_EQ(total + d.sobra, c.valor) << c.valor;
    }
}

// ---- Over the database ----

class FinanceiroBanco : public ::testing::Test {
protected:
    // One database is created for the whole suite, and SetUp cleans it between tests. The pointer
    // is static because this hook runs before there is a fixture object.
    static void SetUpTestSuite() { fresh_ = new vtest::FreshDatabase("financeiro"); }
    static void TearDownTestSuite() {
        delete fresh_;
        fresh_ = nullptr;
    }
    void SetUp() override {
        // This connection is the test's own, for preparing and inspecting rows; the code under
        // test works through the pool, so the checks read what it has committed.
        conn_ = std::make_unique<db::Connection>(fresh_->settings());
        pool_ = db::Pool::create(fresh_->settings());
        for (const char* t : {"usuario", "cliente", "pacote", "contrato", "parcela", "pagamento", "historico", "autorizacao",
                              "cancelamento", "credito", "credito_movimento", "pacote_cancelamento"})
            conn_->execute(std::string("delete from ") + t);
        // User 1 is the supervisor and user 2 an ordinary seller. The tests use these codes as the
        // person recording and the person authorising.
        conn_->execute("insert into usuario (codigo, login, ativo, supervisor) values (1, 'CHEFE', 'S', 'S'), "
                       "(2, 'VENDEDOR', 'S', 'N')");
        conn_->execute("insert into cliente (codigo, nome, cpf, ativo) values (1, 'MARIA', '390.533.447-05', 'S')");
        // The package supplies the rates of its contracts: correcao is used as the fine (2%) and
        // juros as the monthly interest (1%).
        conn_->execute("insert into pacote (codigo, pacote, vagas, ativo, correcao, juros) values (1, 'PORTO SEGURO', "
                       "40, 'S', 2.000, 1.000)");
        // Contract 12 starts unpaid with 6300,00 to divide. Contract 13 is ticked as paid but has
        // no schedule, to show that work on another contract leaves its tick alone.
        conn_->execute("insert into contrato (codigo, pacote, cliente, data, valor, status, pago) values "
                       "(12, 1, 1, current_date, 6300.00, 'A', 'N'), (13, 1, 1, current_date, 500.00, 'A', 'S')");
        // Today is taken from the database, so the dates in the tests agree with current_date in
        // the SQL.
        hoje_ = *db::parseIsoDate(scalar("select current_date"));
    }
    // Reads the first column of the first row and turns an SQL null into the text NULL, so a
    // failed comparison shows it.
    std::string scalar(const std::string& sql) { return conn_->query(sql).at(0).at(0).value_or("NULL"); }
    // Gives number:amount:received:open for each instalment, ordered by number; the last figure is
    // 1 while something is still owed on it.
    std::string parcelas(int contrato = 12) {
        return scalar("select group_concat(concat(numero, ':', valor, ':', recebido, ':', aberta) order by numero "
                      "separator ' ') from parcela where contrato = " + std::to_string(contrato));
    }
    // A receipt by the seller (2); `autorizadoPor` the supervisor's word, when one is needed.
    fin::Resultado recebe(Centavos valor, bool dispensar = false, db::Date data = {}, std::int32_t autorizadoPor = 0) {
        fin::Recebimento r;
        r.valor = valor;
        // A date with serial 0 means none was given, and the receipt is then dated today.
        r.data = data.serial ? data : hoje_;
        r.forma = "PIX";
        // The one flag waives the fine and the interest together.
        r.dispensa = {dispensar, dispensar};
        r.autorizadoPor = autorizadoPor;
        // The version is read just before the receipt, so this helper does not produce a stale
        // request. Tests about staleness fill in their own Recebimento and hold on to an older
        // version.
        r.versao = fin::lerContrato(*pool_, 12).versao();
        return fin::receber(*pool_, 12, r, 2);
    }

    // Shared by the tests of the suite, so a test must not count on rows left by an earlier one.
    static vtest::FreshDatabase* fresh_;
    std::unique_ptr<db::Connection> conn_;
    std::shared_ptr<db::Pool> pool_;
    db::Date hoje_;
};

vtest::FreshDatabase* FinanceiroBanco::fresh_ = nullptr;

TEST_F(FinanceiroBanco, PartPaymentsThenPagoFollowsTheBalanceAndAReversalClearsIt) {
    // 6300,00 less 1300,00 down leaves 5000,00, so five instalments of 1000,00, the first due a
    // month from today.
    fin::gerarParcelas(*pool_, 12, 130000, 5, fin::somaMeses(hoje_, 1), 2);
    EXPECT_EQ(parcelas(), "0:1300.00:0.00:1 1:1000.00:0.00:1 2:1000.00:0.00:1 3:1000.00:0.00:1 4:1000.00:0.00:1 "
                          "5:1000.00:0.00:1");
    EXPECT_EQ(scalar("select sum(valor) from parcela where contrato = 12"), "6300.00");

    // Less than the down payment, so it stays open with 800,00 received and the contract stays
    // unpaid.
    const auto entrada = recebe(80000);
    EXPECT_GT(entrada.recibo, 0);
    EXPECT_EQ(parcelas().substr(0, 18), "0:1300.00:800.00:1");
    EXPECT_EQ(scalar("select pago from contrato where codigo = 12"), "N");
    // The number of a receipt is the code of its payment row, here the only one.
    EXPECT_EQ(scalar("select concat_ws('|', recibo = codigo, parcela is not null, valor, forma, usuario) from pagamento"),
              "1|1|800.00|PIX|2");

    // 5500,00 is the exact balance: 500,00 to finish the down payment and five times 1000,00. That
    // makes six payment rows under one receipt number, and reaching zero is what sets pago to S.
    const auto resto = recebe(550000);
    EXPECT_EQ(parcelas(), "0:1300.00:1300.00:0 1:1000.00:1000.00:0 2:1000.00:1000.00:0 3:1000.00:1000.00:0 "
                          "4:1000.00:1000.00:0 5:1000.00:1000.00:0");
    EXPECT_EQ(scalar("select count(*) from pagamento where recibo = " + std::to_string(resto.recibo)), "6");
    EXPECT_EQ(scalar("select pago from contrato where codigo = 12"), "S");

    EXPECT_THROW(recebe(1), server::UserError);  // nothing open
    const auto estorno = fin::estornar(*pool_, 12, resto.recibo, "Cheque devolvido", 1, 1);
    EXPECT_EQ(estorno.recusa, "");
    EXPECT_EQ(scalar("select pago from contrato where codigo = 12"), "N");
    // The reversal takes back only what its own receipt applied, so the 800,00 of the first
    // receipt is still there.
    EXPECT_EQ(parcelas().substr(0, 20), "0:1300.00:800.00:1 1");
    // Reversing adds a negative row for each of the six it undoes, so the table holds 1 + 6 + 6 =
    // 13 rows.
    EXPECT_EQ(scalar("select concat_ws('|', count(*), sum(valor), min(motivo), min(usuario)) from pagamento where "
                     "estorno is not null"),
              "6|-5500.00|Cheque devolvido|1");
    // Nothing is deleted: the receipt and its reversal both stay.
    EXPECT_EQ(scalar("select count(*) from pagamento"), "13");
    // A second reversal of the same receipt comes back as a refusal text, while a reason made of
    // blanks throws. Neither adds a row, so the count stays at 13.
    EXPECT_EQ(fin::estornar(*pool_, 12, resto.recibo, "de novo", 1, 1).recusa, "Atenção! Este recebimento já foi estornado.");
    EXPECT_THROW(fin::estornar(*pool_, 12, entrada.recibo, "  ", 1, 1), server::UserError);
    EXPECT_EQ(scalar("select count(*) from pagamento"), "13");
    // The contract without a schedule keeps its tick.
    EXPECT_EQ(scalar("select pago from contrato where codigo = 13"), "S");
}

// A receipt confirmed again with its dialog's mark (after a failure that left the outcome
// unknown, say) is recognised: the receipt it recorded comes back, and nothing is paid twice.
TEST_F(FinanceiroBanco, TheSameReceiptConfirmedAgainIsRecognisedAndNotPaidTwice) {
    fin::gerarParcelas(*pool_, 12, 0, 3, fin::somaMeses(hoje_, 1), 2);
    fin::Recebimento r;
    r.valor = 50000;
    r.data = hoje_;
    r.forma = "PIX";
    r.versao = fin::lerContrato(*pool_, 12).versao();
    // The mark is what identifies the request. It stays the same when the same dialog is confirmed
    // again and differs for a new one.
    r.pedido = std::string(32, 'a');
    const auto primeiro = fin::receber(*pool_, 12, r, 2);
    ASSERT_GT(primeiro.recibo, 0) << primeiro.recusa;
    EXPECT_FALSE(primeiro.jaGravado);
    // The schedule read before it: a new request would be refused as stale; this one is known.
    const auto outra = fin::receber(*pool_, 12, r, 2);
    EXPECT_TRUE(outra.jaGravado);
    EXPECT_EQ(outra.recibo, primeiro.recibo);
    EXPECT_EQ(outra.recusa, "");
    // Counted by distinct receipt, since one receipt may have several payment rows.
    EXPECT_EQ(scalar("select count(distinct recibo) from pagamento"), "1");
    EXPECT_EQ(scalar("select sum(recebido) from parcela where contrato = 12"), "500.00");
    // A refused request leaves no mark: typed again after a look, it is recorded.
    r.pedido = std::string(32, 'b');
    // A new mark with the old version is an unknown request, so the check for a changed schedule
    // applies and it is refused.
    EXPECT_NE(fin::receber(*pool_, 12, r, 2).recusa, "");
    r.versao = fin::lerContrato(*pool_, 12).versao();
    // The same mark as the refused attempt now succeeds with a fresh version, as a new receipt and
    // not as a repeat.
    const auto depois = fin::receber(*pool_, 12, r, 2);
    EXPECT_GT(depois.recibo, primeiro.recibo);
    EXPECT_FALSE(depois.jaGravado);
    // Two recorded receipts, two marks: neither the repeated request nor the refused one added a
    // row.
    EXPECT_EQ(scalar("select count(*) from marca_gravacao"), "2");
}

TEST_F(FinanceiroBanco, ALatePaymentWithAndWithoutTheWaiver) {
    // Two instalments due 31 and 1 days ago.
    fin::gerarParcelas(*pool_, 12, 0, 2, hoje_, 2);
    // A schedule steps by whole months, so due dates exactly 31 and 1 days ago are set directly in
    // the table.
    conn_->execute("update parcela set vencimento = date_sub(current_date, interval 31 day) where numero = 1");
    conn_->execute("update parcela set vencimento = date_sub(current_date, interval 1 day) where numero = 2");
    const fin::Contrato c = fin::lerContrato(*pool_, 12);
    // 3.150,00 + 63,00 + 32,55 and 3.150,00 + 63,00 + 1,05.
    EXPECT_EQ(fin::devidoNoDia(c.parcelas[0], c.multaPct, c.jurosPct, c.hoje), 324555);
    // The amount owed today adds both late instalments with their charges: 3245,55 + 3214,05.
    EXPECT_EQ(c.devidoHoje(), 324555 + 321405);
    // Exactly what the older instalment owes with its charges, so nothing reaches the second one.
    EXPECT_EQ(recebe(324555).recusa, "");
    EXPECT_EQ(scalar("select concat_ws('|', valor, multa, juros, multa_dispensada, juros_dispensado) from pagamento"),
              "3150.00|63.00|32.55|0.00|0.00");
    // With the waiver, the bare principal of 3150,00 settles the instalment. The seller records it
    // and the supervisor (1) is given as the one who authorised it.
    EXPECT_EQ(recebe(315000, true, {}, 1).recusa, "");
    EXPECT_EQ(scalar("select concat_ws('|', valor, multa, juros, multa_dispensada, juros_dispensado) from pagamento "
                     "order by codigo desc limit 1"),
              "3150.00|0.00|0.00|63.00|1.05");
    // Waived charges are no longer owed, so the contract counts as paid although 64,05 was never
    // received.
    EXPECT_EQ(scalar("select pago from contrato where codigo = 12"), "S");
}

TEST_F(FinanceiroBanco, RefusalsWriteNothing) {
    fin::gerarParcelas(*pool_, 12, 0, 2, hoje_, 2);
    const std::string antes = parcelas();
    // One cent above the balance; nothing is late yet, so there are no charges that could take it
    // up.
    EXPECT_THROW(recebe(630001), server::UserError);          // more than is owed
    EXPECT_THROW(recebe(0), server::UserError);
    // Tomorrow's date: a receipt cannot be dated in the future.
    EXPECT_THROW(recebe(100, false, db::Date{hoje_.serial + 1}), server::UserError);
    fin::Recebimento r;
    r.valor = 100;
    r.data = hoje_;
    r.forma = "Bitcoin";
    // This version is kept on purpose. The receipt made further down changes the schedule, which
    // makes r out of date when it is sent again.
    r.versao = fin::lerContrato(*pool_, 12).versao();
    EXPECT_THROW(fin::receber(*pool_, 12, r, 2), server::UserError);
    // A schedule read before another receipt is refused, and the user told to look again.
    r.forma = "Dinheiro";
    EXPECT_EQ(recebe(100).recusa, "");
    const auto velho = fin::receber(*pool_, 12, r, 2);
    // A stale request does not throw: it returns receipt number 0 and a message for the user.
    EXPECT_EQ(velho.recibo, 0);
    EXPECT_NE(velho.recusa.find("confira a situação atualizada"), std::string::npos);
    EXPECT_EQ(scalar("select count(*) from pagamento"), "1");
    // With status C the contract takes neither receipts nor a new schedule.
    conn_->execute("update contrato set status = 'C' where codigo = 12");
    EXPECT_THROW(recebe(100), server::UserError);
    EXPECT_THROW(fin::gerarParcelas(*pool_, 12, 0, 2, hoje_, 2), server::UserError);
    EXPECT_NE(antes, "");
}

TEST_F(FinanceiroBanco, RegeneratingReplacesOnlyWhatIsOpenAndKeepsWhatWasPaid) {
    fin::gerarParcelas(*pool_, 12, 130000, 5, fin::somaMeses(hoje_, 1), 2);
    // Leaves three kinds of instalment for the regeneration to meet: one fully paid, one partly
    // paid and four untouched.
    recebe(130000 + 40000);  // the down payment and 400,00 of the first instalment
    fin::gerarParcelas(*pool_, 12, 0, 3, fin::somaMeses(hoje_, 2), 2, {}, 1);
    // The partly paid instalment is cut down to the 400,00 received and closed. What remains,
    // 6300,00 - 1700,00 = 4600,00, is divided in three with the extra cent first, and numbering
    // goes on from 2.
    EXPECT_EQ(parcelas(), "0:1300.00:1300.00:0 1:400.00:400.00:0 2:1533.34:0.00:1 3:1533.33:0.00:1 4:1533.33:0.00:1");
    EXPECT_EQ(scalar("select sum(valor) from parcela where contrato = 12"), "6300.00");
    EXPECT_THROW(fin::gerarParcelas(*pool_, 12, 100, 3, hoje_, 2, {}, 1), server::UserError);  // the down payment was paid
    // The history records the schedule and the money.
    EXPECT_EQ(scalar("select count(*) from historico where tabela = 'pagamento' and acao = 'recebido' and contrato = 12"),
              "2");
    EXPECT_GT(std::stoi(scalar("select count(*) from historico where tabela = 'parcela' and contrato = 12")), 8);
}

TEST_F(FinanceiroBanco, TheHistoryOfAReceiptNamesItAndSetupMendsTheEntriesThatSaidZero) {
    fin::gerarParcelas(*pool_, 12, 0, 3, fin::somaMeses(hoje_, 1), 2);
    // 6300,00 in three is 2100,00 each, so 4500,00 covers two and puts 300,00 in the third. The
    // three payment rows give three history entries that carry the same receipt number.
    const auto primeiro = recebe(450000);  // two instalments and part of the third: three rows
    const auto segundo = recebe(10000);
    const std::string nomes = "select group_concat(registro order by id) from historico where tabela = 'pagamento'";
    const std::string r1 = std::to_string(primeiro.recibo), r2 = std::to_string(segundo.recibo);
    EXPECT_EQ(scalar(nomes), r1 + "," + r1 + "," + r1 + "," + r2);

    // Entries an earlier program wrote with 0 get their receipt's number back, once; an entry
    // with nothing to match stays as it is.
    const auto ids = conn_->query("select id from historico where tabela = 'pagamento' order by id");
    ASSERT_EQ(ids.size(), 4u);
    // Blanks the first entry of the first receipt and the only one of the second, so the repair
    // has to find the right receipt for each.
    conn_->execute("update historico set registro = 0 where id in (" + *ids[0][0] + ", " + *ids[3][0] + ")");
    conn_->execute("insert into historico (momento, tabela, registro, contrato, acao, alteracoes) values (now(3) - "
                   "interval 1 day, 'pagamento', 0, 12, 'recebido', '[]')");
    std::ostringstream out;
    // The result is 1 although two entries were mended, so it is not a count of entries; the
    // number of entries is in the printed line.
    EXPECT_EQ(db::ensureHistory(*conn_, &out), 1u);
    EXPECT_EQ(out.str(), "Histórico dos recebimentos: 2 registro(s) passam a dizer o número do recibo.\n");
    // The inserted entry has no payment to match, a day back and with no changes listed, so it
    // keeps its 0.
    EXPECT_EQ(scalar(nomes), r1 + "," + r1 + "," + r1 + "," + r2 + ",0");
    // A second run finds nothing more to do and reports 0, even though the unmatched entry still
    // says 0. A null stream is accepted.
    EXPECT_EQ(db::ensureHistory(*conn_, nullptr), 0u);
}

TEST_F(FinanceiroBanco, DueAndReceiptDatesOutsideTheirWindowsAreRefusedAndWriteNothing) {
    // Signing the contract ten days ago leaves room for receipt dates both inside and before the
    // window.
    conn_->execute("update contrato set data = current_date - interval 10 day where codigo = 12");
    // The last date is 121 months ahead, one month past the ten-year limit.
    const std::vector<db::Date> vencimentos = {dia(9999, 12, 31), dia(1927, 2, 5), fin::somaMeses(hoje_, 121)};
    for (const db::Date v : vencimentos) {
        try {
            fin::gerarParcelas(*pool_, 12, 0, 2, v, 2);
            ADD_FAILURE() << v.text();
        } catch (const server::UserError& e) {
            // rfind with position 0 tests for a prefix. The message goes on with the upper limit,
            // which moves with today, so only the fixed part is compared.
            EXPECT_EQ(std::string(e.what()).rfind("Atenção! O primeiro vencimento deve estar entre 01/01/2000 e ", 0), 0u)
                << e.what();
        }
    }
    // The down payment's own due date, the last argument, is held to a window too.
    EXPECT_THROW(fin::gerarParcelas(*pool_, 12, 1000, 2, hoje_, 2, dia(1927, 2, 5)), server::UserError);
    EXPECT_EQ(scalar("select count(*) from parcela"), "0");
    fin::gerarParcelas(*pool_, 12, 0, 2, hoje_, 2);
    const db::Date assinado{hoje_.serial - 10};
    // The second date is the day before the contract, the closest one that must be refused.
    for (const db::Date d : {dia(1900, 1, 1), db::Date{assinado.serial - 1}}) {
        try {
            recebe(10000, false, d);
            ADD_FAILURE() << d.text();
        } catch (const server::UserError& e) {
            EXPECT_EQ(std::string(e.what()), "Atenção! A data do recebimento deve estar entre " + assinado.text() +
                                                 " (a data do contrato) e " + hoje_.text() + " (hoje).");
        }
    }
    EXPECT_EQ(scalar("select count(*) from pagamento"), "0");
    // The contract's own day is inside the window, so a receipt dated then goes through, here with
    // the supervisor's word.
    EXPECT_GT(recebe(10000, false, assinado, 1).recibo, 0);
}

TEST_F(FinanceiroBanco, TwoSellersReceivingTheSameInstalmentAtOnceApplyOnePayment) {
    fin::gerarParcelas(*pool_, 12, 0, 5, hoje_, 2);
    const std::string versao = fin::lerContrato(*pool_, 12).versao();
    for (int rodada = 0; rodada < 5; ++rodada) {
        // Read once per round and given to both sellers, so both requests start from the same
        // state and only the first to be recorded can still match it.
        const std::string v = fin::lerContrato(*pool_, 12).versao();
        fin::Resultado a, b;
        // Each thread fills its own Recebimento and writes to its own Resultado; the pool is what
        // they share. Results are read only after both joins.
        const auto vende = [&](fin::Resultado& out, std::int32_t usuario) {
            fin::Recebimento r;
            r.valor = 10000;
            r.data = hoje_;
            r.forma = "Dinheiro";
            r.versao = v;
            out = fin::receber(*pool_, 12, r, usuario);
        };
        std::thread ta([&] { vende(a, 1); }), tb([&] { vende(b, 2); });
        ta.join();
        tb.join();
        // The comparisons add up as 0 or 1, so exactly one seller must get a receipt and, in the
        // next check, exactly one must come back without a refusal. Which of them wins is left
        // open.
        EXPECT_EQ((a.recibo > 0) + (b.recibo > 0), 1) << rodada;
        EXPECT_EQ(a.recusa.empty() + b.recusa.empty(), 1) << rodada;
    }
    EXPECT_EQ(scalar("select count(*) from pagamento"), "5");
    // Five rounds with one accepted payment of 100,00 each; a double application in some round
    // would show here as more than 500,00.
    EXPECT_EQ(scalar("select recebido from parcela where numero = 1"), "500.00");
    // Receipts change the version, which is what lets the losing request be recognised as out of
    // date.
    EXPECT_NE(versao, fin::lerContrato(*pool_, 12).versao());
}

}  // namespace
