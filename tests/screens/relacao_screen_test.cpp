// "Relação de passageiros" through the test driver: from the packages screen and from the check-in,
// each bus's row with its passengers and issue; the warnings before a list goes out (those without
// a seat told, incomplete documents and changes past a fifth asked about), Emitir recorded with its
// passengers and asked again before a new issue, the PDF in the viewer and the spreadsheet
// downloaded; and at the bus door, a child without authorisation boarding only when the user says
// so, the answer in the history.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "contracts/embarque_form.h"
#include "packages/pacote_form.h"
#include "packages/passenger_export.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/contrato_screen.h"

namespace {

using ui::testing::Driver;
using Texts = std::vector<std::string>;

// The fixture builds one package with two buses and five passengers, each there for one case:
// MARIA complete, ZÉ without a surname, LIA a child without authorisation, BIA a child with it,
// and RUI without a seat. One test follows the lists from the packages screen through printing,
// issuing and exporting; the other follows boarding from the check-in. Both change the database
// through the screens and read it back, and the first also edits the seats directly between two
// issues.
class RelacaoScreen : public vtest::ContratoScreen {
protected:
    void SetUp() override {
        ContratoScreen::SetUp();
        // The issue and history tables are read back whole or filtered only by table name, so
        // earlier rows would break the exact comparisons.
        for (const char* t : {"relacao_emitida", "relacao_emitida_passageiro", "historico", "agencia"})
            conn_->execute(std::string("delete from ") + t);
        pacote_ = addPacote("APARECIDA", 46);
        const std::string p = std::to_string(pacote_);
        // Age is taken on the day of the trip, so the fixed departure keeps LIA (10) and BIA (9)
        // under 16 whenever the test runs. The plate and driver of bus 1 are kept in pacote
        // itself, those of the second bus in pacote_onibus.
        conn_->execute("update pacote set saida = '2030-07-10 06:00', placa = 'ABC1D23', motorista = 'JOÃO' where codigo = " + p);
        conn_->execute("insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa, motorista) values (" + p +
                       ", 0, 2, 'XYZ9A88', 'PEDRO')");
        contrato_ = addContrato(pacote_, addCliente("MARIA DA SILVA"), "A", 0);
        const std::string c = std::to_string(contrato_);
        conn_->execute("insert into cliente_contrato (codigo, contrato, nome, rg, orgao_emissor, nascimento, "
                       "autorizacao_viagem) values (501, " + c + ", 'MARIA DA SILVA', '12.345.678-9', 'SSP/SP', "
                       "'1980-01-01', 'N'), (502, " + c + ", 'ZÉ', '99', 'SSP/SP', NULL, 'N'), (503, " + c +
                       ", 'LIA SOUZA', '55', 'SSP/SP', '2020-05-05', 'N'), (504, " + c +
                       ", 'RUI BARBOSA', '88', 'SSP/RJ', NULL, 'N'), (505, " + c +
                       ", 'BIA SOUZA', '56', 'SSP/SP', '2021-05-05', 'S')");
        // Both buses have model 0, so only numero_onibus tells them apart. Passenger 504 gets no
        // row here, which is what makes him seatless.
        conn_->execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, "
                       "passageiro) values (" + c + ", 1, 0, " + p + ", 1, 501), (" + c + ", 2, 0, " + p + ", 1, 502), (" +
                       c + ", 5, 0, " + p + ", 2, 503), (" + c + ", 6, 0, " + p + ", 2, 505)");
    }

    // The packages screen as a supervisor opens it, the package found, Relação de passageiros pressed.
    std::unique_ptr<Driver> relacao() {
        auto d = session(true);
        d->run([] { packages::formPacote()->ShowModal(); });
        d->type("edtpesquisa", "APARECIDA");
        d->click("btnFiltrar");
        d->click("btnRelacao");
        EXPECT_EQ(d->topForm(), "TFormRelacao");
        return d;
    }
    // The PDF the viewer shows, as text.
    static std::string documento(Driver& d) {
        // Not fatal, since the function returns a value: on a wrong form the test goes on and
        // reports what it finds there.
        EXPECT_EQ(d.topForm(), "Tform_relatorio");
        const std::string url = d.prop("frame", "url").get<std::string>();
        EXPECT_EQ(url.rfind("/cache/", 0), 0u) << url;
        // The 7 drops "/cache/" from the address, leaving the file name inside the driver's cache
        // folder. Squeezing the blanks lets the tests match a whole printed row as one string.
        return vtest::squeezed(vtest::pdfText(d.cacheFolder() / url.substr(7)));
    }

    int pacote_ = 0, contrato_ = 0;
};

// The warning concerns the package, not one bus, so the same text is the caption on the form and
// opens the questions of either bus.
constexpr const char* kSemPoltrona = "Atenção! 1 passageiro sem poltrona não está na relação de nenhum ônibus: RUI BARBOSA.";

TEST_F(RelacaoScreen, EachBusIsShownWarnedPrintedIssuedAndCountedAfterwards) {
    auto d = relacao();
    EXPECT_EQ(d->caption("lbpacote"), "Pacote " + std::to_string(pacote_) + " - APARECIDA   Saída: 10/07/2030 06:00");
    EXPECT_TRUE(d->visible("lbsempoltrona"));
    EXPECT_EQ(d->caption("lbsempoltrona"), kSemPoltrona);
    // Controls in the list end in the number of their bus: emitir_2 and situacao_2 belong to bus
    // 2.
    EXPECT_EQ(d->caption("titulo_1"), "Ônibus 1 — placa ABC1D23");
    EXPECT_EQ(d->caption("veiculo_1"), "sem modelo, nº 1 — motorista JOÃO");
    EXPECT_EQ(d->caption("titulo_2"), "Ônibus 2 — placa XYZ9A88");
    EXPECT_EQ(d->caption("veiculo_2"), "sem modelo, nº 2 — motorista PEDRO");
    EXPECT_EQ(d->caption("passageiros_1"), "2 passageiros com poltrona, 1 com documento incompleto");
    EXPECT_EQ(d->caption("passageiros_2"), "2 passageiros com poltrona");
    EXPECT_EQ(d->caption("situacao_1"), "Relação ainda não emitida.");
    EXPECT_EQ(d->byLabel("Emitir a relação do ônibus 2").name, "emitir_2");
    EXPECT_EQ(d->byLabel("Ônibus do pacote").name, "lista");

    // Bus 1: the passenger without a seat and the incomplete document, asked; No prints nothing.
    const std::string pergunta = std::string(kSemPoltrona) +
                                 "\n\n1 passageiro com documento incompleto: ZÉ (sem sobrenome).\n\nDeseja imprimir mesmo assim?";
    d->click("visualizar_1");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, pergunta);
    d->no();
    EXPECT_EQ(d->topForm(), "TFormRelacao");
    d->click("visualizar_1");
    d->yes();
    const std::string um = documento(*d);
    // A row reads order number, name, document, issuer and seat, the seat in two digits.
    EXPECT_NE(um.find("1 MARIA DA SILVA RG 12.345.678-9 SSP/SP 01"), std::string::npos) << um;
    EXPECT_NE(um.find("2 ZÉ RG 99 SSP/SP 02"), std::string::npos) << um;
    EXPECT_EQ(um.find("LIA SOUZA"), std::string::npos);
    d->click("UniButton10");
    EXPECT_EQ(d->topForm(), "TFormRelacao");

    // Bus 2 issued: the passenger without a seat is told (OK), then the list is recorded and shown.
    d->click("emitir_2");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, kSemPoltrona);
    // With nothing but the seatless passenger to report, there is only OK and the issue goes
    // ahead. LIA's pending authorisation does not stop it; it is printed beside her name.
    EXPECT_EQ(d->question()->buttons, (Texts{"ok"}));
    d->answer(1);
    const std::string dois = documento(*d);
    EXPECT_NE(dois.find("Emitida em: "), std::string::npos);
    // A fifth of 2 passengers is 0,4, rounded down to 0, so a single replacement already calls for
    // a new authorisation.
    EXPECT_NE(dois.find(" por CHEFE Incluídos ou substituídos desde a emissão: 0 (até 0 de 2 sem nova autorização)"),
              std::string::npos)
        << dois;
    EXPECT_NE(dois.find("1 LIA SOUZA RG 55 SSP/SP 05 menor — autorização pendente"), std::string::npos) << dois;
    EXPECT_NE(dois.find("2 BIA SOUZA RG 56 SSP/SP 06 menor"), std::string::npos) << dois;
    d->click("UniButton10");
    // Model 0, bus 2, its plate, user 1 (CHEFE) and 2 passengers.
    EXPECT_EQ(scalar("select concat_ws('|', pacote, modelo_onibus, numero_onibus, placa, usuario, passageiros) from "
                     "relacao_emitida"),
              std::to_string(pacote_) + "|0|2|XYZ9A88|1|2");
    // The passengers are stored with their order and seat; later changes are counted against this
    // copy.
    EXPECT_EQ(column("select concat(numero, ':', passageiro, ':', poltrona) from relacao_emitida_passageiro order by numero"),
              (Texts{"1:503:5", "2:505:6"}));
    EXPECT_EQ(d->caption("situacao_2").rfind("Emitida em ", 0), 0u) << d->caption("situacao_2");
    EXPECT_NE(d->caption("situacao_2").find(" por CHEFE com 2 passageiros: nenhum incluído ou substituído desde então"),
              std::string::npos);

    // One replaced on bus 2: past a fifth of two, the row says so and printing asks.
    conn_->execute("update modeloonibus_contrato set passageiro = 501, numero_onibus = 2, poltrona = 7 where passageiro = 501");
    conn_->execute("delete from modeloonibus_contrato where passageiro = 505");
    d->click("visualizar_2");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_NE(d->question()->text.find("1 passageiro foi incluído ou substituído, mais de um quinto da relação emitida (2 "
                                       "passageiros): é necessária uma nova autorização de viagem"),
              std::string::npos)
        << d->question()->text;
    // 28 is the length of the closing question, compared as the end of the text.
    EXPECT_EQ(d->question()->text.substr(d->question()->text.size() - 28), "Deseja imprimir mesmo assim?");
    d->no();
    EXPECT_NE(d->caption("situacao_2").find("1 incluído ou substituído desde então (até 0 sem nova autorização)."),
              std::string::npos)
        << d->caption("situacao_2");
    EXPECT_NE(d->caption("situacao_2").find("Nova autorização necessária."), std::string::npos);
    EXPECT_EQ(d->prop("situacao_2", "font")["color"], "#AA0000");

    // Issued again, after the question: the count starts over, in the history too.
    d->click("emitir_2");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text.rfind("A relação deste ônibus já foi emitida em ", 0), 0u);
    d->yes();
    // Only the seatless are told after the Yes: the change past a fifth is not asked about when a
    // new list is being issued. Names come in alphabetical order, BIA before RUI although her code
    // is higher.
    EXPECT_EQ(d->question()->text,
              "Atenção! 2 passageiros sem poltrona não estão na relação de nenhum ônibus: BIA SOUZA, RUI BARBOSA.");
    d->answer(1);
    d->click("UniButton10");
    EXPECT_NE(d->caption("situacao_2").find("com 2 passageiros: nenhum incluído"), std::string::npos);
    // JSON positions count from 0, so these are the fourth and fifth changes. The first issue has
    // no fifth one, and ifnull puts a dash there because concat_ws would otherwise leave it out;
    // the second has the 1 replaced.
    EXPECT_EQ(column("select concat_ws('|', acao, json_value(alteracoes, '$[3].depois'), ifnull(json_value(alteracoes, "
                     "'$[4].depois'), '-'), login) from historico where tabela = 'relacao_emitida' order by id"),
              (Texts{"emitida|2|-|CHEFE", "emitida|2|1|CHEFE"}));

    // The spreadsheet of bus 1, after the question.
    d->click("planilha_1");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text.substr(d->question()->text.size() - 36), "Deseja gerar a planilha mesmo assim?");
    d->yes();
    ASSERT_EQ(d->downloads().size(), 1u);
    EXPECT_EQ(d->downloads()[0].name, "relacao aparecida onibus 1.csv");
    // Takes the name between "/cache/" and the query string. Binary mode keeps the line ends as
    // written, so the \r\n below can be matched on any platform.
    std::ifstream in(d->cacheFolder() / d->downloads()[0].url.substr(7, d->downloads()[0].url.find('?') - 7),
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // ZÉ is now number 1, having been 2 on the PDF before MARIA left. The text is converted first
    // because the file holds É as one Windows-1252 byte, not as UTF-8.
    EXPECT_NE(ss.str().find(packages::windows1252("\r\n1;ZÉ;RG;99;SSP/SP;2;;;\r\n")), std::string::npos) << ss.str();
    d->click("fechar");
    EXPECT_EQ(d->topForm(), "TformPacote");
}

TEST_F(RelacaoScreen, AtTheDoorAChildWithoutAuthorisationBoardsOnlyWhenTheUserSays) {
    // Signed in without the supervisor flag this time; the boarding is recorded under user 2.
    auto d = screen();
    filtrar(*d, pacote_);
    d->click("embarque");
    ASSERT_EQ(d->topForm(), "TFormEmbarque");
    EXPECT_NE(d->caption("documentos_503").find("Nasc.: 05/05/2020 (menor — autorização pendente)"), std::string::npos)
        << d->caption("documentos_503");
    EXPECT_NE(d->caption("documentos_505").find("Nasc.: 05/05/2021 (menor)"), std::string::npos);
    // BIA is marked as a child too, but her authorisation keeps the pending note away.
    EXPECT_EQ(d->caption("documentos_505").find("pendente"), std::string::npos);

    d->click("embarque_503");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Atenção! LIA SOUZA tem menos de 16 anos no dia da viagem e não tem autorização de "
                                   "viagem registrada. Deseja embarcar mesmo assim?");
    d->no();
    // No must leave the passenger off the bus, though the answer itself goes to the history
    // checked below.
    EXPECT_EQ(scalar("select count(*) from embarque"), "0");
    d->click("embarque_503");
    d->yes();
    EXPECT_EQ(scalar("select concat(passageiro, ':', usuario) from embarque"), "503:2");
    // Authorised, she boards without a question; an undo asks only whether to undo.
    d->click("embarque_505");
    EXPECT_EQ(d->question(), nullptr);
    // The same button undoes the boarding once she is aboard.
    d->click("embarque_503");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Deseja desfazer o embarque de LIA SOUZA?");
    d->yes();
    // The question about the authorisation must not follow the undo, even though LIA still has
    // none.
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_EQ(column("select passageiro from embarque order by passageiro"), Texts{"505"});
    // One row for each answer, N and then S, in the order given. BIA's boarding and the undo add
    // none under this table name.
    EXPECT_EQ(column("select concat_ws('|', registro, contrato, pacote, acao, json_value(alteracoes, '$[1].depois')) "
                     "from historico where tabela = 'embarque' order by id"),
              (Texts{"503|" + std::to_string(contrato_) + "|" + std::to_string(pacote_) + "|menor_sem_autorizacao|N",
                     "503|" + std::to_string(contrato_) + "|" + std::to_string(pacote_) + "|menor_sem_autorizacao|S"}));

    // The lists from the check-in screen too.
    d->click("relacao");
    EXPECT_EQ(d->topForm(), "TFormRelacao");
    // The list counts seats, not boardings, so the undone boarding leaves it at 2.
    EXPECT_EQ(d->caption("passageiros_2"), "2 passageiros com poltrona");
    // Key 27 is Esc, which closes the form and returns to the screen that opened it.
    d->key("lista", 27);
    EXPECT_EQ(d->topForm(), "TFormEmbarque");
}

}  // namespace
