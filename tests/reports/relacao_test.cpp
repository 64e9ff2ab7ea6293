// The passenger list each bus of a chartered trip carries, read from a real database: a table of
// passengers (an adult with an RG and its issuing body, children with and without authorisation
// around the 16th birthday on the departure day, a foreigner with a passport, a name without a
// surname, a missing issuing body, one without a seat) through the lines and the warnings; a
// two-bus trip whose lists hold each seated passenger once, on his bus; the PDF read back with
// pdftotext and the spreadsheet line by line; the changes counted after an issue.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "db/connection.h"
#include "db/pool.h"
#include "packages/relacao_form.h"
#include "packages/passenger_export.h"
#include "reports/relacao_passageiros.h"
#include "tests/reports/pdf_reader.h"
#include "tests/support/fresh_database.h"

namespace {

using Texts = std::vector<std::string>;

// The fixture gives the tests one package, code 1, with two buses: vehicle 3/1, whose plate and
// driver sit on the package's own row, and vehicle 3/2 in pacote_onibus. The database is shared by
// the whole suite, while its rows are deleted and inserted again before a test runs, so a test may
// change them freely.
class RelacaoBanco : public ::testing::Test {
protected:
    // Runs before the first fixture object is built. That order matters: the members conn and pool
    // read fresh_->settings() in their initialisers, which would go through a null pointer
    // otherwise.
    static void SetUpTestSuite() { fresh_ = new vtest::FreshDatabase("relacao"); }
    static void TearDownTestSuite() {
        // By now the last fixture object is gone, and its connection and pool with it, so nothing
        // still uses the database being dropped here.
        delete fresh_;
        fresh_ = nullptr;
    }

    void SetUp() override {
        // The codes inserted below are fixed, so the rows of the previous test have to go first.
        // The issue and history tables are emptied too, because the last test reads them without
        // filtering by package or contract.
        for (const char* t : {"usuario", "cliente", "pacote", "modelo_onibus", "contrato", "cliente_contrato",
                              "modeloonibus_contrato", "pacote_onibus", "local_embarque", "agencia", "relacao_emitida",
                              "relacao_emitida_passageiro", "historico"})
            conn.execute(std::string("delete from ") + t);
        // Thirteen passengers in four contracts. Contract 12, with status C, is the cancelled one
        // and its passenger may appear nowhere. Of the other twelve, ten end on a list and two are
        // left without a seat: contract 13 has one seat row for two people, and 113 sits on
        // vehicle 3/9, which the package lacks.
        for (const char* sql : {
                 "insert into usuario (codigo, login, senha, ativo, nome, supervisor) values (2, 'VENDEDOR', 'x', 'S', 'Vendedor', 'N')",
                 "insert into agencia (codigo, razao_social, cnpj) values (1, 'TURISMO TESTE LTDA', '11.222.333/0001-81')",
                 "insert into modelo_onibus (codigo, descricao, lugares) values (3, 'LEITO 46', 46)",
                 "insert into pacote (codigo, data, pacote, vagas, ativo, minimo_pessoas, modelo_onibus, numero_onibus, "
                 "saida, retorno, placa, motorista) values (1, '2025-01-10', 'APARECIDA', 92, 'S', 10, 3, 1, "
                 "'2025-07-10 06:00', '2025-07-12 22:00', 'ABC1D23', 'JOÃO MOTORISTA')",
                 "insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa, motorista) values "
                 "(1, 3, 2, 'XYZ9A88', 'PEDRO MOTORISTA')",
                 "insert into local_embarque (codigo, pacote, ordem, local, hora) values "
                 "(71, 1, 1, 'RODOVIÁRIA TIETÊ', '05:30'), (72, 1, 2, 'SHOPPING ARICANDUVA', '06:10')",
                 "insert into cliente (codigo, nome, rg, ssp) values (1, 'MARIA DA SILVA', '12.345.678-9', 'SP')",
                 "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values "
                 "(10, 1, 1, '2025-01-11', 100, 'A', 2), (11, 1, 1, '2025-01-11', 100, 'F', 2), "
                 "(12, 1, 1, '2025-01-11', 100, 'C', 2), (13, 1, 1, '2025-01-11', 100, 'A', 2)",
                 "insert into cliente_contrato (codigo, contrato, nome, tipo_documento, rg, orgao_emissor, cpf, nascimento, "
                 "autorizacao_viagem, responsavel, local_embarque) values "
                 "(100, 10, 'MARIA DA SILVA', 'RG', '12.345.678-9', 'SSP/SP', '111.444.777-35', '1980-05-01', 'N', NULL, 71), "
                 "(101, 10, 'LIA DA SILVA', 'RG', '55.444.333-2', 'SSP/SP', NULL, '2015-03-02', 'S', 'MARIA DA SILVA', 71), "
                 "(102, 10, 'THEO DA SILVA', 'Certidão de nascimento', '123456 01 55 2020', 'CRC/SP', NULL, '2020-01-01', 'N', "
                 "'MARIA DA SILVA', 72), "
                 "(103, 10, 'ALICE SEIXAS', 'RG', '1', 'SSP/SP', NULL, '2009-07-09', 'N', NULL, 71), "
                 "(104, 10, 'BRUNA SEIXAS', 'RG', '2', 'SSP/SP', NULL, '2009-07-10', 'N', NULL, 71), "
                 "(105, 10, 'CAIO SEIXAS', 'RG', '3', 'SSP/SP', NULL, '2009-07-11', 'N', NULL, 71), "
                 "(110, 11, 'JOHN SMITH', 'Passaporte', 'X1234567', 'USA', NULL, '1975-02-03', 'N', NULL, 72), "
                 "(111, 11, 'ZÉ', 'RG', '99', 'SSP/MG', NULL, NULL, 'N', NULL, 72), "
                 "(112, 11, 'ANA PAULA SOUZA', 'RG', '77.666.555-4', NULL, NULL, NULL, 'N', NULL, 72), "
                 "(113, 11, 'RUI BARBOSA', 'RG', '88', 'SSP/RJ', NULL, NULL, 'N', NULL, 72), "
                 "(120, 12, 'CANCELADO DA SILVA', 'RG', '4', 'SSP/SP', NULL, NULL, 'N', NULL, 71), "
                 "(130, 13, 'OTÁVIO LIMA', 'RG', '44', 'SSP/SP', NULL, NULL, 'N', NULL, 71), "
                 "(131, 13, 'OLGA LIMA', 'RG', '45', 'SSP/SP', NULL, NULL, 'N', NULL, 71)",
                 // Bus 1 (3/1): seats 1, 2, 3 and 20 to 22; bus 2 (3/2): 5, 6, 7 and contract 13's seat
                 // given to nobody (an older sale); the cancelled contract's seat 4 and a seat on a
                 // vehicle the package no longer has do not count.
                 "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, passageiro) values "
                 "(10, 1, 3, 1, 1, 100), (10, 2, 3, 1, 1, 101), (10, 3, 3, 1, 1, 102), (10, 20, 3, 1, 1, 103), "
                 "(10, 21, 3, 1, 1, 104), (10, 22, 3, 1, 1, 105), (11, 5, 3, 1, 2, 110), (11, 6, 3, 1, 2, 111), "
                 "(11, 7, 3, 1, 2, 112), (12, 4, 3, 1, 1, 120), (13, 10, 3, 1, 2, NULL), (11, 9, 3, 1, 9, 113)",
             })
            conn.execute(sql);
    }

    // Flattens a list into one string a line, so that a whole list is compared at once and a
    // failure prints readable rows. The mark for minors comes last, so a line without one ends in
    // "|". The seat is a plain number here: 5, where the PDF prints 05.
    static Texts linhas(const reports::RelacaoPassageiros& r) {
        Texts out;
        for (const reports::LinhaRelacao& l : r.linhas)
            out.push_back(std::to_string(l.numero) + "|" + l.nome + "|" + l.tipo + "|" + l.documento + "|" + l.orgao +
                          "|" + std::to_string(l.poltrona) + "|" + l.embarque + "|" + l.menor);
        return out;
    }
    // First column of the first row. No row at all and an SQL NULL both come back as "NULL", so an
    // expected "NULL" does not tell the two apart.
    std::string scalar(const std::string& sql) {
        const auto rows = conn.query(sql);
        return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
    }

    // Owned by the pair SetUpTestSuite and TearDownTestSuite; static because it has to outlive the
    // single fixture objects.
    static vtest::FreshDatabase* fresh_;
    // The tests' own connection, for preparing rows and looking at what was stored; the code under
    // test gets the pool below instead. Both are made anew with the fixture object of a test.
    db::Connection conn{fresh_->settings()};
    std::shared_ptr<db::Pool> pool = db::Pool::create(fresh_->settings());
};

vtest::FreshDatabase* RelacaoBanco::fresh_ = nullptr;

TEST_F(RelacaoBanco, EachBusListsItsSeatedPassengersOnceWithTheirDocumentsAndTheChildrensMarks) {
    const std::vector<reports::RelacaoPassageiros> todas = reports::lerRelacoes(pool, 1);
    // Stops the test here if a bus is missing, since the two lines below index the vector. The
    // position follows the bus: 0 is vehicle 3/1 and 1 is vehicle 3/2.
    ASSERT_EQ(todas.size(), 2u);
    const reports::RelacaoPassageiros& um = todas[0];
    const reports::RelacaoPassageiros& dois = todas[1];
    // Children judged on the departure day (10/07/2025): 16 the day before and on it are not.
    EXPECT_EQ(linhas(um), (Texts{
                              "1|MARIA DA SILVA|RG|12.345.678-9|SSP/SP|1|RODOVIÁRIA TIETÊ|",
                              "2|LIA DA SILVA|RG|55.444.333-2|SSP/SP|2|RODOVIÁRIA TIETÊ|menor",
                              "3|THEO DA SILVA|Certidão de nascimento|123456 01 55 2020|CRC/SP|3|SHOPPING ARICANDUVA|"
                              "menor — autorização pendente",
                              "4|ALICE SEIXAS|RG|1|SSP/SP|20|RODOVIÁRIA TIETÊ|",
                              "5|BRUNA SEIXAS|RG|2|SSP/SP|21|RODOVIÁRIA TIETÊ|",
                              "6|CAIO SEIXAS|RG|3|SSP/SP|22|RODOVIÁRIA TIETÊ|menor — autorização pendente",
                          }));
    // OTÁVIO has no seat row in his name: he is given seat 10, which contract 13 holds with a NULL
    // passenger. ANA PAULA's NULL issuing body becomes an empty field, and passengers without a
    // birth date get no mark as minors.
    EXPECT_EQ(linhas(dois), (Texts{
                                "1|JOHN SMITH|Passaporte|X1234567|USA|5|SHOPPING ARICANDUVA|",
                                "2|ZÉ|RG|99|SSP/MG|6|SHOPPING ARICANDUVA|",
                                "3|ANA PAULA SOUZA|RG|77.666.555-4||7|SHOPPING ARICANDUVA|",
                                "4|OTÁVIO LIMA|RG|44|SSP/SP|10|RODOVIÁRIA TIETÊ|",
                            }));
    // Every passenger of a contract in force is on one list or named as without a seat, once.
    std::multiset<std::int32_t> vistos;
    // A multiset keeps repeated codes, so its size counts lines while the set made from it counts
    // people. Six lines on bus 1 and four on bus 2 make 10; if both sizes are 10, nobody is listed
    // twice.
    for (const auto& r : todas)
        for (const auto& l : r.linhas) vistos.insert(l.passageiro);
    EXPECT_EQ(vistos.size(), 10u);
    EXPECT_EQ(std::set<std::int32_t>(vistos.begin(), vistos.end()).size(), 10u);
    // The people without a seat belong to the package and not to one bus: they are read here from
    // bus 1, though contracts 11 and 13 have no seat on it. The names do not come in order of
    // code, as OLGA is 131 and RUI 113.
    EXPECT_EQ(um.semPoltrona, (Texts{"OLGA LIMA", "RUI BARBOSA"}));
    EXPECT_EQ(reports::avisoSemPoltrona(um),
              "Atenção! 2 passageiros sem poltrona não estão na relação de nenhum ônibus: OLGA LIMA, RUI BARBOSA.");
    // This warning, unlike the one about seats, looks at the passengers of the bus itself; with
    // nothing incomplete it is an empty string.
    EXPECT_EQ(reports::avisoDocumentos(um), "");
    // ZÉ fails for having a single name and ANA PAULA for the NULL issuing body. OTÁVIO has no
    // birth date either and is not named, so a missing birth date does not make a document
    // incomplete.
    EXPECT_EQ(reports::avisoDocumentos(dois),
              "2 passageiros com documento incompleto: ZÉ (sem sobrenome); ANA PAULA SOUZA (sem órgão emissor).");

    // The heading: the agency, the trip, the vehicle.
    EXPECT_EQ(dois.agencia, "TURISMO TESTE LTDA");
    // The stops have ordem 1 and 2 in local_embarque, and the hour is joined to the place with a
    // dash.
    EXPECT_EQ(dois.primeiroEmbarque, "RODOVIÁRIA TIETÊ — 05:30");
    EXPECT_EQ(dois.ultimoEmbarque, "SHOPPING ARICANDUVA — 06:10");
    EXPECT_EQ(dois.onibus.placa, "XYZ9A88");
    // The day comes from the departure, 2025-07-10, and not from the package's own date,
    // 2025-01-10. It is also the day on which ages are judged.
    EXPECT_EQ(dois.dia.text(), "10/07/2025");
    EXPECT_FALSE(dois.emissao.existe);
}

TEST_F(RelacaoBanco, ThePdfAndTheSpreadsheetHoldTheHeadingAndOneLineAPassenger) {
    // The last argument is the position of the bus counted from 0, so 1 reads the one titled
    // "ÔNIBUS 2 DE 2".
    const reports::RelacaoPassageiros dois = reports::lerRelacao(pool, 1, 1);
    vtest::TempFolder pasta("relacao");
    reports::gerarRelacao(dois, pasta / "dois.pdf", {"RELACAO", "teste"});
    // Squeezing turns the padding between columns into single spaces, so a table row can be looked
    // for as one phrase. An empty cell leaves no trace: ANA PAULA's row goes straight from her
    // number to seat 07.
    const std::string texto = vtest::squeezed(vtest::pdfText(pasta / "dois.pdf"));
    for (const char* parte : {
             "RELAÇÃO DE PASSAGEIROS — ÔNIBUS 2 DE 2", "Agência: TURISMO TESTE LTDA", "CNPJ: 11.222.333/0001-81",
             "Viagem: APARECIDA", "Saída: 10/07/2025 06:00 Retorno: 12/07/2025 22:00",
             "Primeiro embarque: RODOVIÁRIA TIETÊ — 05:30 Último embarque: SHOPPING ARICANDUVA — 06:10",
             "Veículo nº: 2 Placa: XYZ9A88 Motorista: PEDRO MOTORISTA Modelo: LEITO 46", "Emitida em: não emitida",
             "Nº Nome Documento Número Órgão emissor Poltrona Embarque Menor de 16",
             "1 JOHN SMITH Passaporte X1234567 USA 05 SHOPPING ARICANDUVA",
             "2 ZÉ RG 99 SSP/MG 06 SHOPPING ARICANDUVA", "3 ANA PAULA SOUZA RG 77.666.555-4 07 SHOPPING ARICANDUVA",
             "4 OTÁVIO LIMA RG 44 SSP/SP 10 RODOVIÁRIA TIETÊ", "Passageiros: 4 Menores de 16 anos: 0",
         })
        EXPECT_NE(texto.find(parte), std::string::npos) << parte << "\n" << texto;
    // MARIA rides on the other bus and RUI has no seat on either, so neither name may be printed
    // on this list.
    EXPECT_EQ(texto.find("MARIA DA SILVA"), std::string::npos);
    EXPECT_EQ(texto.find("RUI BARBOSA"), std::string::npos);

    const reports::RelacaoPassageiros um = reports::lerRelacao(pool, 1, 0);
    reports::gerarRelacao(um, pasta / "um.pdf", {"RELACAO", "teste"});
    const std::string texto1 = vtest::squeezed(vtest::pdfText(pasta / "um.pdf"));
    EXPECT_NE(texto1.find("3 THEO DA SILVA Certidão de nascimento 123456 01 55 2020 CRC/SP 03 SHOPPING ARICANDUVA menor — "
                          "autorização pendente"),
              std::string::npos)
        << texto1;
    // The three minors are LIA, THEO and CAIO. LIA has her authorisation, which leaves two
    // pending.
    EXPECT_NE(texto1.find("Menores de 16 anos: 3 Autorizações pendentes: 2"), std::string::npos) << texto1;

    // The spreadsheet: Windows-1252, ";" after every value, CR LF; the heading, then the lines.
    const std::string csv = packages::relacaoCsv(dois);
    // 0xC3 is the first byte of letters such as É and ã in UTF-8, but in Windows-1252 it is the
    // letter Ã. The check therefore holds for bus 2, whose texts have no capital Ã; on bus 1 the
    // driver JOÃO would trip it.
    EXPECT_EQ(csv.find("\xC3"), std::string::npos) << "not UTF-8";
    // Hides the fixture's function of the same name for the rest of this test.
    std::vector<std::string> linhas;
    std::istringstream in(csv);
    for (std::string l; std::getline(in, l);) {
        // getline cuts at the LF and leaves the CR, so even a blank row arrives as one character.
        // The assertion also guards back() and pop_back(), which are undefined on an empty string.
        ASSERT_FALSE(l.empty());
        ASSERT_EQ(l.back(), '\r');
        l.pop_back();
        linhas.push_back(l);
    }
    // The literals here are UTF-8 and the spreadsheet is not, so an expected text with accents or
    // a dash has to be converted before comparing.
    const auto cp = [](const char* s) { return packages::windows1252(s); };
    EXPECT_EQ(linhas.front(), cp("Relação de passageiros;Ônibus 2 de 2;"));
    for (const char* l : {"Agência;TURISMO TESTE LTDA;", "CNPJ;11.222.333/0001-81;", "Viagem;APARECIDA;",
                          "Saída;10/07/2025 06:00;", "Retorno;12/07/2025 22:00;", "Primeiro embarque;RODOVIÁRIA TIETÊ — 05:30;",
                          "Último embarque;SHOPPING ARICANDUVA — 06:10;", "Veículo nº;2;", "Placa;XYZ9A88;",
                          "Motorista;PEDRO MOTORISTA;", "Emitida em;não emitida;"})
        EXPECT_NE(std::find(linhas.begin(), linhas.end(), cp(l)), linhas.end()) << l;
    // Plain ASCII, the same bytes in both encodings, so it needs no conversion.
    const auto cabecalho = std::find(linhas.begin(), linhas.end(),
                                     "numero;nome;tipo_documento;documento;orgao_emissor;poltrona;local_embarque;menor;");
    // Must stop the test on failure, because the iterator is dereferenced and stepped from below.
    ASSERT_NE(cabecalho, linhas.end());
    EXPECT_EQ(*(cabecalho - 1), "");
    // Compares everything up to the end, so a stray row after the last passenger fails as well.
    // The closing ";;" is the empty mark for minors followed by its own separator.
    EXPECT_EQ(Texts(cabecalho + 1, linhas.end()),
              (Texts{cp("1;JOHN SMITH;Passaporte;X1234567;USA;5;SHOPPING ARICANDUVA;;"),
                     cp("2;ZÉ;RG;99;SSP/MG;6;SHOPPING ARICANDUVA;;"),
                     cp("3;ANA PAULA SOUZA;RG;77.666.555-4;;7;SHOPPING ARICANDUVA;;"),
                     cp("4;OTÁVIO LIMA;RG;44;SSP/SP;10;RODOVIÁRIA TIETÊ;;")}));
    EXPECT_EQ(packages::relacaoCsvNome(dois), "relacao aparecida onibus 2.csv");
    const std::string csv1 = packages::relacaoCsv(um);
    EXPECT_NE(csv1.find(cp("3;THEO DA SILVA;Certidão de nascimento;123456 01 55 2020;CRC/SP;3;SHOPPING ARICANDUVA;"
                             "menor — autorização pendente;")),
              std::string::npos);
}

TEST_F(RelacaoBanco, TheChangesAfterAnIssueCountAgainstAFifthAndAReissueStartsAgain) {
    reports::RelacaoPassageiros r = reports::lerRelacao(pool, 1, 0);
    ASSERT_EQ(r.linhas.size(), 6u);
    // Issues the list of bus 1 as user 2, whose login comes back in the result. The -1 says that
    // there is no earlier count of changes; it is stored as NULL, as the query below shows.
    const session::relacao::Emissao e = session::relacao::emitir(*pool, 1, r.veiculo(), 2, r.pessoas(), -1);
    ASSERT_TRUE(e.existe);
    EXPECT_EQ(e.login, "VENDEDOR");
    EXPECT_EQ(e.pessoas.size(), 6u);
    EXPECT_EQ(scalar("select concat_ws('|', modelo_onibus, numero_onibus, placa, passageiros, ifnull(alteracoes_anteriores, "
                     "'NULL')) from relacao_emitida"),
              "3|1|ABC1D23|6|NULL");
    // The people are saved with their number and seat as they were at the issue. Later readings
    // are compared with this copy, so changes in the sale do not alter it.
    EXPECT_EQ(scalar("select group_concat(concat(numero, ':', nome, ':', poltrona) order by numero) from "
                     "relacao_emitida_passageiro"),
              "1:MARIA DA SILVA:1,2:LIA DA SILVA:2,3:THEO DA SILVA:3,4:ALICE SEIXAS:20,5:BRUNA SEIXAS:21,6:CAIO SEIXAS:22");
    // The issue is the other bus's business only on its own bus.
    EXPECT_FALSE(reports::lerRelacao(pool, 1, 1).emissao.existe);

    // One step of the table below: the statements to run, the changes then expected and whether
    // the warning should show.
    struct Passo {
        const char* what;
        std::vector<std::string> sql;
        int contam;
        bool aviso;
    };
    // The steps build on one another and their order matters. After the issue with six people,
    // DORA replaces ALICE (1), ENZO joins (2), then BRUNA loses her seat: two new, two gone, still
    // 2. A fifth of six is 1.2, so one change passes and the second brings the warning.
    const std::vector<Passo> passos = {
        {"nothing yet", {}, 0, false},
        {"a seat changed is no change", {"update modeloonibus_contrato set poltrona = 30 where passageiro = 100"}, 0, false},
        {"one replaced",
         {"delete from modeloonibus_contrato where passageiro = 103", "delete from cliente_contrato where codigo = 103",
          "insert into cliente_contrato (codigo, contrato, nome, rg, orgao_emissor) values (106, 10, 'DORA LIMA', '7', 'SSP/SP')",
          "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, passageiro) values "
          "(10, 20, 3, 1, 1, 106)"},
         1, false},
        {"one added: past a fifth of six",
         {"insert into cliente_contrato (codigo, contrato, nome, rg, orgao_emissor) values (107, 10, 'ENZO LIMA', '8', 'SSP/SP')",
          "insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, passageiro) values "
          "(10, 23, 3, 1, 1, 107)"},
         2, true},
        {"one removed: the two new stand for those gone",
         {"delete from modeloonibus_contrato where passageiro = 104"}, 2, true},
    };
    for (const Passo& p : passos) {
        SCOPED_TRACE(p.what);
        for (const std::string& sql : p.sql) conn.execute(sql);
        // Read again after the statements; the reading of the last step stays in r and is used
        // after the loop.
        r = reports::lerRelacao(pool, 1, 0);
        ASSERT_TRUE(r.emissao.existe);
        EXPECT_EQ(r.alteracoes.contam(), p.contam);
        EXPECT_EQ(!session::relacao::avisoQuinto(r.emissao, r.alteracoes).empty(), p.aviso);
    }
    // ALICE and BRUNA are gone, but DORA and ENZO stand in for them, so no removal is left over.
    EXPECT_EQ(r.alteracoes.retirados, 0);
    // rfind with position 0 tests only the beginning of the text; what follows is the moment of
    // the issue, which differs from run to run.
    EXPECT_EQ(session::relacao::avisoQuinto(r.emissao, r.alteracoes).rfind("Atenção! Desde a emissão da relação deste ônibus em ", 0),
              0u);
    // The heading says so too.
    vtest::TempFolder pasta("relacao_emitida");
    reports::gerarRelacao(r, pasta / "um.pdf", {"RELACAO", "teste"});
    const std::string texto = vtest::squeezed(vtest::pdfText(pasta / "um.pdf"));
    EXPECT_NE(texto.find("Incluídos ou substituídos desde a emissão: 2 (até 1 de 6 sem nova autorização) — nova "
                         "autorização necessária"),
              std::string::npos)
        << texto;

    // Issued again: the count starts over, and the history has both issues.
    session::relacao::emitir(*pool, 1, r.veiculo(), 2, r.pessoas(), r.alteracoes.contam());
    r = reports::lerRelacao(pool, 1, 0);
    EXPECT_EQ(r.alteracoes.contam(), 0);
    EXPECT_EQ(r.emissao.pessoas.size(), 6u);
    // Entry 3 of the recorded changes holds the number of passengers and entry 4 the count before
    // the issue. The first issue, made with -1, has no value there and shows "-"; the second shows
    // 2. The paths go by position, so another order of entries would break this check.
    EXPECT_EQ(scalar("select group_concat(concat_ws('|', acao, pacote, json_value(alteracoes, '$[3].depois'), "
                     "ifnull(json_value(alteracoes, '$[4].depois'), '-')) order by id) from historico where tabela = "
                     "'relacao_emitida'"),
              "emitida|1|6|-,emitida|1|6|2");
}

}  // namespace
