// Payment options in the edit panel: the add messages in their order, options held until the
// package is saved, those of a new package landing with the code its insert gave it, an option
// added then deleted never written, special ones in red, the group disabled for an inactive
// package, and a save the database refuses writing nothing at all.
#include "tests/screens/pacote_screen.h"

#include "session/main_module.h"

using vtest::PacoteScreen;
using Names = std::vector<std::string>;

namespace {

TEST_F(PacoteScreen, AddMessagesInTheirOrderAddNothing) {
    struct Case {
        const char *opcao, *descricao, *valor, *message;
    };
    const std::vector<Case> cases = {
        {"", "", "", "Você precisa definir um número para opção para poder continuar!"},
        {"0", "A VISTA", "100", "Você precisa definir um número para opção para poder continuar!"},
        {"1", "", "", "Você precisa definir uma descrição para opção para poder continuar!"},
        {"1", "  ", "100", "Você precisa definir uma descrição para opção para poder continuar!"},
        {"1", "A VISTA", "", "Você precisa definir um valor para poder continuar!"},
        {"1", "A VISTA", "0,00", "Você precisa definir um valor para poder continuar!"},
    };
    addPacote({.nome = "RECIFE"});
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opcao) + "/" + c.descricao + "/" + c.valor);
        d->clearMessages();
        addOption(*d, c.opcao, c.descricao, c.valor);
        EXPECT_EQ(d->messageTexts(), (Names{c.message}));
        EXPECT_TRUE(d->rows("UniDBGrid1").empty());
    }
    // Negative numbers and amounts pass; two options may share a number; the boxes empty
    // themselves, "Especial" keeps its state, the focus goes back to "Opção".
    d->clearMessages();
    addOption(*d, "-1", "DESCONTO", "-10,5", true);
    addOption(*d, "-1", "OUTRO", "1.234,50", true);
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(options(*d), (Names{"-1|DESCONTO|-10,50", "-1|OUTRO|1.234,50"}));
    EXPECT_EQ(d->text("UniNumberEdit2"), "");
    EXPECT_EQ(d->text("UniEdit1"), "");
    EXPECT_EQ(d->text("UniNumberEdit1"), "");
    EXPECT_TRUE(d->checked("UniCheckBox1"));
    EXPECT_EQ(d->focused(), "UniNumberEdit2");
    // Nothing reaches the database before Gravar.
    EXPECT_EQ(scalar("select count(*) from forma_pacote"), "0");
    d->click("UniButton3");
    EXPECT_EQ(scalar("select group_concat(concat_ws('|', opcao, descricao, valor, especial) order by codigo) from forma_pacote"),
              "-1|DESCONTO|-10.50|S,-1|OUTRO|1234.50|S");
}

TEST_F(PacoteScreen, TheOptionNumberBoxEmptiesWhenItGetsTheFocus) {
    addPacote({.nome = "RECIFE"});
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    d->type("UniNumberEdit2", "5");
    d->enter("UniNumberEdit2");
    EXPECT_EQ(d->text("UniNumberEdit2"), "");
}

TEST_F(PacoteScreen, OptionsAddedBeforeTheFirstSaveLandWithTheNewCode) {
    // Options without a package (code 0) left by an older installation stay as they are.
    addOpcao(0, 9, "ÓRFÃ", "1.00");
    const int outro = addPacote({.nome = "OUTRO"});
    addOpcao(outro, 1, "DO OUTRO", "5.00");
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton5");
    EXPECT_TRUE(d->rows("UniDBGrid1").empty());
    d->type("UniDBEdit1", "NATAL");
    d->type("UniDBNumberEdit2", "46");
    d->type("UniDBNumberEdit3", "20");
    addOption(*d, "1", "À VISTA", "1.234,50");
    addOption(*d, "2", "3X SEM JUROS", "1.300", true);
    addOption(*d, "3", "10X", "1.500,99");
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    const std::string codigo = scalar("select codigo from pacote where pacote = 'NATAL'");
    EXPECT_EQ(scalar("select group_concat(concat_ws('|', pacote, opcao, descricao, valor, especial) order by opcao) "
                     "from forma_pacote where opcao between 1 and 3 and pacote <> " + std::to_string(outro)),
              codigo + "|1|À VISTA|1234.50|N," + codigo + "|2|3X SEM JUROS|1300.00|S," + codigo + "|3|10X|1500.99|N");
    EXPECT_EQ(scalar("select concat(pacote, '|', descricao) from forma_pacote where opcao = 9"), "0|ÓRFÃ");
    EXPECT_EQ(scalar("select concat(pacote, '|', descricao) from forma_pacote where pacote = " + std::to_string(outro)),
              std::to_string(outro) + "|DO OUTRO");

    // Alterar shows them again, as stored, the special one in red.
    d->selectRow("gridPacote", rowOf(*d, "NATAL"));
    d->click("UniButton6");
    EXPECT_EQ(options(*d), (Names{"1|À VISTA|1.234,50", "2|3X SEM JUROS|1.300,00", "3|10X|1.500,99"}));
    EXPECT_EQ(d->fontColor("UniDBGrid1", 1, "descricao"), "#FF0000");
    EXPECT_EQ(d->fontColor("UniDBGrid1", 1, "valor"), "#FF0000");
    EXPECT_EQ(d->fontColor("UniDBGrid1", 0, "descricao"), "");
}

TEST_F(PacoteScreen, AnOptionAddedThenDeletedIsNeverWrittenAndDeletingAStoredOneWaitsForGravar) {
    const int a = addPacote({.nome = "MACEIO"});
    addOpcao(a, 1, "A VISTA", "900.00");
    addOpcao(a, 2, "2X", "950.00");
    auto d = session();
    openFromMenu(*d);
    d->click("UniButton6");
    ASSERT_EQ(options(*d), (Names{"1|A VISTA|900,00", "2|2X|950,00"}));
    addOption(*d, "3", "NUNCA GRAVADA", "1");
    d->selectRow("UniDBGrid1", 2);
    d->click("UniButton8");
    d->selectRow("UniDBGrid1", 0);
    d->click("UniButton8");  // A VISTA
    EXPECT_EQ(options(*d), (Names{"2|2X|950,00"}));
    EXPECT_EQ(scalar("select count(*) from forma_pacote"), "2");
    d->click("UniButton3");
    EXPECT_EQ(scalar("select group_concat(descricao order by codigo) from forma_pacote"), "2X");

    // Excluír with an empty list does nothing.
    d->click("UniButton6");
    d->click("UniButton8");
    EXPECT_TRUE(d->rows("UniDBGrid1").empty());
    d->click("UniButton8");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    d->click("UniButton4");
    EXPECT_EQ(scalar("select group_concat(descricao order by codigo) from forma_pacote"), "2X");
}

TEST_F(PacoteScreen, CancelarWritesNoneOfTheAdditionsOrDeletions) {
    const int a = addPacote({.nome = "FORTALEZA"});
    addOpcao(a, 1, "A VISTA", "900.00");
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);
    // A new package with options, cancelled.
    d->click("UniButton5");
    d->type("UniDBEdit1", "JERICOACOARA");
    addOption(*d, "1", "NOVA", "10");
    d->click("UniButton4");
    EXPECT_EQ(names(*d), (Names{"FORTALEZA"}));
    // An edited package: one added, one deleted, cancelled.
    d->click("UniButton6");
    addOption(*d, "2", "OUTRA", "20");
    d->selectRow("UniDBGrid1", 0);
    d->click("UniButton8");
    d->click("UniButton4");
    EXPECT_EQ(tables(), before);
    // And the next Alterar starts from what is stored.
    d->click("UniButton6");
    EXPECT_EQ(options(*d), (Names{"1|A VISTA|900,00"}));
    d->click("UniButton3");
    EXPECT_EQ(tables(), before);
}

TEST_F(PacoteScreen, TheOptionsOfAnInactivePackageCannotChange) {
    const int a = addPacote({.nome = "INATIVO", .ativo = "N"});
    addOpcao(a, 1, "A VISTA", "900.00", "S");
    addPacote({.nome = "ATIVO"});
    auto d = session();
    openFromMenu(*d);
    search(*d, "", false);
    d->selectRow("gridPacote", rowOf(*d, "INATIVO"));
    d->click("UniButton6");
    EXPECT_FALSE(d->enabled("UniButton2"));
    EXPECT_FALSE(d->enabled("UniButton8"));
    EXPECT_FALSE(d->enabled("UniNumberEdit2"));
    // A crafted click is dropped.
    d->click("UniButton8");
    EXPECT_EQ(options(*d), (Names{"1|A VISTA|900,00"}));
    EXPECT_EQ(d->fontColor("UniDBGrid1", 0, "opcao"), "#FF0000");
    d->click("UniButton4");
    d->selectRow("gridPacote", rowOf(*d, "ATIVO"));
    d->click("UniButton6");
    EXPECT_TRUE(d->enabled("UniButton2"));
}

TEST_F(PacoteScreen, ARefusedWriteRollsEverythingBackAndKeepsEverythingTyped) {
    const int a = addPacote({.nome = "JOAO PESSOA"});
    addOpcao(a, 1, "A VISTA", "900.00");
    addOpcao(a, 2, "2X", "950.00");
    conn_->execute("create trigger recusa_forma_pacote before insert on forma_pacote for each row "
                   "if new.descricao = 'RECUSADA' then signal sqlstate '45000' set message_text = "
                   "'Opção recusada pelo banco'; end if");
    const std::string before = tables();
    auto d = session();
    openFromMenu(*d);

    // An edited package: its update, a deletion and two insertions go, or none.
    d->click("UniButton6");
    d->type("UniDBEdit1", "JOÃO PESSOA");
    d->selectRow("UniDBGrid1", 0);
    d->click("UniButton8");
    addOption(*d, "3", "BOA", "10");
    addOption(*d, "4", "RECUSADA", "20");
    d->click("UniButton3");
    ASSERT_EQ(d->messages().size(), 1u);
    EXPECT_NE(d->lastMessage().find("Opção recusada pelo banco"), std::string::npos) << d->lastMessage();
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(page(*d), 1);
    EXPECT_EQ(d->text("UniDBEdit1"), "JOÃO PESSOA");
    EXPECT_EQ(options(*d), (Names{"2|2X|950,00", "3|BOA|10,00", "4|RECUSADA|20,00"}));

    // Mended, the same save goes through whole.
    d->clearMessages();
    d->selectRow("UniDBGrid1", 2);
    d->click("UniButton8");
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_EQ(page(*d), 0);
    EXPECT_EQ(scalar("select pacote from pacote"), "JOÃO PESSOA");
    EXPECT_EQ(scalar("select group_concat(concat(pacote, ':', descricao) order by codigo) from forma_pacote"),
              std::to_string(a) + ":2X," + std::to_string(a) + ":BOA");

    // A new package: refused, nothing at all; then saved with its options under its own code.
    d->click("UniButton5");
    d->type("UniDBEdit1", "CABEDELO");
    d->type("UniDBNumberEdit2", "10");
    d->type("UniDBNumberEdit3", "5");
    addOption(*d, "1", "PRIMEIRA", "1");
    addOption(*d, "2", "RECUSADA", "2");
    const std::string saved = tables();
    d->click("UniButton3");
    ASSERT_EQ(d->messages().size(), 1u);
    EXPECT_EQ(tables(), saved);
    EXPECT_EQ(page(*d), 1);
    EXPECT_EQ(d->text("UniDBEdit1"), "CABEDELO");
    EXPECT_EQ(d->text("UniDBNumberEdit1"), "");
    EXPECT_TRUE(d->checked("UniDBCheckBox1"));
    EXPECT_TRUE(d->get<bool>([] { return session::UniMainModule().qpacote.state() == db::DatasetState::Insert; }));
    d->clearMessages();
    d->selectRow("UniDBGrid1", 1);
    d->click("UniButton8");
    d->click("UniButton3");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    const std::string codigo = scalar("select codigo from pacote where pacote = 'CABEDELO'");
    EXPECT_EQ(scalar("select concat(pacote, ':', descricao) from forma_pacote where descricao = 'PRIMEIRA'"),
              codigo + ":PRIMEIRA");
    EXPECT_EQ(scalar("select count(*) from pacote"), "2");
}

}  // namespace
