// A client's name typed in small letters with accents is kept in capitals with its accents, and
// every paper that names the client prints it so: the contract, the receipt, the day's cash and
// the passenger list for the spreadsheet.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "contracts/contas_receber_form.h"
#include "packages/passenger_export.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;

// Adds to the contract screen's fixture a way to read the report on show as plain text, so the
// test can check what is printed as well as what is stored.
class NomeMaiusculo : public vtest::ContratoScreen {
protected:
    static std::string shownText(const Driver& d) {
        const std::string url = d.prop("frame", "url").get<std::string>();
        // The 7 characters of "/cache/" are cut off below to leave the file's name inside the
        // driver's cache folder. The check is an EXPECT because a gtest ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_EQ(url.rfind("/cache/", 0), 0u) << url;
        return vtest::squeezed(vtest::pdfText(d.cacheFolder() / url.substr(7)));
    }
};

TEST_F(NomeMaiusculo, ANameTypedInSmallLettersIsPrintedInCapitalsWithItsAccents) {
    // With no earlier instalments or payments, the name found in the day's cash comes from the
    // payment made here.
    for (const char* t : {"parcela", "pagamento"}) conn_->execute(std::string("delete from ") + t);
    const int pacote = addPacote("PORTO SEGURO", 40);
    auto d = screen();
    // Saved as the clients screen saves a row: through the session's dataset and its rule.
    const int cliente = d->get<int>([] {
        // The session module belongs to the driver's session, so this runs inside get. The code is
        // read after post, from the row just saved, because nothing here sets it.
        db::Dataset& q = session::UniMainModule().qcliente;
        q.open();
        q.append();
        q.fieldByName("nome").setString("joão da conceição ávila");
        q.post();
        return q.fieldByName("codigo").asInteger();
    });
    const std::string nome = "JOÃO DA CONCEIÇÃO ÁVILA";
    // Read over the fixture's connection, so this is the stored column and not the dataset's own
    // copy.
    EXPECT_EQ(scalar("select nome from cliente where codigo = " + std::to_string(cliente)), nome);
    const int contrato = addContrato(pacote, cliente, "A", 1, "900.00");

    filtrar(*d, pacote);
    d->selectRow("UniDBGrid1", 0);
    d->click("imprimir");
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    EXPECT_NE(shownText(*d).find(nome), std::string::npos);
    d->click("UniButton10");

    d->click("financeiro");
    ASSERT_EQ(d->topForm(), "TFormFinanceiro");
    d->click("gerar");
    d->type("entrada", "0,00");
    d->type("quantidade", "1");
    d->type("vencimento", scalar("select date_format(date_add(current_date, interval 1 day), '%d/%m/%Y')"));
    d->click("confirmar");
    // This confirmation may or may not ask something first; receiving the payment below has to
    // ask.
    if (d->question()) d->yes();
    d->click("receber");
    d->selectItem("forma", 0);
    d->click("confirmar");
    ASSERT_NE(d->question(), nullptr);
    d->yes();
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    // A contract of 900.00 with no down payment and one instalment gives a single receipt of R$
    // 900,00.
    EXPECT_NE(shownText(*d).find("Recebemos de " + nome + " a importância de R$ 900,00"), std::string::npos)
        << shownText(*d);
    d->click("UniButton10");
    d->click("fechar");
    ASSERT_EQ(d->topForm(), "TFormContrato");

    d->run([] { contracts::FormContasReceber()->ShowModal(); });
    d->click("caixa");
    ASSERT_EQ(d->topForm(), "Tform_relatorio");
    EXPECT_NE(shownText(*d).find(nome), std::string::npos) << shownText(*d);
    d->click("UniButton10");
    d->click("fechar");

    d->run([pacote] { packages::exportPassengerList(pacote, "PORTO SEGURO"); });
    // The file takes the package's name in small letters. It is opened as binary so that its bytes
    // arrive unchanged.
    std::ifstream csv(d->appFolder() / "relatorio" / "porto seguro.csv", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(csv), {});
    // An accented capital such as Ã is one byte in Windows-1252 and two in UTF-8, so the expected
    // name is converted first. The semicolons on both sides make it fill a whole field.
    EXPECT_NE(text.find(";" + packages::windows1252(nome) + ";"), std::string::npos) << text;
    EXPECT_EQ(scalar("select count(*) from pagamento where contrato = " + std::to_string(contrato)), "1");
}

}  // namespace
