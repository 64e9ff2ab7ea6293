// The package report read back from its PDF: title and subject, the package block, one row per
// passenger, the count, and long lists continuing on new pages above the empty footer.
#include <gtest/gtest.h>

#include <cstdio>

#include "reports/relatorio_pacote.h"
#include "tests/reports/amostras.h"
#include "tests/reports/pdf_reader.h"

namespace {

using vtest::TextLine;

// The first text is read back as the PDF's title and the second as its subject.
const reports::pdf::Info kInfo{"RELATORIO DE PACOTE VIALUNA", "Relatorio gerado pelo sistema KAMBRIX"};
// The left edge of the text in millimetres: the 10 mm margin plus 2/96 inch of padding, about
// 10.53.
constexpr double kEsquerda = 10 + 2 * 25.4 / 96;

class RelatorioPacoteTest : public ::testing::Test {
protected:
    vtest::TempFolder pasta{"pacote"};

    // Every call writes to the same file, so a test must read one PDF back before it generates the
    // next.
    std::filesystem::path gera(const reports::DocumentoPacote& d) {
        const auto arquivo = pasta / "pacote.pdf";
        reports::gerarRelatorioPacote(d, arquivo, kInfo);
        return arquivo;
    }

    // Finds the first line that starts with the given text, or null. The pointer refers into the
    // caller's vector and is valid only as long as that vector is, and callers assert it before
    // use.
    static const TextLine* linha(const std::vector<TextLine>& linhas, const std::string& inicio) {
        for (const TextLine& l : linhas)
            if (l.text.rfind(inicio, 0) == 0) return &l;
        return nullptr;
    }
};

TEST_F(RelatorioPacoteTest, TitlePackageRowsAndCount) {
    const auto pdf = gera(vtest::pacoteExemplo(3));
    const auto info = vtest::pdfInfo(pdf);
    EXPECT_EQ(info.at("Title"), "RELATORIO DE PACOTE VIALUNA");
    EXPECT_EQ(info.at("Subject"), "Relatorio gerado pelo sistema KAMBRIX");
    EXPECT_EQ(info.at("Page size"), "595.276 x 841.89 pts (A4)");
    EXPECT_EQ(info.at("Pages"), "1");
    for (const auto& f : vtest::pdfFonts(pdf)) EXPECT_TRUE(f.embedded) << f.name;

    // The whole text is compared, so anything printed in addition fails too. The third passenger
    // has no birth date, and the count follows the CPF directly.
    EXPECT_EQ(vtest::squeezed(vtest::pdfText(pdf)),
              "LISTAGEM DE PASSAGEIROS DO PACOTE Código: 42 Data: 15/01/2020 Pacote: EXCURSÃO SERRA GAÚCHA 2020 "
              "Vagas: 46 Mínimo: 30 Valor: R$ 1.234,56 Nome RG CPF NASCIMENTO PASSAGEIRO 0001 RG1 CPF1 01/02/1990 "
              "PASSAGEIRO 0002 RG2 CPF2 01/02/1990 PASSAGEIRO 0003 RG3 CPF3 Qtde registros: 3");

    const auto linhas = vtest::pdfLines(pdf);
    const TextLine* titulo = linha(linhas, "LISTAGEM DE PASSAGEIROS DO PACOTE");
    ASSERT_TRUE(titulo);
    // The title's middle lies at half the page width: 210 / 2 = 105 mm.
    EXPECT_NEAR((titulo->xMin + titulo->xMax) / 2, 105, 0.5);
    EXPECT_NEAR(titulo->yMin, 10 + 14, 1);
    const TextLine* codigo = linha(linhas, "Código:");
    ASSERT_TRUE(codigo);
    EXPECT_NEAR(codigo->yMin, 10 + 24 + 0.1 + 0.26, 0.8);
    // The value right-aligned in its box; the columns at their left edges.
    const TextLine* valor = linha(linhas, "R$ 1.234,56");
    ASSERT_TRUE(valor);
    // The right edge is where the box ends less its padding: 10 + 66.6 + 26 - 0.53, about 102.07
    // mm.
    EXPECT_NEAR(valor->xMax, 10 + 66.6 + 26 - 2 * 25.4 / 96, 0.3);
    const auto pedacos = vtest::pdfPieces(pdf);
    // Looks up a text's left edge and converts it from the tool's pixels, 1.5 to a point, into
    // millimetres: 45 pixels are 30 points or 10.58 mm. A text that is not found gives -1, which
    // none of the positions below accept.
    const auto esquerda = [&](const std::string& texto) {
        for (const auto& p : pedacos)
            if (p.text == texto) return p.left / 1.5 * 25.4 / 72;
        return -1.0;
    };
    // Headings do not all line up with their values: "Nome" stands 1 mm to the right of the names
    // and "CPF" half a millimetre to the right of its numbers, while "RG" matches.
    EXPECT_NEAR(esquerda("Nome"), kEsquerda + 1.0, 0.3);
    EXPECT_NEAR(esquerda("PASSAGEIRO 0001"), kEsquerda, 0.3);
    EXPECT_NEAR(esquerda("RG"), kEsquerda + 63.8, 0.3);
    EXPECT_NEAR(esquerda("RG1"), kEsquerda + 63.8, 0.3);
    EXPECT_NEAR(esquerda("CPF"), kEsquerda + 92.5, 0.3);
    EXPECT_NEAR(esquerda("CPF1"), kEsquerda + 92.0, 0.3);
    EXPECT_NEAR(esquerda("NASCIMENTO"), kEsquerda + 121.0, 0.3);
    const TextLine* primeiro = linha(linhas, "PASSAGEIRO 0001");
    const TextLine* segundo = linha(linhas, "PASSAGEIRO 0002");
    ASSERT_TRUE(primeiro && segundo);
    // Rows that fit on one line follow each other every 4 mm.
    EXPECT_NEAR(segundo->yMin - primeiro->yMin, 4, 0.05);
    // The first row starts below the margin, the title and the package block: 10 + 24 + 32 + 0.26
    // = 66.26 mm.
    EXPECT_NEAR(primeiro->yMin, 10 + 24 + 32 + 0.26, 0.8);
    for (const auto& p : pedacos) {
        // Only the title and the final count are bold; every other piece must not be.
        const bool negrito = vtest::squeezed(p.text) == "Qtde registros: 3" || p.text == "LISTAGEM DE PASSAGEIROS DO PACOTE";
        EXPECT_EQ(p.bold, negrito) << p.text;
    }
}

TEST_F(RelatorioPacoteTest, WithoutPassengersOrPackage) {
    reports::DocumentoPacote d = vtest::pacoteExemplo(0);
    // An empty value keeps its label, so "Valor:" is followed directly by the column headings.
    d.valor = "";
    EXPECT_EQ(vtest::squeezed(vtest::pdfText(gera(d))),
              "LISTAGEM DE PASSAGEIROS DO PACOTE Código: 42 Data: 15/01/2020 Pacote: EXCURSÃO SERRA GAÚCHA 2020 "
              "Vagas: 46 Mínimo: 30 Valor: Nome RG CPF NASCIMENTO Qtde registros: 0");
    // A passenger row with nothing in it still counts.
    d.passageiros.push_back({});
    EXPECT_NE(vtest::squeezed(vtest::pdfText(gera(d))).find("NASCIMENTO Qtde registros: 1"), std::string::npos);
    // A document with nothing set prints neither the package block nor the column headings, only
    // the title and a count of zero.
    EXPECT_EQ(vtest::squeezed(vtest::pdfText(gera(reports::DocumentoPacote{}))),
              "LISTAGEM DE PASSAGEIROS DO PACOTE Qtde registros: 0");
}

// 500 passengers: rows continue page after page above the 6 mm footer, each printed once and
// in order, and the count follows the last one.
TEST_F(RelatorioPacoteTest, LongListsContinueAboveTheFooter) {
    const auto pdf = gera(vtest::pacoteExemplo(500));
    const auto linhas = vtest::pdfLines(pdf);
    const int paginas = std::stoi(vtest::pdfInfo(pdf).at("Pages"));
    // 60 rows on the first page under the title and package, 67 on each following page.
    EXPECT_EQ(paginas, 1 + (500 - 60 + 66) / 67);
    int esperado = 1, ultimaPagina = 0;
    double ultimoFim = 0;
    for (const TextLine& l : linhas) {
        // No line may reach below 297 - 10 - 6 = 281 mm, where the footer begins; 0.2 mm is
        // allowed for rounding.
        EXPECT_LE(l.yMax, 297 - 10 - 6 + 0.2) << l.text;
        EXPECT_GE(l.yMin, 10 - 0.2) << l.text;
        if (l.text.rfind("PASSAGEIRO ", 0) != 0) continue;
        char nome[32];
        std::snprintf(nome, sizeof nome, "PASSAGEIRO %04d", esperado);
        // The first 15 characters are "PASSAGEIRO " and four digits. Stopping at the first
        // mismatch catches a row that is lost, repeated or out of order, and avoids a failure for
        // every row after it.
        ASSERT_EQ(l.text.substr(0, 15), nome);
        // The distance is checked only between rows of the same page, since the first row of a
        // page has none above it.
        if (l.page == ultimaPagina) {
            EXPECT_NEAR(l.yMin - ultimoFim, 4, 0.05) << nome;
        }
        ultimaPagina = l.page;
        // Holds the top edge of the row just seen, so the difference to the next one is the full
        // row height.
        ultimoFim = l.yMin;
        ++esperado;
    }
    // One past the last passenger, which shows that all 500 rows were found.
    EXPECT_EQ(esperado, 501);
    const TextLine* qtde = linha(linhas, "Qtde registros:");
    ASSERT_TRUE(qtde);
    EXPECT_NE(vtest::squeezed(vtest::pdfText(pdf)).find("PASSAGEIRO 0500 RG500 CPF500 01/02/1990 Qtde registros: 500"),
              std::string::npos);
    EXPECT_EQ(qtde->page, paginas);
    EXPECT_GT(qtde->yMin, ultimoFim);
    // Nothing but the first page carries the title or the package.
    for (const TextLine& l : linhas) {
        if (l.text.rfind("LISTAGEM", 0) == 0 || l.text.rfind("Código:", 0) == 0) {
            EXPECT_EQ(l.page, 1) << l.text;
        }
    }
}

TEST_F(RelatorioPacoteTest, LongNamesWrapInTheirColumnAndPushTheNextRowDown) {
    reports::DocumentoPacote d = vtest::pacoteExemplo(2);
    // Besides being too long for one line, the name contains characters that look like markup and
    // must be printed as they are.
    d.passageiros[0].nome = "MARIA DE LOURDES APARECIDA DOS SANTOS FERREIRA DA SILVA E SOUZA <b>&</b> NASCIMENTO";
    const auto pdf = gera(d);
    // The name's lines, in its column, one after the other; the next row below them.
    const auto linhas = vtest::pdfLines(pdf);
    std::string nome;
    double fim = 0;
    // Collects the wrapped name by position: lines that start in the first column, below 66 mm,
    // and are neither the other passenger nor the count. Joined by spaces they must give back the
    // original name, and fim ends up at the bottom of the last one.
    for (const TextLine& l : linhas)
        if (l.xMin < kEsquerda + 1 && l.yMin > 10 + 24 + 32 && l.text.rfind("PASSAGEIRO", 0) != 0 &&
            l.text.rfind("Qtde", 0) != 0) {
            nome += (nome.empty() ? "" : " ") + l.text;
            fim = l.yMax;
        }
    EXPECT_EQ(nome, d.passageiros[0].nome);
    const TextLine* segundo = linha(linhas, "PASSAGEIRO 0002");
    ASSERT_TRUE(segundo);
    EXPECT_GT(segundo->yMin, fim);
    // Compares every pair of lines once. dx and dy are the width and height their boxes share,
    // negative when they are apart, and both must exceed 0.3 mm to count as an overlap, so boxes
    // that merely touch are accepted.
    for (std::size_t i = 0; i < linhas.size(); ++i)
        for (std::size_t j = i + 1; j < linhas.size(); ++j) {
            const double dx = std::min(linhas[i].xMax, linhas[j].xMax) - std::max(linhas[i].xMin, linhas[j].xMin);
            const double dy = std::min(linhas[i].yMax, linhas[j].yMax) - std::max(linhas[i].yMin, linhas[j].yMin);
            EXPECT_FALSE(dx > 0.3 && dy > 0.3) << linhas[i].text << " / " << linhas[j].text;
        }
}

}  // namespace
