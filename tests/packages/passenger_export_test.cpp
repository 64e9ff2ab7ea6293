// The passenger list export ("Gerar planilha") through the test driver, with rows put straight
// into a database of its own: the file's lines and columns, its name and folder, the download,
// the messages, values that could shift the columns or run as formulas, failures, and two users
// exporting the same package at once. The pure pieces (code page, cells, file names) in tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/connection.h"
#include "packages/passenger_export.h"
#include "server/testing/driver.h"
#include "session/main_module.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;
using ui::testing::Driver;

namespace {

// Reads the bytes unchanged, so CR LF and the code page can be checked. A file that cannot be
// opened gives an empty string, not an error; callers must rule that out where it matters.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Splits at CR LF only, so a stray lone CR or LF inside a row stays in its line and makes the
// comparison fail.
std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    // After the loop `at` stands just past the last CR LF; anything left beyond it is an
    // unfinished line, which is not returned.
    EXPECT_EQ(at, text.size()) << "the file ends with CR LF";
    return lines;
}

// 26 columns, each closed by a semicolon, the last one too. The client's columns run cpf then rg,
// the passenger's rg then cpf; expected rows must follow that order.
const std::string kHeader =
    "nomeoperador;nomecliente;cpf;rg;telefone;celular;nascimento;nacionalidade;cidade;bairro;uf;cep;endereco;numero;"
    "nomepassageiro;rg_passageiro;cpf_passageiro;nascimento_passageiro;camiseta;descforma_pagto;descpacote;valor;"
    "data_finalizado;pago;documentacao_ok;observacao;";

// One database serves the whole suite and is refilled before each test, while the sessions are
// made by the tests themselves.
class PassengerExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fresh = new vtest::FreshDatabase("export"); }
    static void TearDownTestSuite() {
        delete fresh;
        fresh = nullptr;
    }
    void SetUp() override {
        db::Connection c(fresh->settings());
        // Emptying the tables first keeps one test's changes, such as the renamed client in the
        // formula test, out of the next one.
        for (const char* t : {"usuario", "cliente", "pacote", "forma_pacote", "contrato", "cliente_contrato"})
            c.execute(std::string("truncate table ") + t);
        c.execute("insert into usuario (codigo, login, ativo, supervisor) values (1, 'VENDEDOR', 'S', 'N')");
        // Client 1 has each listed column filled; clients 2 and 3 have only code and name, so
        // their rows show what NULL turns into.
        c.execute("insert into cliente (codigo, nome, cpf, rg, telefone, celular, nascimento, nacionalidade, cidade, "
                  "bairro, uf, cep, endereco, numero) values (1, 'ANA PAULA', '111.222.333-96', '12.345.678-9', "
                  "'(11) 3333-4444', '+55 11 99999-8888', '1980-02-29', 'Brasileira', 'São Paulo', 'Sé', 'SP', "
                  "'01000-000', 'Rua Direita', 100), (2, 'BRUNO', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                  "NULL, NULL, NULL, NULL), (3, 'CARLA', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                  "NULL, NULL)");
        // Package 1 holds the rows to export; 2 has no contract at all, and 3 has only contract 4,
        // which is cancelled.
        c.execute("insert into pacote (codigo, pacote, ativo) values (1, 'EXCURSÃO Ç/SUL', 'S'), (2, 'VAZIO', 'S'), "
                  "(3, 'SÓ CANCELADOS', 'S')");
        c.execute("insert into forma_pacote (codigo, pacote, opcao, descricao, valor) values (1, 1, 1, 'À vista', "
                  "1234.50)");
        // Contract 1 is complete, with a line break in its note. Contract 2 has no value, date,
        // payment form or user. Contracts 3 and 4 have status 'C' and must stay out of the list.
        c.execute("insert into contrato (codigo, pacote, cliente, valor, status, data_finalizado, forma, usuario, pago, "
                  "documentacao_ok, observacao) values "
                  "(1, 1, 1, 1234.5, 'F', '2024-03-10', 1, 1, 'S', 'N', 'Levar documentos\r\nChegar cedo'), "
                  "(2, 1, 2, NULL, 'A', NULL, NULL, NULL, 'N', 'N', NULL), "
                  "(3, 1, 3, 500, 'C', NULL, 1, 1, 'N', 'N', 'cancelado'), "
                  "(4, 3, 3, 500, 'C', NULL, 1, 1, 'N', 'N', 'cancelado')");
        // Contract 2 gets no passenger, yet must still give a line. The cancelled contracts do
        // have passengers, so it is their status that keeps them out and not an empty join.
        c.execute("insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) values "
                  "(1, 'ANA PAULA', '12.345.678-9', '111.222.333-96', '1980-02-29', 'M'), "
                  "(1, 'JOÃO', NULL, NULL, NULL, 'P'), (3, 'CARLA', NULL, NULL, NULL, 'G'), "
                  "(4, 'CARLA', NULL, NULL, NULL, 'G')");
    }

    // The factory captures the settings by value because it is handed to the driver and outlives
    // this function's local variable.
    static std::unique_ptr<Driver> session() {
        ui::testing::DriverSetup s;
        const config::Database settings = fresh->settings();
        s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
        return std::make_unique<Driver>(std::move(s));
    }

    // The export works on the current session's module, so it has to run inside the driver rather
    // than directly in the test body.
    static void exportPackage(Driver& d, int codigo, const std::string& nome) {
        d.run([codigo, nome] { packages::exportPassengerList(codigo, nome); });
    }

    static vtest::FreshDatabase* fresh;
};

vtest::FreshDatabase* PassengerExportTest::fresh = nullptr;

// Contract 1 as its first passenger shows it: 1234.5 becomes 1.234,50, dates turn to
// day/month/year, and the CR LF in the note becomes one space.
const std::string kAna =
    "VENDEDOR;ANA PAULA;111.222.333-96;12.345.678-9;(11) 3333-4444;+55 11 99999-8888;29/02/1980;Brasileira;São Paulo;"
    "Sé;SP;01000-000;Rua Direita;100;ANA PAULA;12.345.678-9;111.222.333-96;29/02/1980;M;À vista;EXCURSÃO Ç/SUL;"
    "1.234,50;10/03/2024;S;N;Levar documentos Chegar cedo;";
// The same client and contract cells with another passenger: NULL rg and cpf are empty cells, but
// a NULL birth date prints as 30/12/1899, the day with serial zero.
const std::string kJoao =
    "VENDEDOR;ANA PAULA;111.222.333-96;12.345.678-9;(11) 3333-4444;+55 11 99999-8888;29/02/1980;Brasileira;São Paulo;"
    "Sé;SP;01000-000;Rua Direita;100;JOÃO;;;30/12/1899;P;À vista;EXCURSÃO Ç/SUL;1.234,50;10/03/2024;S;N;"
    "Levar documentos Chegar cedo;";
// Contract 2 with its NULLs: the operator and payment form are empty, the value is 0,00 and each
// date is 30/12/1899, even the birth date of the passenger that does not exist.
const std::string kBruno = ";BRUNO;;;;;30/12/1899;;;;;;;;;;;30/12/1899;;;EXCURSÃO Ç/SUL;0,00;30/12/1899;N;N;;";

}  // namespace

TEST_F(PassengerExportTest, OneLinePerPassengerRepeatingTheContractAndOneForAContractWithout) {
    auto d = session();
    exportPackage(*d, 1, "EXCURSÃO Ç/SUL");
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>{"Arquivo gerado com sucesso!"});

    // Only A to Z become small letters; the "/" cannot stand in a file name.
    const fs::path file = d->appFolder() / "relatorio" / "excursão ç_sul.csv";
    ASSERT_TRUE(fs::exists(file));
    const std::string bytes = readFile(file);
    const std::vector<std::string> lines = crlfLines(bytes);
    // The header, two passengers of contract 1 and one line for contract 2; the cancelled contract
    // 3 adds none. Stopping here also protects the indexing below.
    ASSERT_EQ(lines.size(), 4u) << bytes;
    EXPECT_EQ(lines[0], kHeader);
    // The two passengers of a contract come in the database's order.
    std::vector<std::string> passengers{lines[1], lines[2]};
    // Both lines are equal up to the passenger's name, so sorting puts ANA PAULA before JOÃO, the
    // order expected next.
    std::sort(passengers.begin(), passengers.end());
    EXPECT_EQ(passengers, (std::vector<std::string>{packages::windows1252(kAna), packages::windows1252(kJoao)}));
    EXPECT_EQ(lines[3], packages::windows1252(kBruno));
    // Windows-1252, no byte-order mark: "São Paulo" is S, 0xE3, o.
    EXPECT_NE(bytes.find("S\xE3o Paulo"), std::string::npos);
    // 0xC3 0xA3 is the UTF-8 form of "ã"; finding it would mean the text went out unconverted.
    EXPECT_EQ(bytes.find("S\xC3\xA3o"), std::string::npos);
    EXPECT_NE(bytes.find("EXCURS\xC3O \xC7/SUL;"), std::string::npos);

    // The same bytes reach the browser as a download under the file's name.
    ASSERT_EQ(d->downloads().size(), 1u);
    EXPECT_EQ(d->downloads()[0].name, "excursão ç_sul.csv");
    const std::string url = d->downloads()[0].url;
    // The cache name lies between a seven-character prefix and the "?": with the "?" at index 20,
    // the 13 characters from 7 to 19 are taken.
    const std::string cacheName = url.substr(7, url.find('?') - 7);
    EXPECT_EQ(readFile(d->cacheFolder() / cacheName), bytes);
    // The export leaves the package's code selected in the session's module and its own query
    // closed.
    EXPECT_EQ(d->get<int>([] { return session::UniMainModule()._pacote_selecionado; }), 1);
    EXPECT_FALSE(d->get<bool>([] { return session::UniMainModule().qexcel.active(); }));
    // Nothing else is left in the folder; a second export replaces the file.
    exportPackage(*d, 1, "EXCURSÃO Ç/SUL");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d->appFolder() / "relatorio")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"excursão ç_sul.csv"});
    EXPECT_EQ(readFile(file), bytes);
}

TEST_F(PassengerExportTest, APackageWithoutContractsInForceGivesTheMessageAndNoFile) {
    struct Case {
        const char* what;
        std::function<void()> action;
    };
    const std::vector<Case> cases = {
        {"no contract", [] { packages::exportPassengerList(2, "VAZIO"); }},
        {"only cancelled contracts", [] { packages::exportPassengerList(3, "SÓ CANCELADOS"); }},
        // An empty packages list stands for package 0.
        {"an empty packages list",
         [] {
             session::TUniMainModule& m = session::UniMainModule();
             m.qpacote.close();
             // No package has a negative code, so the list opens without a row and there is no
             // current package to take.
             m.qpacote.setSql("select pacote.*, 0 as andamento, 0 as vendidos from pacote where codigo < 0");
             m.qpacote.open();
             packages::exportPassengerList(m.qpacote);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, so that the messages and downloads counted below belong to
        // this case alone.
        auto d = session();
        d->run(c.action);
        EXPECT_EQ(d->messageTexts(), std::vector<std::string>{"Não existem registros para este relatório"});
        EXPECT_TRUE(d->downloads().empty());
        // The folder may have been created, as long as nothing was left in it.
        EXPECT_FALSE(fs::exists(d->appFolder() / "relatorio") && !fs::is_empty(d->appFolder() / "relatorio"));
    }
}

TEST_F(PassengerExportTest, TheCurrentRowOfThePackagesListIsTheOneExported) {
    auto d = session();
    d->run([] {
        session::TUniMainModule& m = session::UniMainModule();
        m.qpacote.close();
        m.qpacote.setSql("select pacote.*, 0 as andamento, 0 as vendidos from pacote order by codigo");
        m.qpacote.open();
        m.qpacote.locate("codigo", 1);
        // No code or name is passed: both come from the row the list stands on, and the download's
        // name below shows which package was taken.
        packages::exportPassengerList(m.qpacote);
    });
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>{"Arquivo gerado com sucesso!"});
    ASSERT_EQ(d->downloads().size(), 1u);
    EXPECT_EQ(d->downloads()[0].name, "excursão ç_sul.csv");
}

TEST_F(PassengerExportTest, ValuesThatWouldShiftTheColumnsOrRunAsFormulasStayInTheirCell) {
    {
        db::Connection c(fresh->settings());
        // Each field tries one rule on the client of contract 2: "=" together with quotes and a
        // semicolon, a minus that starts a sum rather than a number, "@", a lone semicolon, and
        // lone quotes.
        c.execute("update cliente set nome = '=HYPERLINK(\"http://x\";\"clique\")', telefone = '-2+3', "
                  "celular = '@SUM(A1)', cidade = 'Rio; RJ', bairro = 'Bairro \"Novo\"' where codigo = 2");
        // The code page lacks the omega, which becomes "?", but has the curly quotes and the euro
        // sign. Curly quotes are not the CSV quote, so this cell needs no quoting.
        c.execute("update contrato set observacao = 'Ω “aspas” €\nfim' where codigo = 2");
    }
    auto d = session();
    exportPackage(*d, 1, "EXCURSÃO Ç/SUL");
    const std::vector<std::string> lines = crlfLines(readFile(d->appFolder() / "relatorio" / "excursão ç_sul.csv"));
    ASSERT_EQ(lines.size(), 4u);
    // "=" sorts before the letters: that client comes first.
    const std::string expected = packages::windows1252(
        ";\"'=HYPERLINK(\"\"http://x\"\";\"\"clique\"\")\";;;'-2+3;'@SUM(A1);30/12/1899;;\"Rio; RJ\";"
        "\"Bairro \"\"Novo\"\"\";;;;;;;;30/12/1899;;;EXCURSÃO Ç/SUL;0,00;30/12/1899;N;N;? “aspas” € fim;");
    // The apostrophe goes in front of the value first, then the inner quotes are doubled and the
    // whole cell is wrapped. Done the other way round, the apostrophe would stand outside the
    // quotes and the semicolon would split the cell.
    EXPECT_EQ(lines[1], expected);
    // The literal is cut after \x93 because the "a" that follows is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_NE(lines[1].find("? \x93" "aspas\x94 \x80 fim;"), std::string::npos);
}

TEST_F(PassengerExportTest, AFailureIsToldAndSendsNothing) {
    auto d = session();
    // The folder cannot be made: a file stands where it should be.
    std::ofstream(d->appFolder() / "relatorio") << "ocupado";
    exportPackage(*d, 1, "EXCURSÃO Ç/SUL");
    ASSERT_EQ(d->messageTexts().size(), 1u);
    // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(d->lastMessage().rfind("Atenção! Não foi possível gerar a planilha: não foi possível criar a pasta ", 0), 0u)
        << d->lastMessage();
    EXPECT_TRUE(d->downloads().empty());
    // The query must be closed on the failure path as well, not only after a finished export.
    EXPECT_FALSE(d->get<bool>([] { return session::UniMainModule().qexcel.active(); }));
}

TEST_F(PassengerExportTest, TwoUsersExportingTheSamePackageAtOnceEachGetAWholeFile) {
    auto a = session();
    exportPackage(*a, 1, "EXCURSÃO Ç/SUL");
    const std::string whole = readFile(a->appFolder() / "relatorio" / "excursão ç_sul.csv");
    // A missing file reads as an empty string, and comparing empty with empty would let the whole
    // test pass.
    ASSERT_FALSE(whole.empty());
    // Reads each download right after its export, so a file caught half-written by the other
    // session would be kept and seen in the comparison.
    const auto run = [&](Driver& d, std::vector<std::string>& got) {
        for (int i = 0; i < 15; ++i) {
            d.clearMessages();
            exportPackage(d, 1, "EXCURSÃO Ç/SUL");
            // Downloads add up over the session, so the last entry is the one just made.
            const std::string url = d.downloads().back().url;
            got.push_back(readFile(d.cacheFolder() / url.substr(7, url.find('?') - 7)));
        }
    };
    // Both sessions write into the same program folder.
    ui::testing::DriverSetup shared;
    const config::Database settings = fresh->settings();
    shared.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    shared.appFolder = a->appFolder();
    Driver c(std::move(shared));
    std::vector<std::string> fromA, fromC;
    // One session runs in this thread and the other in the test's own. Each fills its own vector,
    // and both are read only after the join, so they need no lock.
    std::thread t([&] { run(*a, fromA); });
    run(c, fromC);
    t.join();
    for (const auto* got : {&fromA, &fromC})
        for (const std::string& file : *got) EXPECT_EQ(file, whole);
    // After the first export and thirty competing ones, the file in the shared folder must still
    // be one complete copy.
    EXPECT_EQ(readFile(a->appFolder() / "relatorio" / "excursão ç_sul.csv"), whole);
}

TEST(PassengerExportPieces, Windows1252) {
    struct Case {
        std::string utf8, expected;
    };
    const std::vector<Case> cases = {
        {"ASCII; 0-9", "ASCII; 0-9"},
        {"ÇÃÉÍÓÚçãéíóúâêôà", "\xC7\xC3\xC9\xCD\xD3\xDA\xE7\xE3\xE9\xED\xF3\xFA\xE2\xEA\xF4\xE0"},
        {"ºª§°", "\xBA\xAA\xA7\xB0"},
        {"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ", "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96"
                                          "\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"},
        // Characters the code page lacks, and bytes that are not UTF-8, become "?".
        {"Ω中😀", "???"},
        {"\xC2\x81", "?"},
        {"a\xFF" "b\xC3", "a?b?"},
        {"\xE0\x80\x80", "???"},
    };
    for (const Case& c : cases) EXPECT_EQ(packages::windows1252(c.utf8), c.expected) << c.utf8;
}

TEST(PassengerExportPieces, CellsAndFileNames) {
    // Only the first character decides on the apostrophe, so "a=b" is left alone. A leading plus
    // or minus is accepted for phone numbers and amounts, but not for a lone "-" or a text with
    // further operators. CR LF counts as one break and gives one space; a lone CR or LF gives one
    // as well.
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"", ""},
        {"texto comum", "texto comum"},
        {"linha 1\r\nlinha 2", "linha 1 linha 2"},
        {"linha 1\nlinha 2\rlinha 3", "linha 1 linha 2 linha 3"},
        {"a;b", "\"a;b\""},
        {"diz \"oi\"", "\"diz \"\"oi\"\"\""},
        {"=1+1", "'=1+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"+55 (11) 99999-8888", "+55 (11) 99999-8888"},
        {"-12,50", "-12,50"},
        {"-cmd|' /C calc'!A0", "'-cmd|' /C calc'!A0"},
        {"+1+cmd|x", "'+1+cmd|x"},
        {"-", "'-"},
        {"=A1;B1", "\"'=A1;B1\""},
        {"a=b", "a=b"},
    };
    for (const auto& [in, out] : cells) EXPECT_EQ(packages::passengerListCell(in), out) << in;

    // Capitals are lowered, accented ones too. Separators and control characters become "_", as
    // does each leading dot, while later dots stay: "../../etc" starts as "___.._etc". The stem is
    // cut to 250 bytes, so with ".csv" the name has at most 254. In the last case 249 letters plus
    // the two-byte "Ç" make 251, so the "Ç" is dropped whole.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"EXCURSÃO Ç/SUL", "excursão ç_sul.csv"},
        {"Bahia 2024", "bahia 2024.csv"},
        {"../../etc/passwd", "___.._etc_passwd.csv"},
        {"..", "__.csv"},
        {"a\\b\tc\x7F" "d", "a_b_c_d.csv"},
        {"", "planilha.csv"},
        {std::string(300, 'A'), std::string(250, 'a') + ".csv"},
        // Cut at a character's start, never inside it.
        {std::string(249, 'A') + "Ç", std::string(249, 'a') + ".csv"},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(packages::passengerListFileName(in), out) << in;
}
