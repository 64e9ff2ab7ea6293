// "Dados da agência": what each field accepts, the row kept with its history, the supervisors'
// warning while the installation's placeholders stand, and the printed contract reading the row.
#include <gtest/gtest.h>

#include <filesystem>

#include "reports/relatorio_form.h"
#include "server/user_error.h"
#include "session/agencia.h"
#include "session/main_module.h"
#include "session/password.h"
#include "tests/reports/pdf_reader.h"
#include "tests/screens/shell_screens.h"

namespace {

namespace ag = session::agencia;
using ui::testing::Driver;

// Checks the agency's data at two levels. The first test calls confere directly on a table of
// single-field changes to one acceptable record. The screen tests drive the real forms against a
// database through AgenciaScreen, which adds one supervisor, one ordinary user and one contract to
// print. The supervisor's test is a single sequence in one session, where each step relies on what
// the step before left in the form or the table.
ag::Dados valida() {
    ag::Dados d = ag::doAmbiente(config::current());
    d.valores["razao_social"] = "TURISMO BOA VIAGEM LTDA";
    d.valores["cnpj"] = "11.222.333/0001-81";
    d.valores["representante"] = "ANA PEREIRA";
    return d;
}

TEST(AgencyData, EachFieldIsCheckedForItsFormAndThePixKeyKeptAsTheCodeCarriesIt) {
    struct Caso {
        // Key of the one entry of valores that the case replaces; everything else stays as
        // valida() built it.
        const char* campo;
        const char* valor;
        // An empty string leaves pix_tipo untouched. The "Escolha o tipo" case therefore needs a
        // base record that has no PIX type.
        const char* tipoPix;
        const char* guardado;  // nullptr: refused with `mensagem`
        // A fragment looked up inside the refusal, not the whole text; accepted cases leave it
        // empty and never read it.
        const char* mensagem;
    };
    // Some values sit right at a rule's edge. The all-zero CNPJ and the CPF of repeated ones both
    // satisfy the check-digit arithmetic, so they need a refusal of their own. "AGÊNCIA BOA VIAGEM
    // TURISMO" has 26 characters, one over the limit. Punctuation is dropped only from PIX keys: a
    // CPF key becomes 39053344705, while the WhatsApp number stays as typed.
    const Caso casos[] = {
        {"cnpj", "11222333000181", "", "11222333000181", ""},
        {"cnpj", "11.222.333/0001-82", "", nullptr, "O CNPJ da agência não confere"},
        {"cnpj", "00.000.000/0000-00", "", nullptr, "O CNPJ da agência não confere"},
        {"uf", "rj", "", "RJ", ""},
        {"uf", "XX", "", nullptr, "Informe a UF da agência"},
        {"representante_cpf", "390.533.447-06", "", nullptr, "O CPF do representante não confere"},
        {"pix_chave", "390.533.447-05", "CPF", "39053344705", ""},
        {"pix_chave", "111.111.111-11", "CPF", nullptr, "não é um CPF válido"},
        {"pix_chave", "11.222.333/0001-81", "CNPJ", "11222333000181", ""},
        {"pix_chave", "Financeiro@BoaViagem.com.br", "E-mail", "financeiro@boaviagem.com.br", ""},
        {"pix_chave", "financeiro@boaviagem", "E-mail", nullptr, "não é um endereço de e-mail válido"},
        {"pix_chave", "(11) 98765-4321", "Telefone", "+5511987654321", ""},
        {"pix_chave", "+55 19 3232-1000", "Telefone", "+551932321000", ""},
        {"pix_chave", "98765-4321", "Telefone", nullptr, "deve ter o DDD e o número"},
        {"pix_chave", "123E4567-E89B-12D3-A456-426614174000", "Aleatória", "123e4567-e89b-12d3-a456-426614174000", ""},
        {"pix_chave", "123e4567e89b12d3a456426614174000", "Aleatória", nullptr, "cinco grupos"},
        {"pix_chave", "", "CPF", nullptr, "Informe a chave PIX do tipo escolhido"},
        {"pix_chave", "39053344705", "", nullptr, "Escolha o tipo da chave PIX"},
        {"whatsapp", "(11) 98765-4321", "", "(11) 98765-4321", ""},
        {"whatsapp", "4321", "", nullptr, "WhatsApp da agência com o DDD"},
        {"email_remetente", "cobranca@boaviagem.com.br", "", "cobranca@boaviagem.com.br", ""},
        {"email_remetente", "cobranca boaviagem", "", nullptr, "e-mail remetente não é"},
        {"pix_nome", "AGÊNCIA BOA VIAGEM TURISMO", "", nullptr, "aceita no máximo 25 caracteres"},
    };
    for (const Caso& c : casos) {
        // A fresh record for each case, so a refusal can come only from the field under test and
        // no PIX type carries over to the next one.
        ag::Dados d = valida();
        d.valores[c.campo] = c.valor;
        if (*c.tipoPix) d.valores["pix_tipo"] = c.tipoPix;
        if (c.guardado) {
            EXPECT_EQ(ag::confere(d).valor(c.campo), c.guardado) << c.campo << " " << c.valor;
            continue;
        }
        try {
            ag::confere(d);
            // This records a failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "aceitou " << c.campo << " = " << c.valor;
        } catch (const server::UserError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mensagem), std::string::npos) << c.campo << " " << c.valor << ": "
                                                                                   << e.what();
        }
    }
    // The PIX codes' own refusals say where the key is set.
    try {
        ag::chavePix("CPF", "");
        ADD_FAILURE();
    } catch (const server::UserError& e) {
        EXPECT_NE(std::string(e.what()).find("Dados da agência, no menu principal"), std::string::npos) << e.what();
    }
}

class AgenciaScreen : public ::testing::Test {
protected:
    void SetUp() override {
        screens.addUser("CHEFE", session::hashPassword("1"), "S", "S");
        screens.addUser("VENDEDOR", session::hashPassword("2"), "S", "N");
        // The contract comes last because it refers to client 1 and package 1. Its date,
        // 2024-03-05, is the one the printed text must later spell out as 5 de Março de 2024.
        for (const char* sql : {
                 "insert into cliente (codigo, nome, cidade, uf) values (1, 'MARIA DA SILVA', 'Campinas', 'SP')",
                 "insert into pacote (codigo, data, pacote, descricao, vagas, ativo, minimo_pessoas, juros, correcao) "
                 "values (1, '2024-01-15', 'SERRA GAÚCHA', 'Serra', 46, 'S', 30, 1, 2)",
                 "insert into contrato (codigo, pacote, cliente, data, valor, status, usuario) values "
                 "(1, 1, 1, '2024-03-05', 1500, 'A', 1)",
             })
            screens.conn.execute(sql);
    }
    std::unique_ptr<Driver> signedIn(bool supervisor) {
        auto d = screens.open();
        vtest::signIn(*d, supervisor ? "CHEFE" : "VENDEDOR", supervisor ? "1" : "2");
        return d;
    }
    // Prints contract 1 inside the driver's session, then finds the PDF through the frame's url:
    // the first seven characters are cut off and the rest is taken as a path under the cache
    // folder. The text is read before UniButton10 is clicked.
    std::string contratoImpresso(Driver& d) {
        d.run([] { (void)reports::mostrarContrato(1); });
        const std::string url = d.prop("frame", "url").get<std::string>();
        const std::string t = vtest::squeezed(vtest::pdfText(d.cacheFolder() / url.substr(7)));
        d.click("UniButton10");
        return t;
    }

    // GoogleTest builds a new fixture object for each test. The drivers are locals of the test
    // bodies, so they are destroyed before this member.
    vtest::ShellScreens screens{"agencia"};
};

TEST_F(AgenciaScreen, ASupervisorFillsTheAgencysDataAndTheContractPrintsThem) {
    auto d = signedIn(true);
    // The installation's placeholders: supervisors are told on the menu; the contract says so too.
    ASSERT_TRUE(d->visible("lbagencia"));
    EXPECT_EQ(d->caption("lbagencia"),
              "Atenção! Os dados da agência ainda têm valores de exemplo (razão social, CNPJ e representante): os "
              "contratos saem com eles. Um supervisor os corrige em Dados da agência, no menu principal.");
    // No agency row exists yet, as the count of 0 further down confirms, so this contract prints
    // the installation's own values.
    const std::string antes = contratoImpresso(*d);
    EXPECT_NE(antes.find("VIALUNA VIAGENS E TURISMO LTDA"), std::string::npos) << antes;

    d->click("agencia");
    ASSERT_EQ(d->topForm(), "TFormAgencia");
    EXPECT_EQ(d->text(d->byLabel("CNPJ").name), "00.000.000/0001-00");
    // A wrong CNPJ is refused and nothing is written.
    d->type(d->byLabel("Razão social").name, "TURISMO BOA VIAGEM LTDA");
    d->type(d->byLabel("CNPJ").name, "11.222.333/0001-80");
    d->click("salvar");
    EXPECT_NE(d->lastMessage().find("O CNPJ da agência não confere"), std::string::npos) << d->lastMessage();
    EXPECT_EQ(screens.scalar("select count(*) from agencia"), "0");

    // Only the CNPJ is typed again: the company name entered before the refusal must still be in
    // the form, since the saved row is expected to hold it.
    d->type(d->byLabel("CNPJ").name, "11.222.333/0001-81");
    d->type(d->byLabel("Representante").name, "ANA PEREIRA");
    d->type(d->byLabel("Cidade").name, "Campinas");
    d->selectItem("pix_tipo", 3);  // Telefone
    d->type(d->byLabel("Chave PIX").name, "(19) 99876-5432");
    d->click("salvar");
    EXPECT_EQ(d->lastMessage(), "Dados da agência gravados.");
    // concat_ws skips nulls, so a column left null would shorten the text and fail the comparison.
    // The CNPJ keeps its punctuation here, while the phone key is stored as +55 followed by its
    // digits.
    EXPECT_EQ(screens.scalar("select concat_ws('|', razao_social, cnpj, representante, cidade, pix_tipo, pix_chave) "
                             "from agencia where codigo = 1"),
              "TURISMO BOA VIAGEM LTDA|11.222.333/0001-81|ANA PEREIRA|Campinas|Telefone|+5519998765432");
    // The form must show the key as stored, not as typed.
    EXPECT_EQ(d->text(d->byLabel("Chave PIX").name), "+5519998765432");
    EXPECT_EQ(screens.scalar("select concat_ws('|', acao, login, json_value(alteracoes, '$[0].campo')) from historico "
                             "where tabela = 'agencia'"),
              "criado|CHEFE|razao_social");

    // A logo that is no picture is refused; a PNG is kept with Salvar.
    d->click("enviarLogo");
    d->upload("UniFileUpload1", "logo.txt", "não sou imagem");
    EXPECT_EQ(d->lastMessage(), "Atenção! O logo deve ser uma imagem JPEG ou PNG.");
    // The length is given because the literal contains zero bytes, and without it the string would
    // end at the first one. The literal is split after \x9c so that the following c is not read as
    // part of the hex escape.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
                          "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae B`\x82",
                          70);
    d->click("enviarLogo");
    d->upload("UniFileUpload1", "logo.png", png);
    d->click("salvar");
    EXPECT_EQ(screens.scalar("select length(logo) from agencia"), "70");
    // Only the logo changed since the first save, so it must be the first field listed in this
    // entry.
    EXPECT_EQ(screens.scalar("select json_value(alteracoes, '$[0].campo') from historico where tabela = 'agencia' "
                             "and acao = 'alterado'"),
              "logo");

    d->key("TFormAgencia", 27);
    // Same session as before: the warning has to go away without a new sign-in.
    EXPECT_FALSE(d->visible("lbagencia"));
    const std::string depois = contratoImpresso(*d);
    for (const char* trecho : {"como Prestadora TURISMO BOA VIAGEM LTDA, pessoa jurídica",
                               "sob nº 11.222.333/0001-81, sediada", "neste ato representada por ANA PEREIRA,",
                               "foro da Comarca de Campinas – SP", "Campinas - SP, 5 de Março de 2024."})
        EXPECT_NE(depois.find(trecho), std::string::npos) << trecho << "\n" << depois;
}

TEST_F(AgenciaScreen, OtherUsersNeitherSeeTheWarningNorOpenTheScreen) {
    auto d = signedIn(false);
    EXPECT_FALSE(d->visible("lbagencia"));
    EXPECT_FALSE(d->enabled("agencia"));
    // The click is sent as a raw message because a disabled button alone proves nothing about the
    // server, which must ignore the request and leave the main form as the only one open.
    d->send(nlohmann::json{{"type", "click"}, {"id", d->control("agencia").id}});
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
}

}  // namespace
