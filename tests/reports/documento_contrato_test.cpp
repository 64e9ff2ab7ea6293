// The contract document read back from its PDF: the file's title, subject, page size and fonts,
// every piece of text in its order and place, the bold pieces, data printed as text, and long
// contracts that continue on new pages with nothing cut, doubled or overlapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "reports/documento_contrato.h"
#include "reports/textos.h"
#include "tests/reports/amostras.h"
#include "tests/reports/pdf_reader.h"

namespace {

using reports::DocumentoContrato;
using vtest::TextLine;

// Title first, then subject; the first test reads both back from the file's properties.
const reports::pdf::Info kInfo{"CONTRATO VIALUNA", "Contrato gerado pelo sistema KAMBRIX"};

// The opening paragraph and "Passageiros:" of the sample contract, as read back.
const std::string kAbertura =
    "Pelo presente instrumento particular de prestação de serviços, que entre si celebram, de um lado, como "
    "Prestadora VIALUNA VIAGENS E TURISMO LTDA, pessoa jurídica de direito privado, inscrita no CNPJ do Ministério "
    "da Fazenda sob nº 00.000.000/0001-00, sediada na Rua Exemplo, 100, Centro, São Paulo/SP, CEP 01000-000, neste "
    "ato representada por REPRESENTANTE DA AGÊNCIA, brasileiro(a), casado(a), empresário(a), portador da Carteira de "
    "Identidade RG nº 00.000.000-0 SSP/SP, inscrito no CPF do Ministério da Fazenda sob nº 000.000.000-00, residente "
    "e domiciliado na Rua Exemplo, 100, Centro, São Paulo/SP, CEP 01000-000 e, de outro lado, como Contratante MARIA "
    "DA SILVA, nacionalidade: brasileira, estado civil: casada, profissão: professora, sexo: (F), data de "
    "nascimento: , portador(a) da Carteira de Identidade RG nº 12.345.678-9 SSP-SP, inscrito no CPF do Ministério da "
    "Fazenda sob nº 123.456.789-09, residente e domiciliado(a) na Rua das Flores, nº 123 apto 12, bairro Jardim "
    "América, na cidade de Campinas, Estado SP, CEP: 13000-000, fone (19) 3333-4444, celular/whatsapp (19) "
    "99999-8888, e-mail maria@example.com. Passageiros:";

// The clauses of the sample contract, from the first paragraph to the place-and-date line.
const std::string kClausulas =
    "Ajustam entre si as seguintes cláusulas: Cláusula Primeira – OBJETO. A prestadora obriga-se a prestar para "
    "o(a) tomador(a) os seguintes serviços profissionais, mediante retribuição: EXCURSÃO SERRA GAÚCHA 2020 "
    "englobando: transporte em ônibus leito, hospedagem e café da manhã. Parágrafo do pacote número um. Cláusula "
    "Segunda – PREÇO E FORMA DE PAGAMENTO. Em remuneração pelos serviços acima descritos as partes ajustam o seguinte "
    "valor e respectivo plano de pagamento: R$ 1.500,00 (UM MIL, QUINHENTOS REAIS). À VISTA NO PIX. Parágrafo "
    "Único – ATRASO NO PAGAMENTO. Escolhendo o tomador a opção de parcelado, caso ocorra atraso no pagamento das "
    "parcelas, incidirá multa de 2% sobre o valor da parcela em atraso mais juros de 1% ao mês, a título de cláusula "
    "penal moratória e caso haja cheque devolvido a VIALUNA cobrará a título de taxa administrativa R$ 7,00 (sete "
    "reais) por devolução. NÃO SERÃO ACEITOS CHEQUES DE PESSOA JURÍDICA SOMENTE PESSOA FÍSICA MEDIANTE CONSULTA "
    "(RESPONSÁVEL DO ALUNO). Parágrafo do pacote número dois. Cláusula Terceira – PRAZO DE DURAÇÃO. Este contrato de "
    "prestação de serviços durará o tempo necessário e suficiente para que a prestadora execute os serviços "
    "descritos na cláusula primeira, sendo que a execução está programada para acontecer da seguinte forma: saída "
    "em 10/04/2020 às 22h da Praça Central, retorno em 13/04/2020. Parágrafo do pacote número três. Cláusula Quarta "
    "– OBRIGAÇÕES DA PRESTADORA. São obrigações da prestadora: a) operacionalizar o pacote acima descrito somente se "
    "houver o número mínimo de 30 pagantes. Assim, caso esse número mínimo não seja atingido, reserva para si a "
    "prestadora o direito de: 1) TROCAR O MEIO DE TRANSPORTE POR MICRO-ÔNIBUS 2) ou cancelar a realização do pacote "
    "acima descrito, cabendo à prestadora o dever de devolver integralmente o valor pago pelo(a) contratante; 3) "
    "também poderá ser cobrado valor adicional do pacote para a sua viabilização, caso tomador não aceite a cobrança "
    "do valor adicional terá reembolso integral. b) acomodar os passageiros em hotel de categoria similar ou "
    "superior ao contratado, caso ocorra algum fato imprevisível que possa comprometer a execução dos serviços assim "
    "como contratado. c) a prestadora fica autorizada a fazer fotos/filmagem de todos os alunos durante a viagem "
    "para posterior veiculação (link de fotos para os pais, redes sociais, impressos, banners, etc.). Parágrafo do "
    "pacote número quatro. Cláusula Quinta – OBRIGAÇÕES DO(A) CONTRATANTE. São obrigações do contratante: a) pagar "
    "pontualmente o preço nas condições acima estipuladas; b) comparecer no dia, hora e local previamente "
    "estabelecidos para a perfeita execução do contrato; c) respeitar as normas estipuladas pela prestadora durante "
    "todo o período de duração da viagem; d) arcar com as seguintes despesas: telefonemas, lavanderia, frigobar, "
    "paradas durante o traslado, refeições, ingressos e traslados que não estejam mencionados no roteiro e contrato, "
    "além de despesas médicas e com medicamentos e despesas outras (ex: taxi) que possam surgir em razão do estado "
    "de saúde do contratante. e) ser solidariamente responsável por este compromisso, caso celebre este instrumento "
    "como representante de uma terceira pessoa. f) fica o contratante responsável pelos dados corretos referente a "
    "nome do passageiro (conforme rg) e o número de documento de identidade, sendo que os mesmos serão conferidos no "
    "ato do embarque e caso haja algum erro quanto a grafia ou número de documento o contratante ficará "
    "impossibilitado de viajar sem direito a restituição de valores. Cláusula Sexta – DESISTÊNCIA (ARREPENDIMENTO). "
    "O(a) contratante poderá desistir da viagem, desde que não iniciada a execução dos serviços prestados, POR "
    "ESCRITO, desde que pague uma multa compensatória no seguinte valor: a) 25% (vinte e cinco por cento) do valor "
    "do contrato, caso a desistência ocorra com 30 (trinta) ou mais dias antes do início da viagem; b) 50% "
    "(cinquenta por cento) do valor do contrato, caso a desistência ocorra entre 29 (vinte e nove) a 7 (sete) dias "
    "antes do início da viagem; d) 75% (setenta e cinco por cento) do valor do contrato, caso a desistência ocorra "
    "entre 6 (seis) a 2 (dois) dias antes do início da viagem. e) 100% (cem por cento) do valor do contrato, caso a "
    "desistência ocorra dentro das 48 horas que anteceda o início do serviço conforme cláusula terceira. Parágrafo "
    "Primeiro: Considera-se iniciada a execução da viagem a partir do horário marcado para a apresentação, nos "
    "termos da Cláusula Terceira. Cláusula Sétima – ABANDONO. Não haverá devolução do valor pago pelo(a) "
    "contratante, nem mesmo qualquer abatimento no preço, caso o(a) tomador(a) abandone a viagem em qualquer etapa. "
    "Cláusula Oitava – RESOLUTÓRIA EXPRESSA. O descumprimento das obrigações descritas na Cláusula Quinta pelo(a) "
    "contratante, bem como o não pagamento do preço, após devidamente constituído em mora, importam na rescisão do "
    "contrato, de pleno direito, independentemente de qualquer interpelação judicial. Cláusula Nona – FORO. As "
    "partes elegem expressamente, de comum acordo, o foro da Comarca de São Paulo – SP para dirimir os eventuais "
    "litígios que possam decorrer deste contrato. E, por estarem assim de pleno acordo com as cláusulas deste "
    "instrumento, assinam o presente em 2 (duas) vias de igual teor e forma, juntamente com duas testemunhas. São "
    "Paulo - SP, 5 de Março de 2020.";

// Where the blocks' texts start: the left margin and the memo's gap.
constexpr double kEsquerda = 5 + 2 * 25.4 / 96;

// Gives each test its own temporary folder, agency and logo. Tests change a copy of the sample
// contract, or the `logo` member, and then call gera, which prints with whatever the members hold
// at that moment. The static helpers search the text and lines read back from the PDF.
class DocumentoContratoTest : public ::testing::Test {
protected:
    vtest::TempFolder pasta{"contrato"};
    config::Agency agencia = vtest::agenciaExemplo();
    std::shared_ptr<const reports::pdf::Picture> logo = reports::pdf::Picture::load(VIALUNA_TEST_FILES_DIR "/logo.jpg");

    // Prints into the test's folder and returns the path. A second call with the same name writes
    // to the same path, so read the first result before printing again.
    std::filesystem::path gera(const DocumentoContrato& d, const std::string& nome = "contrato.pdf") {
        const auto arquivo = pasta / nome;
        reports::gerarContrato(d, agencia, logo, arquivo, kInfo);
        return arquivo;
    }

    // Squeezing the white space lets an expected text run across line ends, so the long literals
    // above don't depend on where the PDF wraps.
    static std::string texto(const std::filesystem::path& pdf) { return vtest::squeezed(vtest::pdfText(pdf)); }

    // Returns the first line that begins with `inicio`, or null. The pointer leads into `linhas`,
    // so the vector must outlive it; callers therefore keep the lines in a local variable.
    static const TextLine* linha(const std::vector<TextLine>& linhas, const std::string& inicio) {
        for (const TextLine& l : linhas)
            if (l.text.rfind(inicio, 0) == 0) return &l;
        return nullptr;
    }

    // Like linha, but the text may stand anywhere in the line, for texts that need not begin one,
    // such as the agency's name in the signatures.
    static const TextLine* contendo(const std::vector<TextLine>& linhas, const std::string& trecho) {
        for (const TextLine& l : linhas)
            if (l.text.find(trecho) != std::string::npos) return &l;
        return nullptr;
    }

    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    static std::size_t ocorrencias(const std::string& texto, const std::string& trecho) {
        std::size_t n = 0;
        for (auto at = texto.find(trecho); at != std::string::npos; at = texto.find(trecho, at + 1)) ++n;
        return n;
    }

    // No two lines of a page overlap, and every line stays inside the printable area.
    static void semSobreposicao(const std::vector<TextLine>& linhas) {
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            const TextLine& a = linhas[i];
            // The limits are in millimetres on an A4 page: 5 to 287 downwards and 5 to 205 across,
            // with a small tolerance for the glyph boxes.
            EXPECT_GE(a.yMin, 5 - 0.5) << a.text;
            EXPECT_LE(a.yMax, 297 - 10 + 0.5) << a.text;
            EXPECT_GE(a.xMin, 5 - 0.1) << a.text;
            EXPECT_LE(a.xMax, 205 + 0.1) << a.text;
            for (std::size_t j = i + 1; j < linhas.size(); ++j) {
                const TextLine& b = linhas[j];
                // Positions start again on each page, so lines of different pages may share
                // coordinates without touching.
                if (a.page != b.page) continue;
                // Lines of one font touch without overlapping; the glyph boxes may share a hair.
                const double dx = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
                // Negative when the lines are apart: one ending at 50 and the next starting at 60
                // give -10. Stacked lines have a large dx and a dy near zero, lines side by side
                // the reverse, so only an excess in both directions is an overlap.
                const double dy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
                EXPECT_FALSE(dx > 0.3 && dy > 0.3) << "page " << a.page << ": \"" << a.text << "\" over \"" << b.text << "\"";
            }
        }
    }
};

TEST_F(DocumentoContratoTest, FileIsAnA4PdfWithTitleSubjectAndEmbeddedLiberationFonts) {
    ASSERT_TRUE(logo) << "the build draws files/logo.jpg";
    const auto pdf = gera(vtest::contratoExemplo());
    const auto info = vtest::pdfInfo(pdf);
    EXPECT_EQ(info.at("Title"), "CONTRATO VIALUNA");
    EXPECT_EQ(info.at("Subject"), "Contrato gerado pelo sistema KAMBRIX");
    // 210 x 297 mm in points: 210 / 25.4 * 72 = 595.276 and 297 / 25.4 * 72 = 841.89.
    EXPECT_EQ(info.at("Page size"), "595.276 x 841.89 pts (A4)");
    EXPECT_EQ(info.at("Encrypted"), "no");
    EXPECT_EQ(info.at("Pages"), "2");

    std::set<std::string> faces;
    for (const auto& f : vtest::pdfFonts(pdf)) {
        EXPECT_TRUE(f.embedded) << f.name;
        // An embedded subset carries a tag before its name, as in "ABCDEF+LiberationSans"; the
        // part after the plus is kept. Without a plus, npos + 1 wraps to 0 and the whole name
        // stays.
        faces.insert(f.name.substr(f.name.find('+') + 1));
    }
    // Comparing whole sets also fails on an additional face, such as a substitute font for a
    // missing glyph.
    EXPECT_EQ(faces, (std::set<std::string>{"LiberationSans", "LiberationSans-Bold", "LiberationSerif",
                                            "LiberationSerif-Bold"}));
    // 153,600 bytes for two pages, four embedded faces and the logo.
    EXPECT_LE(std::filesystem::file_size(pdf), 150u * 1024);
}

TEST_F(DocumentoContratoTest, EveryBlockInItsOrderAndPlace) {
    const auto pdf = gera(vtest::contratoExemplo());
    const std::string t = texto(pdf);
    EXPECT_NE(t.find(kAbertura), std::string::npos) << t;
    EXPECT_NE(t.find(kClausulas), std::string::npos) << t;

    const auto linhas = vtest::pdfLines(pdf);
    // Title: the package, the contract, its issuer and the day of printing, grey at the right.
    const TextLine* pacote = linha(linhas, "EXCURSÃO SERRA GAÚCHA 2020");
    ASSERT_TRUE(pacote);
    // The title's middle column starts after the 5 mm margin and the 52 mm logo box and is 148 mm
    // wide, so its centre lies at 131 mm.
    EXPECT_NEAR((pacote->xMin + pacote->xMax) / 2, 5 + 52 + 148 / 2.0, 0.5);
    for (const char* direita : {"Contrato: 123", "Emissor: VENDEDOR", "Data: 06/03/2020", "Poltrona(s)"}) {
        const TextLine* l = linha(linhas, direita);
        ASSERT_TRUE(l) << direita;
        // Right-aligned texts end two pixels (at 96 per inch, 0.53 mm) inside the block's right
        // edge: 204.3 - 0.53 = 203.77 mm.
        EXPECT_NEAR(l->xMax, 5 + 199.3 - 2 * 25.4 / 96, 0.5) << direita;
        EXPECT_EQ(l->page, 1);
    }
    const TextLine* instrumento = linha(linhas, "INSTRUMENTO PARTICULAR DE");
    const TextLine* prestacao = linha(linhas, "PRESTAÇÃO DE SERVIÇOS");
    ASSERT_TRUE(instrumento && prestacao);
    EXPECT_LT(instrumento->yMax, prestacao->yMax);
    EXPECT_NEAR(instrumento->yMin, 5 + 14.1, 1.5);

    // Three seats stacked at the right under "Poltrona(s)", before the opening paragraph.
    const TextLine* poltronas = linha(linhas, "Poltrona(s)");
    const TextLine* abertura = linha(linhas, "Pelo presente instrumento");
    ASSERT_TRUE(poltronas && abertura);
    // Holds the top of the row above: first the heading, then each seat in turn. The steps of 4 mm
    // therefore put seats 7, 8 and 15 at 4, 8 and 12 mm below the heading.
    double acima = poltronas->yMin;
    for (const char* numero : {"7", "8", "15"}) {
        const TextLine* l = linha(linhas, numero);
        ASSERT_TRUE(l) << numero;
        EXPECT_NEAR(l->yMin - acima, 4, 0.1) << numero;
        EXPECT_NEAR(l->xMax, poltronas->xMax, 0.1) << numero;
        acima = l->yMin;
    }
    // After the loop `acima` is the top of the last seat, so this checks the paragraph against the
    // bottom of the stack.
    EXPECT_GT(abertura->yMin, acima);
    // The opening paragraph's first line is indented; the block's 71 mm end with the headings.
    EXPECT_NEAR(abertura->xMin, kEsquerda + 10.2, 0.3);
    const TextLine* cabecalho = linha(linhas, "Nome");
    ASSERT_TRUE(cabecalho);
    // The sum is the block's top: 5 mm margin, 31 mm title and three seats of 4 mm make 48. The
    // headings must then end near 48 + 71 = 119 mm; another number of sample seats moves this.
    EXPECT_NEAR(cabecalho->yMax - (5 + 31 + 3 * 4), 71, 1);

    // Passengers in 5 mm rows, in the headings' columns.
    const auto pedacos = vtest::pdfPieces(pdf);
    // Cells are looked up as pieces, because the cells of one row can share a text line. The whole
    // text must match, so the client's name inside a longer piece is passed over. The return type
    // is written out because a pointer and nullptr would otherwise deduce different types.
    const auto coluna = [&](const std::string& texto) -> const vtest::TextPiece* {
        for (const auto& p : pedacos)
            if (p.text == texto) return &p;
        return nullptr;
    };
    // Heading first, then the two passengers' values. The null stands for the first passenger's
    // empty birth date, which leaves no piece to look up.
    const char* colunas[][3] = {{"Nome", "MARIA DA SILVA", "JOÃO DA SILVA"},
                                {"Documento", "12.345.678-9", "98.765.432-1"},
                                {"CPF", "123.456.789-09", "987.654.321-00"},
                                {"Nascimento", nullptr, "02/03/2010"},
                                {"Camiseta", "M", "PP"}};
    // Distances of the columns from kEsquerda in millimetres, in the order of the rows above.
    const double esquerdas[] = {0, 76.9, 109.7, 146.4, 176.3};
    for (int c = 0; c < 5; ++c) {
        const auto* titulo = coluna(colunas[c][0]);
        ASSERT_TRUE(titulo) << colunas[c][0];
        // Piece positions count 1.5 units to a point, so dividing by 1.5 gives points and 25.4 /
        // 72 turns them into millimetres: 90 units are 60 points, or 21.17 mm.
        EXPECT_NEAR(titulo->left / 1.5 * 25.4 / 72, kEsquerda + esquerdas[c], 0.3) << colunas[c][0];
        for (int r = 1; r <= 2; ++r) {
            if (!colunas[c][r]) continue;
            const auto* valor = coluna(colunas[c][r]);
            ASSERT_TRUE(valor) << colunas[c][r];
            // Compared without a tolerance: heading and value are both left-aligned and must start
            // at the same place.
            EXPECT_EQ(valor->left, titulo->left) << colunas[c][r];
        }
    }
    // The client's name stands in the signatures as well; the passenger row is met first because
    // the table is printed earlier. The 5 mm distance to the next passenger confirms the right
    // line was found.
    const TextLine* maria = linha(linhas, "MARIA DA SILVA");
    const TextLine* joao = linha(linhas, "JOÃO DA SILVA");
    ASSERT_TRUE(maria && joao);
    EXPECT_NEAR(joao->yMin - maria->yMin, 5, 0.1);

    // The clauses follow; the signatures end the document.
    const TextLine* ajustam = linha(linhas, "Ajustam entre si");
    const TextLine* local = linha(linhas, "São Paulo - SP, 5 de Março de 2020.");
    ASSERT_TRUE(ajustam && local);
    EXPECT_GT(ajustam->yMin, joao->yMax);
    // Cuts from the place-and-date line to the end of the document, so the comparison also fails
    // if anything follows the witnesses. The assertion on `local` comes first because substr
    // throws when find returns npos.
    const std::string fim = t.substr(t.find("São Paulo - SP, 5 de Março de 2020."));
    EXPECT_EQ(fim, "São Paulo - SP, 5 de Março de 2020. MARIA DA SILVA Vialuna Viagens e Turismo Ltda Prestadora "
                   "Testemunhas: Primeira Testemunha Segunda Testemunha RG: 00.000.000-0 SSP/SP RG: 00.000.000-0 "
                   "SSP/SP");
    const TextLine* assinatura = contendo(linhas, "Vialuna Viagens e Turismo Ltda");
    const TextLine* testemunhas = linha(linhas, "Testemunhas:");
    const TextLine* segunda = linha(linhas, "Segunda Testemunha");
    ASSERT_TRUE(assinatura && testemunhas && segunda);
    EXPECT_EQ(assinatura->page, local->page);
    // Distances between tops, which hold wherever on the page the signatures fall: "Testemunhas:"
    // is 15.2 mm below the agency's name and the second witness 30.2 mm below it.
    EXPECT_NEAR(testemunhas->yMin - assinatura->yMin, 24.0 - 8.8, 0.3);
    EXPECT_NEAR(segunda->yMin - assinatura->yMin, 39.0 - 8.8, 0.3);
    // The second witness is centred in a column 82 mm wide that starts 117 mm from the margin: 5 +
    // 117 + 41 = 163 mm.
    EXPECT_NEAR((segunda->xMin + segunda->xMax) / 2, 5 + 117 + 82 / 2.0, 0.5);
    semSobreposicao(linhas);
}

TEST_F(DocumentoContratoTest, BoldPiecesAndColours) {
    const auto pedacos = vtest::pdfPieces(gera(vtest::contratoExemplo()));
    // The heading stands on two lines but is looked up below as one text, so the test relies on
    // boldTexts joining bold pieces that follow each other.
    const auto negritos = vtest::boldTexts(pedacos);
    const auto tem = [&](const std::string& s) {
        // A part of a bold run is enough, since neighbouring bold pieces may form a longer text
        // than the one asked for.
        return std::any_of(negritos.begin(), negritos.end(), [&](const std::string& n) { return n.find(s) != std::string::npos; });
    };
    // The strings also mark where bold begins and joins: the amount starts with its colon, and
    // "Contratante" runs on into the client's name.
    for (const char* s : {"INSTRUMENTO PARTICULAR DE PRESTAÇÃO DE SERVIÇOS", "Prestadora", "VIALUNA VIAGENS E TURISMO LTDA",
                          "REPRESENTANTE DA AGÊNCIA", "Contratante MARIA DA SILVA", "Cláusula Primeira", "OBJETO",
                          "EXCURSÃO SERRA GAÚCHA 2020", ": R$ 1.500,00 (UM MIL, QUINHENTOS REAIS). À VISTA NO PIX",
                          "Parágrafo Único – ATRASO NO PAGAMENTO", "Cláusula Nona", "FORO", "POR ESCRITO",
                          "Parágrafo Primeiro:", "Testemunhas:", "Vialuna Viagens e Turismo Ltda Prestadora"})
        EXPECT_TRUE(tem(s)) << s;
    // Regular pieces stay regular.
    for (const auto& n : negritos) {
        // Without these checks a document printed entirely in bold would pass the loop above.
        EXPECT_EQ(n.find("englobando"), std::string::npos) << n;
        EXPECT_EQ(n.find("e) 100%"), std::string::npos) << n;
        EXPECT_EQ(n.find("Pelo presente"), std::string::npos) << n;
    }
    std::map<std::string, std::string> cores;
    // emplace keeps the first entry, so a text printed more than once is judged by its first
    // piece.
    for (const auto& p : pedacos) cores.emplace(vtest::squeezed(p.text), p.color);
    // A text that is not in the map yields an empty colour here, so a missing piece fails the
    // comparison just as a wrong colour does.
    EXPECT_EQ(cores["Contrato: 123"], "#808080");
    EXPECT_EQ(cores["Poltrona(s)"], "#808080");
    EXPECT_EQ(cores["Cláusula Nona"], "#333333");
    EXPECT_EQ(cores["FORO"], "#333333");
    // The key is the regular text up to the bold "Prestadora", as one piece. Running text is
    // black, while the clause headings are dark grey.
    EXPECT_EQ(cores["Pelo presente instrumento particular de prestação de serviços, que entre si celebram, de um lado, como"],
              "#000000");
}

TEST_F(DocumentoContratoTest, TextFromTheDatabaseIsPrintedAsItIs) {
    DocumentoContrato d = vtest::contratoExemplo();
    // Mixes tags, a ready-made entity and a bare ampersand. Reading the text as markup would drop
    // the tags or turn "&amp;" into "&", and escaping it twice would show additional characters.
    d.qcontrato.nome = "ANA <b>&amp; CIA</b> & FILHOS";
    d.qcontrato.clausula1 = "Texto com <i>marcas</i> & \"aspas\" e 100% de <script>.";
    d.qclientecontrato[0].nome = "<u>PASSAGEIRO</u> & CIA";
    const std::string t = texto(gera(d));
    EXPECT_EQ(ocorrencias(t, "ANA <b>&amp; CIA</b> & FILHOS"), 2u) << t;  // the opening paragraph and the signature
    EXPECT_NE(t.find("Texto com <i>marcas</i> & \"aspas\" e 100% de <script>."), std::string::npos) << t;
    EXPECT_NE(t.find("<u>PASSAGEIRO</u> & CIA"), std::string::npos) << t;
}

TEST_F(DocumentoContratoTest, EmptyPackageParagraphsLeaveEmptyLines) {
    // Prints the contract and returns the gap in millimetres from the bottom of the first line to
    // the top of the second. A missing line or a page break between them gives -1, which lies
    // outside the tolerance of each comparison below.
    const auto entreLinhas = [&](const DocumentoContrato& d, const std::string& antes, const std::string& depois) {
        const auto linhas = vtest::pdfLines(gera(d, "vazios.pdf"));
        const TextLine* a = contendo(linhas, antes);
        const TextLine* b = contendo(linhas, depois);
        EXPECT_TRUE(a && b) << antes << " / " << depois;
        return a && b && a->page == b->page ? b->yMin - a->yMax : -1;
    };
    DocumentoContrato cheio = vtest::contratoExemplo();
    DocumentoContrato vazio = cheio;
    vazio.qcontrato.clausula1 = vazio.qcontrato.clausula2 = vazio.qcontrato.clausula3 = vazio.qcontrato.clausula4 = "";
    // Height of one 12-point line with a line factor of 1.107: 13.284 points, or about 4.69 mm.
    const double linhaTimes12 = 12 * 1.107 * 25.4 / 72;
    // Clause 1's own paragraph sits between the object and Cláusula Segunda: empty, a blank line.
    EXPECT_NEAR(entreLinhas(cheio, "Parágrafo do pacote número um.", "Cláusula Segunda"), 0, 0.6);
    EXPECT_NEAR(entreLinhas(vazio, "hospedagem e café da manhã.", "Cláusula Segunda"), linhaTimes12, 0.6);
    EXPECT_NEAR(entreLinhas(vazio, "(RESPONSÁVEL DO ALUNO).", "Cláusula Terceira"), linhaTimes12, 0.6);
    // The text searched for stands one line before the end of its paragraph, so the gap holds that
    // last line and the blank one, about 9.37 mm. The tolerance is doubled along with it.
    EXPECT_NEAR(entreLinhas(vazio, "programada para acontecer", "Cláusula Quarta"), linhaTimes12 + linhaTimes12, 1.2);
    // entreLinhas writes the same file on each call; the last call printed `vazio`, so that is the
    // document read here.
    const std::string t = texto(pasta / "vazios.pdf");
    EXPECT_EQ(ocorrencias(t, "Parágrafo do pacote"), 0u);
}

TEST_F(DocumentoContratoTest, NoSeatsNoPassengersStillPrintsEveryBlock) {
    DocumentoContrato d = vtest::contratoExemplo();
    d.qpoltronacontrato.clear();
    d.qclientecontrato.clear();
    const auto pdf = gera(d);
    const std::string t = texto(pdf);
    // With both lists empty, the column headings still stand between the opening paragraph and the
    // clauses, with nothing in between.
    EXPECT_NE(t.find(kAbertura + " Nome Documento CPF Nascimento Camiseta Ajustam entre si"), std::string::npos) << t;
    EXPECT_NE(t.find(kClausulas), std::string::npos);
    const auto linhas = vtest::pdfLines(pdf);
    const TextLine* abertura = linha(linhas, "Pelo presente instrumento");
    ASSERT_TRUE(abertura);
    // The title ends at 36 mm. Without seats the paragraph must start within 2 mm of that, so an
    // empty seat list takes up no height.
    EXPECT_LT(abertura->yMin, 5 + 31 + 2);
}

TEST_F(DocumentoContratoTest, MissingDataPrintsNothingAndNeverStopsTheDocument) {
    DocumentoContrato d;  // a contract with no row at all
    // The printing day is set here, while the contract's own date stays unset and leaves the gaps
    // in the place-and-date line.
    d.hoje = *db::Date::make(2024, 1, 2);
    d.contrato = "0";
    // A missing amount prints as "0,00" with empty brackets, since zero has no words.
    d.valorpago = reports::textoValorPago(std::nullopt);
    const auto pdf = gera(d);
    const std::string t = texto(pdf);
    EXPECT_NE(t.find("Contrato: 0"), std::string::npos);
    // The fixed words and punctuation remain around the empty fields; squeezing has already joined
    // the spaces that the missing values leave.
    EXPECT_NE(t.find("sexo: (), data de nascimento: , portador(a) da Carteira de Identidade RG nº SSP-,"),
              std::string::npos) << t;
    EXPECT_NE(t.find("plano de pagamento: R$ 0,00 (). ."), std::string::npos) << t;
    // City and state come from the agency and so still print; the day, month and year belong to
    // the contract and are empty.
    EXPECT_NE(t.find("São Paulo - SP, de de ."), std::string::npos) << t;
    // The fixed clauses alone still need the second page.
    EXPECT_EQ(vtest::pdfInfo(pdf).at("Pages"), "2");
}

// Forty passengers, 56 seats and long package texts: the opening paragraph splits between the
// first pages, rows and clauses continue on new pages, and every piece comes out once, in order,
// inside the printable area.
TEST_F(DocumentoContratoTest, LongContractContinuesOnNewPagesWithoutLosingOrDoublingText) {
    DocumentoContrato d = vtest::contratoExemplo();
    d.qpoltronacontrato.clear();
    // 56 seats of 4 mm take 224 mm. Below the title, which ends at 36 mm, they reach 260 mm and
    // leave 27 mm above the lower limit of 287, too little for the whole opening paragraph.
    for (int p = 1; p <= 56; ++p) d.qpoltronacontrato.push_back(std::to_string(p));
    d.qclientecontrato.clear();
    for (int i = 1; i <= 40; ++i) {
        char nome[64];
        std::snprintf(nome, sizeof nome, "PASSAGEIRO NUMERO %02d", i);
        d.qclientecontrato.push_back({nome, "RG-" + std::to_string(i), "CPF-" + std::to_string(i), "01/01/2000", "G"});
    }
    // A longer address lengthens the opening paragraph, which has to split between the pages.
    d.qcontrato.endereco = vtest::textoLongo("end", 250);
    // Each field gets its own word stem, so a piece of one text can't be mistaken for a piece of
    // another when the occurrences are counted.
    d.qcontrato.descricao = vtest::textoLongo("desc", 1500);
    d.qcontrato.detalhes = vtest::textoLongo("det", 500);
    d.qcontrato.clausula1 = vtest::textoLongo("um", 2000);
    d.qcontrato.clausula2 = vtest::textoLongo("dois", 2000);
    d.qcontrato.clausula3 = vtest::textoLongo("tres", 2000);
    d.qcontrato.clausula4 = vtest::textoLongo("quatro", 2000);
    const auto pdf = gera(d);
    const auto linhas = vtest::pdfLines(pdf);
    const std::string t = texto(pdf);

    const int paginas = std::stoi(vtest::pdfInfo(pdf).at("Pages"));
    // A lower bound is enough here; the exact count depends on how the long texts wrap.
    EXPECT_GE(paginas, 4);
    const TextLine* abertura = linha(linhas, "Pelo presente instrumento");
    const TextLine* passageiros = linha(linhas, "Passageiros:");
    ASSERT_TRUE(abertura && passageiros);
    EXPECT_EQ(abertura->page, 1);
    EXPECT_EQ(passageiros->page, 2) << "the opening paragraph goes on on the second page";

    // Every long text whole, once, in its order.
    for (const auto& [campo, texto] : {std::pair{"endereco", d.qcontrato.endereco}, {"descricao", d.qcontrato.descricao},
                                       {"detalhes", d.qcontrato.detalhes}, {"clausula1", d.qcontrato.clausula1},
                                       {"clausula2", d.qcontrato.clausula2}, {"clausula3", d.qcontrato.clausula3},
                                       {"clausula4", d.qcontrato.clausula4}})
        EXPECT_EQ(ocorrencias(t, texto), 1u) << campo;
    // A position that moves forward through the text: seats first, then passengers. Searching from
    // it proves the order as well as the presence.
    std::size_t antes = 0;
    for (int p = 1; p <= 56; ++p) {
        // The spaces keep seat 1 from being found inside 10 or 51.
        const std::string numero = " " + std::to_string(p) + " ";
        const auto at = t.find(numero, antes);
        ASSERT_NE(at, std::string::npos) << "seat " << p;
        // Moves past the leading space alone. In " 1 2 " the space after 1 is also the one before
        // 2, so skipping the whole match would miss seat 2.
        antes = at + 1;
    }
    for (int i = 1; i <= 40; ++i) {
        char nome[64];
        // The row as it reads from left to right: finding it in one piece proves that no cell was
        // lost, moved to another row or split off by a page break.
        std::snprintf(nome, sizeof nome, "PASSAGEIRO NUMERO %02d RG-%d CPF-%d 01/01/2000 G", i, i, i);
        EXPECT_EQ(ocorrencias(t, nome), 1u) << nome;
        // The search starts at the last seat or the previous passenger, so a row printed out of
        // order is not found.
        const auto at = t.find(nome, antes);
        ASSERT_NE(at, std::string::npos) << nome;
        antes = at;
    }
    EXPECT_LT(antes, t.find("Ajustam entre si"));
    // The fixed clauses whole between the long ones.
    for (const char* trecho : {"Cláusula Quinta – OBRIGAÇÕES DO(A) CONTRATANTE.", "Cláusula Nona – FORO.",
                               "São Paulo - SP, 5 de Março de 2020.", "Testemunhas:"})
        EXPECT_EQ(ocorrencias(t, trecho), 1u) << trecho;

    // The headings never end a page without the first passenger; the signatures stay together.
    const TextLine* cabecalho = linha(linhas, "Nome");
    const TextLine* primeiro = linha(linhas, "PASSAGEIRO NUMERO 01");
    ASSERT_TRUE(cabecalho && primeiro);
    // A heading row left alone at the foot of a page would have a lower page number than the first
    // passenger.
    EXPECT_EQ(cabecalho->page, primeiro->page);
    const TextLine* assinatura = contendo(linhas, "Vialuna Viagens e Turismo Ltda");
    const TextLine* segunda = linha(linhas, "Segunda Testemunha");
    ASSERT_TRUE(assinatura && segunda);
    // The agency's signature and the second witness are near the two ends of the signature block;
    // both on the last page means that no page break divides them.
    EXPECT_EQ(assinatura->page, paginas);
    EXPECT_EQ(segunda->page, paginas);
    semSobreposicao(linhas);
}

TEST_F(DocumentoContratoTest, ALogoMissingOrLargerThanItsBox) {
    // No logo: the title prints without it.
    logo = nullptr;
    // Prints contrato.pdf without a logo; the image listing below reads this same file.
    EXPECT_NE(texto(gera(vtest::contratoExemplo())).find("INSTRUMENTO PARTICULAR DE PRESTAÇÃO DE SERVIÇOS"),
              std::string::npos);
    EXPECT_FALSE(reports::pdf::Picture::load(pasta / "nao-existe.jpg"));
    {
        // The bytes FF D8 open a real JPEG, so load has to look further than the first two to
        // refuse this file. The stream is a temporary and closes at the end of the statement,
        // before load reads the file.
        std::ofstream(pasta / "falso.jpg") << "\xFF\xD8 isto não é um JPEG";
    }
    EXPECT_FALSE(reports::pdf::Picture::load(pasta / "falso.jpg"));
    const auto imagens = [&](const std::filesystem::path& pdf) {
        // pdfimages prints two heading lines before its list; tail starts at the third, so a
        // document without images gives an empty text.
        return vtest::runCommand("pdfimages -list '" + pdf.string() + "' | tail -n +3").out;
    };
    // This must run before the next gera, which writes contrato.pdf again, this time with the
    // logo.
    EXPECT_EQ(imagens(pasta / "contrato.pdf"), "");

    // The build's logo is larger than its 52 x 31 mm box: it is shrunk to fit, and the JPEG goes
    // into the file as it is.
    logo = reports::pdf::Picture::load(VIALUNA_TEST_FILES_DIR "/logo.jpg");
    ASSERT_TRUE(logo);
    // At 96 pixels per inch, 52 mm is about 196.5 pixels. A logo of 196 pixels or fewer would fit
    // by width, and shrinking would not be tested.
    EXPECT_GT(logo->widthPx() * 25.4 / 96, 52);
    const auto lista = imagens(gera(vtest::contratoExemplo()));
    EXPECT_NE(lista.find(" jpeg "), std::string::npos) << lista;
    // Both searches must stop at the same place, so the first image listed has the logo's own
    // pixel size. The shrinking is thus a matter of the drawn size, and the pixels are not
    // resampled.
    EXPECT_EQ(vtest::squeezed(lista).find("image " + std::to_string(logo->widthPx()) + " " + std::to_string(logo->heightPx())),
              vtest::squeezed(lista).find("image ")) << lista;
}

TEST_F(DocumentoContratoTest, AFileThatCannotBeWrittenIsAnError) {
    // The folder "falta" is not created, so the file can't be opened; the failure must reach the
    // caller as an exception.
    EXPECT_THROW(reports::gerarContrato(vtest::contratoExemplo(), agencia, logo, pasta / "falta" / "contrato.pdf", kInfo),
                 std::runtime_error);
}

}  // namespace
