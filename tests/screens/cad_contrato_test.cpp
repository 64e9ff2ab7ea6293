// The contract editor through the test driver, opened as the contracts screen opens it: its look,
// the CPF check, the passenger count of both modes, the value, the flags, closing with and
// without saving, a save the database refuses half-way, the client picker, and sellers saving
// new contracts at the same moment.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <thread>

#include "contracts/cad_contrato_form.h"
#include "contracts/contrato_form.h"
#include "registers/cliente_form.h"
#include "session/cpf.h"
#include "session/main_module.h"
#include "tests/screens/contrato_screen.h"

using ui::testing::Driver;
using vtest::ContratoScreen;
using Texts = std::vector<std::string>;

namespace {

// Fixture for the editor tests. The base class supplies the database connection, the driver
// screens and the helpers that add rows. The fixture adds one package with two payment options and
// two clients, plus the two ways into the editor: novo for a fresh hold and abre for a stored
// contract. Tests act through the Driver, then compare the screen with what the tables hold.
class Editor : public ContratoScreen {
protected:
    // The base SetUp has to run first, because the statements below already use conn_ and the add
    // helpers.
    void SetUp() override {
        ContratoScreen::SetUp();
        // The trigger is created by the test of the save refused half-way, which drops it in its
        // last line. If that test stops early the trigger stays in the database, and its next
        // create would fail, so it is removed before each test.
        conn_->execute("drop trigger if exists passageiro_recusa");
        pacote = addPacote("SERRA GAÚCHA", 40, 10, "S", "Serra");
        // The two prices make the arithmetic visible: 1500.00 gives round totals, while 333.33
        // gives 999.99 for three passengers, which shows that the total is price times count and
        // is not rounded up to 1000.
        avista = addForma(pacote, "À VISTA", "1500.00");
        parcelado = addForma(pacote, "10X", "333.33");
        ana = addCliente("ANA PAULA");
        bruno = addCliente("BRUNO ALVES");
    }

    // The contracts screen, the package filtered, `quantidade` seats held: the editor is open.
    std::unique_ptr<Driver> novo(int quantidade, bool supervisor = false) {
        auto d = screen(supervisor);
        filtrar(*d, pacote);
        // The hold is taken on the contracts screen, and taking it is what opens the editor. Tests
        // that call novo therefore start with one more row in reserva and one open hold.
        reservar(*d, std::to_string(quantidade));
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a helper returning
        // the driver cannot do.
        EXPECT_EQ(d->topForm(), "TForm_CadContrato");
        return d;
    }
    // The contracts screen listing the package; the editor opened on the row of `contrato`.
    std::unique_ptr<Driver> abre(int contrato, bool cancelados = false) {
        auto d = screen();
        filtrar(*d, pacote, cancelados);
        // The row to open is found by the contract's code in the grid's codigo column, so the
        // helper does not depend on how the list is sorted.
        const Texts codes = d->column("UniDBGrid1", "codigo");
        const auto at = std::find(codes.begin(), codes.end(), std::to_string(contrato));
        EXPECT_NE(at, codes.end());
        d->dblclickRow("UniDBGrid1", static_cast<int>(at - codes.begin()));
        EXPECT_EQ(d->topForm(), "TForm_CadContrato");
        return d;
    }
    // Fills the passenger boxes and clicks Incluir. It leaves the document type, the issuing body,
    // the boarding point, the authorisation and the guardian as they are, so a test may set those
    // beforehand. Whether the passenger was accepted is for the caller to check.
    static void passageiro(Driver& d, const std::string& nome, const std::string& cpf = "123.456.789-09",
                           const std::string& nascimento = "", const std::string& rg = "", const std::string& camiseta = "") {
        d.type("nomeclie", nome);
        d.type("rg", rg);
        d.type("cpf", cpf);
        // An omitted birth date leaves the box untouched. The other boxes are typed even when the
        // argument is empty, so the shirt size kept from the passenger before is cleared by a call
        // that gives none.
        if (!nascimento.empty()) d.type("nascimento", nascimento);
        d.type("tamanhocamiseta", camiseta);
        d.click("UniButton1");
    }
    // Entering, typing and leaving are all needed: the client's name is looked up when the box
    // loses the focus, and a 0 in it is emptied when it gets the focus.
    static void escolheCliente(Driver& d, int codigo) {
        d.enter("cliente");
        d.type("cliente", std::to_string(codigo));
        d.exit("cliente");
    }
    // All contracts as text, one line for each, oldest code first; an empty table gives an empty
    // string because group_concat yields NULL there and ifnull replaces it.
    std::string contratos() {
        // The date is reduced to 1 for today or 0 for another day, so expected texts need no
        // calendar date. concat_ws leaves out NULL arguments, so a NULL column would shorten the
        // line instead of showing as an empty place.
        return scalar("select ifnull(group_concat(concat_ws('|', pacote, cliente, data = current_date, valor, status, "
                      "forma, usuario, tamanho_camiseta, pago, documentacao_ok, observacao) order by codigo separator "
                      "'\\n'), '') from contrato");
    }
    // The passengers of one contract in the order of their codes, which is the order they were
    // inserted. A passenger taken off and added again therefore moves to the end.
    std::string passageiros(int contrato) {
        // The birth date gets the word NULL when there is none; without ifnull, concat_ws would
        // drop the field and the shirt size would slide into its place.
        return scalar("select ifnull(group_concat(concat_ws('|', nome, rg, cpf, ifnull(nascimento, 'NULL'), camiseta) "
                      "order by codigo separator '\\n'), '') from cliente_contrato where contrato = " +
                      std::to_string(contrato));
    }

    // Codes of the rows SetUp adds, read by the tests to select and to compare. pacote has 40
    // seats and a minimum of 10; avista and parcelado are its payment options; ana and bruno are
    // clients.
    int pacote = 0, avista = 0, parcelado = 0, ana = 0, bruno = 0;
};

// Calls the check directly, with no screen or database. Worked through for 123.456.789: the digits
// weighted 10 down to 2 sum to 210, remainder 1 by 11, so the first check digit is 0; with that 0
// added and weights 11 down to 2 the sum is 255, remainder 2, so the second is 11 - 2 = 9. Hence
// 09 passes, while 10 and 00 do not.
TEST(CpfCheck, DigitsSeparatorsAndLengths) {
    struct Case {
        const char* cpf;
        bool valid;
    };
    // Two shapes pass: eleven bare digits, or fourteen characters with dots and dash in their
    // usual places. The text of the case is added to a failure so that the row can be found.
    for (const Case& c : std::vector<Case>{
             {"123.456.789-09", true},
             {"12345678909", true},
             {"529.982.247-25", true},
             {"52998224725", true},
             {"123.456.789-10", false},   // wrong check digits
             {"123.456.789-00", false},   // first right, second wrong
             {"12345678910", false},
             {"123-456-789.09", false},   // 14 characters, other separators
             {"123.456.789/09", false},
             {"123 456 789 09", false},
             {"123.456.789-0", false},    // 13 characters
             {"1234567890", false},
             {"123456789091", false},
             {"", false},
             {"___.___.___-__", false},
             {"1234567890a", false},
             {"123.456.78a-09", false},
             {"000.000.000-00", true},    // repeated digits pass: travellers without a CPF
             {"111.111.111-11", true},
             {"99999999999", true},
         })
        EXPECT_EQ(session::cpfValido(c.cpf), c.valid) << c.cpf;
}

// Pins the look of the editor for a new contract: sizes, captions, labels, lengths and the
// starting state of the boxes. Labels are tied to control names here, and the other tests use
// those names.
TEST_F(Editor, LayoutOfANewContract) {
    // Three sold and two held by others, so that the counters below have a different number for
    // sales and for holds.
    addContrato(pacote, ana, "A", 3);
    addReserva(pacote, 2);
    auto d = novo(2);
    const auto& form = d->control("TForm_CadContrato");
    // The fallback passed to value is never the expected one (0, true for border, false for
    // keyPreview), so a property that is absent fails the check just as a wrong one does.
    EXPECT_EQ(form.props.value("width", 0), 777);
    EXPECT_EQ(form.props.value("height", 0), 600);
    EXPECT_EQ(form.props.value("border", true), false);
    EXPECT_EQ(form.props.value("keyPreview", false), true);
    EXPECT_EQ(d->prop("UniContainerPanel1", "height"), 46);
    EXPECT_EQ(d->prop("UniContainerPanel1", "cls"), "header-custom");
    EXPECT_EQ(d->caption("UniLabel12"),
              "<p class=\"h3 text-center\" style=\"margin-top: 10px; color: #fff; text-shadow: 0.1em 0.1em 0.05em "
              "#5A6268;\"><b> :: Contrato ::</b></p>");
    // The counters as the contracts screen showed them with the new hold.
    EXPECT_EQ(d->prop("UniContainerPanel3", "color"), "#FFFF80");
    // Minimum, seats, sold, in progress and balance. In progress is the earlier 2 plus this hold
    // of 2, so 4, and the balance is 40 - 3 - 4 = 33.
    EXPECT_EQ(d->caption("minimo") + "|" + d->caption("vagas") + "|" + d->caption("vendidos") + "|" +
                  d->caption("andamento") + "|" + d->caption("saldo"),
              "10|40|3|4|33");
    EXPECT_EQ(d->caption("UniLabel2"), "Mínimo de pessoas: ");
    EXPECT_EQ(d->text("reservado"), "2");
    EXPECT_EQ(d->text("codigo"), "");
    // An empty date box is not an empty string: it holds the blanks of its mask between the
    // slashes. Tests for a missing birth date compare with this same text.
    EXPECT_EQ(d->text("nascimento"), "  /  /    ");
    EXPECT_TRUE(d->enabled("salvar"));
    // Boxes the program fills and the user only reads; they are also skipped by the Tab key.
    for (const char* box : {"codigo", "reservado", "data", "nome"}) {
        EXPECT_EQ(d->prop(box, "readOnly"), true) << box;
        EXPECT_EQ(d->prop(box, "tabStop"), false) << box;
    }
    EXPECT_EQ(d->prop("reservado", "maxLength"), 10);
    EXPECT_EQ(d->prop("tamanhocamiseta", "maxLength"), 10);
    EXPECT_EQ(d->prop("nome", "placeholder"), "Nome");
    // The mask itself contains a backslash before each separator; the doubled ones are C++
    // escapes.
    EXPECT_EQ(d->prop("cpf", "mask"), "999\\.999\\.999\\-99");
    EXPECT_EQ(d->prop("UniDBNumberEdit1", "enabled"), false);
    EXPECT_EQ(d->byLabel("Código").name, "codigo");
    EXPECT_EQ(d->byLabel("Cliente").name, "cliente");
    EXPECT_EQ(d->byLabel("Condição").name, "forma");
    EXPECT_EQ(d->byLabel("Forma de pagaemento").name, "UniDBLookupComboBox1");
    EXPECT_EQ(d->byLabel("Valor pago").name, "valor");
    EXPECT_EQ(d->byLabel("Valor do pacote").name, "UniDBNumberEdit1");
    EXPECT_EQ(d->byLabel("Passageiros").name, "UniDBNumberEdit2");
    EXPECT_EQ(d->byLabel("Observação").name, "edtobservacao");
    EXPECT_EQ(d->byLabel("Passageiro").name, "nomeclie");
    EXPECT_EQ(d->byLabel("Documento").name, "tipodocumento");
    EXPECT_EQ(d->byLabel("Nº do documento").name, "rg");
    EXPECT_EQ(d->byLabel("Órgão emissor").name, "orgaoemissor");
    EXPECT_EQ(d->byLabel("CPF").name, "cpf");
    EXPECT_EQ(d->byLabel("Nascimento").name, "nascimento");
    EXPECT_EQ(d->byLabel("Camiseta").name, "tamanhocamiseta");
    EXPECT_EQ(d->byLabel("Responsável que viaja junto").name, "responsavel");
    EXPECT_EQ(d->byLabel("Pesquisar cliente").name, "UniSpeedButton5");
    EXPECT_EQ(d->byLabel("Buscar passageiro entre os clientes").name, "buscapassageiro");
    EXPECT_EQ(d->caption("autorizacao"), "Autorização de viagem");
    // The order matters beyond the look: tests choose a type by its index here, 0 for RG up to 4
    // for RNE/CRNM, and the chosen text is what gets stored.
    EXPECT_EQ(d->prop("tipodocumento", "items"),
              (nlohmann::json{"RG", "CNH", "Passaporte", "Certidão de nascimento", "RNE/CRNM"}));
    EXPECT_EQ(d->prop("tipodocumento", "itemIndex"), 0);
    EXPECT_EQ(d->prop("orgaoemissor", "maxLength"), 20);
    EXPECT_EQ(d->caption("ckdocumentos"), "Documentos Ok");
    EXPECT_EQ(d->caption("ckpago"), "Pago");
    EXPECT_EQ(d->caption("UniButton1"), "Incluir");
    Texts formas;
    // An item is a pair whose second element is the text shown; selectKey picks an option by its
    // key, the code of the payment option.
    for (const auto& item : d->prop("forma", "items")) formas.push_back(item[1].get<std::string>());
    EXPECT_EQ(formas, (Texts{"À VISTA", "10X"}));
    EXPECT_EQ(d->prop("UniDBLookupComboBox1", "items"), d->prop("forma", "items"));
    EXPECT_EQ(d->titles("UniDBGrid1"), (Texts{"Nome", "Documento", "Nº do documento", "Órgão emissor", "CPF",
                                              "Nascimento", "Camiseta", "Autorização", "Responsável"}));
    std::vector<int> widths;
    // A column without a width would enter as 0 and break the comparison, and a missing or extra
    // column changes the vector's length.
    for (const auto& c : d->prop("UniDBGrid1", "columns")) widths.push_back(c.value("width", 0));
    EXPECT_EQ(widths, (std::vector<int>{350, 100, 116, 100, 121, 131, 124, 90, 200}));
    EXPECT_EQ(d->caption("fechar"), "<i class=\"fa fa-close fa-2x\"></i><br> Fechar");
    EXPECT_EQ(d->caption("salvar"), "<i class=\"fa fa-save fa-2x\"></i><br> Salvar");
    EXPECT_EQ(d->prop("fechar", "width"), 350);
    EXPECT_EQ(d->prop("fechar", "cls"), "BotaoVermelho");
    EXPECT_EQ(d->prop("salvar", "cls"), "BotaoVerde");
}

// Covers the client lookup when the code box is left, and the price shown for the chosen option.
TEST_F(Editor, ClientByCodeAndThePaymentOptionsPrice) {
    auto d = novo(1);
    d->enter("cliente");
    EXPECT_EQ(d->text("cliente"), "");
    d->type("cliente", std::to_string(bruno));
    d->exit("cliente");
    EXPECT_EQ(d->text("nome"), "BRUNO ALVES");
    // A code that matches no client clears the name found before, so the screen cannot show one
    // client's code with another's name.
    d->type("cliente", "999999");
    d->exit("cliente");
    EXPECT_EQ(d->text("nome"), "");
    // A 0 is emptied when the box gets the focus.
    d->type("cliente", "0");
    d->flush();
    d->enter("cliente");
    EXPECT_EQ(d->text("cliente"), "");

    d->selectKey("forma", parcelado);
    EXPECT_EQ(d->text("UniDBNumberEdit1"), "333,33");
    d->selectKey("forma", avista);
    EXPECT_EQ(d->text("UniDBNumberEdit1"), "1500,00");
    // The second box only moves the first one's choice back into place.
    d->selectKey("UniDBLookupComboBox1", parcelado);
    EXPECT_EQ(d->text("UniDBNumberEdit1"), "1500,00");
}

// Follows one passenger through Incluir: refused for the name, refused for the CPF, accepted, and
// then the state of the boxes for the next one.
TEST_F(Editor, IncluirChecksTheNameAndTheCpfAndKeepsTheShirtSize) {
    auto d = novo(3);
    d->selectKey("forma", parcelado);
    // The CPF is a valid one, so the message can only come from the name. The focus goes to the
    // box at fault, here and for the CPF below.
    passageiro(*d, "", "123.456.789-09");
    EXPECT_EQ(d->lastMessage(), "O nome é de preenchiemento obrigatório.");
    EXPECT_EQ(d->focused(), "nomeclie");
    // One example for each way to fail: wrong check digits, wrong separators, wrong length and
    // nothing typed. The last is refused because the document type is still RG.
    for (const char* ruim : {"123.456.789-10", "123-456-789.09", "123.456.789-0", ""}) {
        d->clearMessages();
        passageiro(*d, "maria", ruim);
        EXPECT_EQ(d->messageTexts(), Texts{"O cpf é inválido!"}) << ruim;
        EXPECT_EQ(d->focused(), "cpf");
    }
    EXPECT_EQ(d->total("UniDBGrid1"), 0);

    d->clearMessages();
    passageiro(*d, "maria josé", "12345678909", "05/11/1975", "12.345.678-9", "g");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    // The name and the shirt size are stored in capitals, the CPF just as typed without
    // separators, and the authorisation is N unless its box was checked.
    EXPECT_EQ(d->rows("UniDBGrid1"), (std::vector<Texts>{{"MARIA JOSÉ", "RG", "12.345.678-9", "", "12345678909",
                                                          "05/11/1975", "G", "N", ""}}));
    EXPECT_EQ(d->text("nomeclie"), "");
    EXPECT_EQ(d->text("rg"), "");
    EXPECT_EQ(d->text("cpf"), "");
    EXPECT_EQ(d->text("nascimento"), "  /  /    ");
    // The size stays for the next passenger while the personal boxes are emptied. What is left in
    // this box at the save is also the size written to the contract itself.
    EXPECT_EQ(d->text("tamanhocamiseta"), "G");
    EXPECT_EQ(d->focused(), "nomeclie");
    EXPECT_EQ(d->text("UniDBNumberEdit2"), "1");
    // One passenger at 333,33. Adding a passenger sets the value to price times count without the
    // user typing it.
    EXPECT_EQ(d->text("valor"), "333,33");
    // Repeated digits pass: agencies use them for travellers without a CPF.
    passageiro(*d, "bebê", "000.000.000-00");
    EXPECT_EQ(d->total("UniDBGrid1"), 2);
}

// Ties the CPF rule to the document type, then carries the document fields through adding, taking
// back, saving and the history. Five seats are held but four passengers are saved, so the save has
// to go through the question.
TEST_F(Editor, EachPassengerTravelsWithADocumentItsNumberAndIssuingBody) {
    auto d = novo(5);
    escolheCliente(*d, ana);
    d->selectKey("forma", avista);
    // Typed with an RG or a CNH the CPF is checked as always; a passport, an RNE/CRNM or a birth
    // certificate may go without one, and one typed is checked all the same.
    struct Case {
        const char* nome;
        int tipo;  // in the box's order: RG, CNH, Passaporte, Certidão de nascimento, RNE/CRNM
        const char* cpf;
        bool aceito;
    };
    // Three refusals and three acceptances. The wrong CPF with a passport shows that an optional
    // CPF is still checked once typed; the RNE/CRNM row shows that a valid one is stored.
    for (const Case& c : std::vector<Case>{
             {"RG SEM CPF", 0, "", false},
             {"CNH SEM CPF", 1, "", false},
             {"PASSAPORTE COM CPF ERRADO", 2, "123.456.789-10", false},
             {"JOHN SMITH", 2, "", true},
             {"BEBÊ SOUZA", 3, "", true},
             {"PIERRE DUBOIS", 4, "529.982.247-25", true},
         }) {
        SCOPED_TRACE(c.nome);
        d->clearMessages();
        d->type("nomeclie", c.nome);
        d->selectItem("tipodocumento", c.tipo);
        d->type("rg", "X123");
        d->type("orgaoemissor", "dpf");
        d->type("cpf", c.cpf);
        d->click("UniButton1");
        EXPECT_EQ(d->messageTexts(), c.aceito ? Texts{} : Texts{"O cpf é inválido!"});
        // Only an accepted passenger resets the type to RG and empties the issuing body. After a
        // refusal the boxes are simply typed over by the next case.
        if (c.aceito) {
            EXPECT_EQ(d->prop("tipodocumento", "itemIndex"), 0);
            EXPECT_EQ(d->text("orgaoemissor"), "");
        }
    }
    // A child with the authorisation shown and the guardian on board.
    d->type("nomeclie", "lia souza");
    d->type("rg", "55.444.333-2");
    d->type("orgaoemissor", "ssp/sp");
    d->type("cpf", "123.456.789-09");
    d->type("nascimento", "02/03/2015");
    // The authorisation and the guardian belong to one passenger: both are cleared after Incluir,
    // so they cannot pass to the next traveller by accident.
    d->check("autorizacao", true);
    d->type("responsavel", "marta souza");
    d->click("UniButton1");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    EXPECT_FALSE(d->checked("autorizacao"));
    EXPECT_EQ(d->text("responsavel"), "");
    // John, Bebê and Pierre from the table, then Lia at index 3.
    EXPECT_EQ(d->total("UniDBGrid1"), 4);
    // Taken back, every box comes back as typed.
    d->dblclickRow("UniDBGrid1", 3);
    EXPECT_EQ(d->text("nomeclie"), "LIA SOUZA");
    EXPECT_EQ(d->prop("tipodocumento", "itemIndex"), 0);
    EXPECT_EQ(d->text("orgaoemissor"), "SSP/SP");
    EXPECT_TRUE(d->checked("autorizacao"));
    EXPECT_EQ(d->text("responsavel"), "MARTA SOUZA");
    // Added again, she goes back to the end, so index 1 below is still Bebê, whose type is number
    // 3, the birth certificate.
    d->click("UniButton1");
    d->dblclickRow("UniDBGrid1", 1);
    EXPECT_EQ(d->prop("tipodocumento", "itemIndex"), 3);
    d->click("UniButton1");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    d->click("salvar");
    // Four passengers against five seats held bring up the question about changing the hold;
    // without this answer the editor would stay open.
    d->yes();
    EXPECT_FALSE(d->showing("TForm_CadContrato")) << d->lastMessage();
    // Sorted by name because the code order changed when Lia and Bebê were taken back. The
    // guardian is an empty text, not NULL, when none was typed.
    EXPECT_EQ(column("select concat_ws('|', nome, tipo_documento, rg, ifnull(orgao_emissor, 'NULL'), cpf, "
                     "autorizacao_viagem, ifnull(responsavel, 'NULL')) from cliente_contrato order by nome"),
              (Texts{"BEBÊ SOUZA|Certidão de nascimento|X123|DPF||N|", "JOHN SMITH|Passaporte|X123|DPF||N|",
                     "LIA SOUZA|RG|55.444.333-2|SSP/SP|123.456.789-09|S|MARTA SOUZA",
                     "PIERRE DUBOIS|RNE/CRNM|X123|DPF|529.982.247-25|N|"}));
    // The history names each passenger's document.
    EXPECT_EQ(scalar("select count(*) from historico where tabela = 'cliente_contrato' and acao = 'incluido' and "
                     "json_value(alteracoes, '$[6].campo') = 'tipo_documento'"),
              "4");
}

// The client picker can be opened for the passenger too. Here its answer must land in the
// passenger boxes and leave the contract's client alone.
TEST_F(Editor, AClientChosenAsPassengerBringsTheClientsRgAndIssuingBody) {
    conn_->execute("update cliente set rg = '12.345.678-9', ssp = 'SP', cpf = '529.982.247-25', nascimento = "
                   "'1990-04-05' where codigo = " + std::to_string(bruno));
    auto d = novo(1);
    // A passport and DPF are set first so that the RG and SSP/SP seen afterwards are known to come
    // from the choice and not from the boxes' starting state.
    d->selectItem("tipodocumento", 2);
    d->type("orgaoemissor", "DPF");
    d->click("buscapassageiro");
    ASSERT_EQ(d->topForm(), "TformCliente");
    d->type("edtpesquisa", "alves");
    d->click("btnFiltrar");
    d->dblclickRow("gridCliente", 0);
    ASSERT_EQ(d->topForm(), "TForm_CadContrato");
    EXPECT_EQ(d->text("nomeclie"), "BRUNO ALVES");
    EXPECT_EQ(d->prop("tipodocumento", "itemIndex"), 0);
    EXPECT_EQ(d->text("rg"), "12.345.678-9");
    // The client's record holds only SP; the issuing body is built from it as SSP/SP.
    EXPECT_EQ(d->text("orgaoemissor"), "SSP/SP");
    EXPECT_EQ(d->text("cpf"), "529.982.247-25");
    EXPECT_EQ(d->text("nascimento"), "05/04/1990");
    // The client himself is still the one chosen on the contract's top.
    EXPECT_EQ(d->text("nome"), "");
    d->click("UniButton1");
    EXPECT_EQ(d->column("UniDBGrid1", "orgao_emissor"), Texts{"SSP/SP"});
    // Leaving the picker without a choice (its Fechar) changes nothing.
    d->type("nomeclie", "outro");
    d->click("buscapassageiro");
    ASSERT_EQ(d->topForm(), "TformCliente");
    // UniButton1 names a button on both forms. With the client screen on top it is that screen's
    // Fechar, not the editor's Incluir.
    d->click("UniButton1");
    EXPECT_EQ(d->topForm(), "TForm_CadContrato");
    EXPECT_EQ(d->text("nomeclie"), "OUTRO");
}

// The plain path of a sale. Three passengers are added and one is taken back, leaving the two that
// the hold covers, so the save asks nothing.
TEST_F(Editor, ANewContractWithAsManyPassengersAsSeatsHeldIsSavedAndTheHoldBecomesTheSale) {
    auto d = novo(2);
    escolheCliente(*d, ana);
    d->selectKey("forma", avista);
    passageiro(*d, "um");
    passageiro(*d, "dois");
    passageiro(*d, "tres");
    // TRES is now only in the boxes. The save writes the rows of the grid, so this half-edited
    // passenger is not stored.
    d->dblclickRow("UniDBGrid1", 2);
    EXPECT_EQ(d->text("nomeclie"), "TRES");
    d->type("edtobservacao", "Janela, por favor");
    d->click("salvar");
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
    // The value is 2 x 1500.00, the date is today (1), the status is A, and both flags are N.
    EXPECT_EQ(contratos(), std::to_string(pacote) + "|" + std::to_string(ana) + "|1|3000.00|A|" +
                               std::to_string(avista) + "|2||N|N|Janela, por favor");
    const int codigo = std::stoi(scalar("select codigo from contrato"));
    EXPECT_EQ(passageiros(codigo), "UM||123.456.789-09|NULL|\nDOIS||123.456.789-09|NULL|");
    // The hold became the sale: -2 written with it, Em andamento back where it was.
    EXPECT_EQ(andamento(pacote), "0|2|0");
    EXPECT_EQ(d->get<int>([] { return session::UniMainModule()._qtde_reservas; }), 0);
    // The contracts screen lists it and counts its passengers.
    EXPECT_EQ(d->topForm(), "TFormContrato");
    EXPECT_EQ(d->column("UniDBGrid1", "codigo"), Texts{std::to_string(codigo)});
    // Two sold, none in progress: 40 - 2 - 0 = 38 left.
    EXPECT_EQ(contadores(*d), "10|40|2|0|38");
    // Ending the session releases nothing more.
    d.reset();
    EXPECT_EQ(andamento(pacote), "0|2|0");
}

// Shows the boarding box appearing only for a package with points, its order, and the point stored
// with each passenger.
TEST_F(Editor, EachPassengerBoardsAtTheFirstPointUnlessAnotherIsChosen) {
    // Without boarding points the editor looks as it always did.
    {
        auto d = novo(1);
        EXPECT_FALSE(d->visible("embarque"));
        EXPECT_EQ(d->titles("UniDBGrid1").back(), "Responsável");
        // Closed and confirmed so that this first hold is released before the package gets its
        // points and a new editor is opened.
        d->click("fechar");
        d->yes();
    }
    const std::string p = std::to_string(pacote);
    // The codes run against the order column: 81 comes second and 82 first. The list and the
    // default must follow ordem, which sorting by code would get wrong.
    conn_->execute("insert into local_embarque (codigo, pacote, ordem, local, hora) values (81, " + p +
                   ", 2, 'SHOPPING', '06:10'), (82, " + p + ", 1, 'RODOVIÁRIA', '05:30')");
    auto d = novo(2);
    ASSERT_TRUE(d->visible("embarque"));
    EXPECT_EQ(d->byLabel("Embarque").name, "embarque");
    EXPECT_EQ(d->prop("embarque", "items"), (nlohmann::json{"RODOVIÁRIA — 05:30", "SHOPPING — 06:10"}));
    EXPECT_EQ(d->prop("embarque", "itemIndex"), 0);
    escolheCliente(*d, ana);
    d->selectKey("forma", avista);
    passageiro(*d, "um");
    d->selectItem("embarque", 1);
    passageiro(*d, "dois");
    EXPECT_EQ(d->column("UniDBGrid1", "nomeembarque"), (Texts{"RODOVIÁRIA", "SHOPPING"}));
    // Taken back, the passenger's point comes back with the boxes.
    d->selectItem("embarque", 0);
    d->dblclickRow("UniDBGrid1", 1);
    EXPECT_EQ(d->prop("embarque", "itemIndex"), 1);
    passageiro(*d, "dois");
    d->click("salvar");
    EXPECT_FALSE(d->showing("TForm_CadContrato")) << d->lastMessage();
    // UM kept the default, the first point with code 82; DOIS has the chosen one, 81.
    EXPECT_EQ(scalar("select group_concat(concat(nome, ':', local_embarque) order by codigo) from cliente_contrato"),
              "UM:82,DOIS:81");
}

// The number of passengers may differ from the hold if the user agrees and the seats allow it.
// With 40 - 30 - 6 - 2 = 2 seats free and 2 held, up to 4 passengers fit.
TEST_F(Editor, OtherThanTheHeldPassengersOffersToChangeTheHoldWithinTheVacancies) {
    // 40 vacancies; 30 sold and 6 held by others before the seller holds 2: 2 free after it.
    const char* pergunta = "Atenção! A quantidade de passageiros difere da quantidade reservada! Deseja alterar a "
                           "reserva de 2 para %d e gravar o contrato?";
    // One row for each answer and outcome. mensagem is read only after Yes, so it stays empty for
    // the No case as well.
    struct Case {
        const char* what;
        int passageiros;
        bool sim;
        std::string mensagem;  // after Yes; empty: saved
    };
    const std::vector<Case> cases{
        {"one less, No: nothing written", 1, false, ""},
        {"one less, Yes", 1, true, ""},
        {"two more, Yes: they fit", 4, true, ""},
        {"three more, Yes: they do not fit", 5, true,
         "Atenção! Não há vagas para aumentar a reserva de 2 para 5: além das reservadas, restam 2 vagas. Nada foi "
         "gravado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so each starts by emptying the tables; the passengers go
        // before the contracts they point to. The driver of the case before was already destroyed
        // at the end of its pass, so its session is over by then.
        for (const char* t : {"cliente_contrato", "contrato", "reserva", "reserva_aberta"})
            conn_->execute(std::string("delete from ") + t);
        addContrato(pacote, bruno, "A", 30);
        addReserva(pacote, 6);
        auto d = novo(2);
        escolheCliente(*d, ana);
        d->selectKey("forma", avista);
        for (int i = 0; i < c.passageiros; ++i) passageiro(*d, "p" + std::to_string(i));
        d->clearMessages();
        d->click("salvar");
        ASSERT_NE(d->question(), nullptr);
        // pergunta is a printf format with the passenger count as its one number. The buffer has
        // to hold the whole sentence in bytes, accents included, since snprintf would cut it and
        // the comparison would fail.
        char texto[256];
        std::snprintf(texto, sizeof texto, pergunta, c.passageiros);
        EXPECT_EQ(d->question()->text, texto);
        d->clearMessages();
        // No leaves everything as it was: only Bruno's contract, and 6 + 2 = 8 seats in progress
        // over two rows, 2 of them still open.
        if (!c.sim) {
            d->no();
            EXPECT_EQ(d->topForm(), "TForm_CadContrato");
            EXPECT_EQ(scalar("select count(*) from contrato"), "1");
            EXPECT_EQ(andamento(pacote), "8|2|2");
            continue;
        }
        d->yes();
        if (c.mensagem.empty()) {
            EXPECT_EQ(d->messageTexts(), Texts{});
            EXPECT_EQ(d->topForm(), "TFormContrato");
            EXPECT_EQ(scalar("select count(*) from cliente_contrato"), std::to_string(30 + c.passageiros));
            // The whole hold ended with the sale; its passengers count as sold.
            EXPECT_EQ(andamento(pacote), "6|3|0");
            // The balance is 40 - (30 + n) - 6 = 4 - n: 3 for one passenger, 0 for four, the
            // largest number that fits.
            EXPECT_EQ(contadores(*d), "10|40|" + std::to_string(30 + c.passageiros) + "|6|" +
                                          std::to_string(4 - c.passageiros));
        } else {
            EXPECT_EQ(d->messageTexts(), Texts{c.mensagem});
            EXPECT_EQ(d->topForm(), "TForm_CadContrato");
            EXPECT_EQ(d->column("UniDBGrid1", "nome").size(), static_cast<std::size_t>(c.passageiros));
            EXPECT_EQ(scalar("select count(*) from contrato"), "1");
            // The refused increase leaves the original hold of 2 open, so the seller can take a
            // passenger off and try again.
            EXPECT_EQ(andamento(pacote), "8|2|2");
        }
    }
}

// No passengers at all is a plain refusal: the hold is not offered for change, since a hold of
// zero would sell nothing.
TEST_F(Editor, ANewContractWithoutPassengersIsNotSaved) {
    auto d = novo(2);
    escolheCliente(*d, ana);
    d->selectKey("forma", avista);
    // A value is typed because it is checked before the passenger count; without it the save would
    // stop at the value message.
    d->type("valor", "100");
    d->click("salvar");
    EXPECT_EQ(d->messageTexts(), Texts{"Atenção! A quantidade de passageiros difere da quantidade reservada!"});
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_EQ(contratos(), "");
}

// The save must not rely on the hold it started with. Once that is gone, the passengers need free
// seats of their own: 10 are free beside the 30 sold, less what others took.
TEST_F(Editor, ASaveWhoseHoldWasReleasedMeanwhileCountsItsPassengersAgainstTheFreeSeats) {
    // 40 seats, 30 sold; the seller holds 4. Another process takes the hold for dead and
    // releases it (its -4), and other sales take some of the seats back.
    struct Case {
        const char* what;
        int takenMeanwhile;
        bool saved;
        std::string message;
    };
    // 10 - 6 leaves exactly the four needed, 10 - 7 leaves three. 10 - 12 goes below zero and is
    // told as no seat left, not as a negative number.
    const std::vector<Case> cases{
        {"the four still fit", 6, true, ""},
        {"only three are left", 7, false,
         "Atenção! A reserva deste contrato não está mais em vigor e o pacote não tem vagas para os 4 passageiros: "
         "restam 3 vagas. Nada foi gravado."},
        {"none is left", 12, false,
         "Atenção! A reserva deste contrato não está mais em vigor e o pacote não tem vagas para os 4 passageiros: "
         "não resta nenhuma vaga. Nada foi gravado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* t : {"cliente_contrato", "contrato", "reserva", "reserva_aberta"})
            conn_->execute(std::string("delete from ") + t);
        addContrato(pacote, bruno, "A", 30);
        auto d = novo(4);
        escolheCliente(*d, ana);
        d->selectKey("forma", avista);
        for (const char* nome : {"um", "dois", "tres", "quatro"}) passageiro(*d, nome);
        // Written from the open hold's own row, so it must come before the delete below, which
        // would leave the select nothing to read.
        conn_->execute("insert into reserva (data, pacote, usuario, quantidade) select current_date, pacote, usuario, "
                       "-quantidade from reserva_aberta");
        conn_->execute("delete from reserva_aberta");
        addReserva(pacote, c.takenMeanwhile);
        d->clearMessages();
        d->click("salvar");
        if (c.saved) {
            EXPECT_EQ(d->messageTexts(), Texts{});
            EXPECT_FALSE(d->showing("TForm_CadContrato"));
            EXPECT_EQ(scalar("select count(*) from cliente_contrato"), "34");
            // No second -4: the hold had already ended.
            EXPECT_EQ(andamento(pacote), std::to_string(c.takenMeanwhile) + "|3|0");
        } else {
            EXPECT_EQ(d->messageTexts(), Texts{c.message});
            // Nothing written, everything typed still there to try again.
            EXPECT_EQ(d->topForm(), "TForm_CadContrato");
            EXPECT_EQ(scalar("select count(*) from contrato"), "1");
            EXPECT_EQ(scalar("select count(*) from cliente_contrato"), "30");
            EXPECT_EQ(andamento(pacote), std::to_string(c.takenMeanwhile) + "|3|0");
            EXPECT_EQ(d->column("UniDBGrid1", "nome"), (Texts{"UM", "DOIS", "TRES", "QUATRO"}));
            EXPECT_EQ(d->text("nome"), "ANA PAULA");
        }
        // Leaving the editor gives nothing back twice.
        d.reset();
        EXPECT_EQ(andamento(pacote), std::to_string(c.takenMeanwhile) + "|3|0");
    }
}

// For a stored contract the passenger count is fixed to the one it opened with: passengers may be
// swapped or corrected, but not added or removed in the balance, and no change of a hold is
// offered.
TEST_F(Editor, AnExistingContractKeepsItsPassengerCount) {
    const int contrato = addContrato(pacote, bruno, "A", 3, "4500.00");
    // The save demands a payment option, so the row gets one here. The observation is given a text
    // to show that it is loaded and later replaced.
    conn_->execute("update contrato set forma = " + std::to_string(avista) + ", observacao = 'antes' where codigo = " +
                   std::to_string(contrato));
    auto d = abre(contrato);
    EXPECT_EQ(d->text("codigo"), std::to_string(contrato));
    EXPECT_EQ(d->text("cliente"), std::to_string(bruno));
    EXPECT_EQ(d->text("nome"), "BRUNO ALVES");
    EXPECT_EQ(d->prop("forma", "key"), avista);
    EXPECT_EQ(d->text("UniDBNumberEdit1"), "1500,00");
    EXPECT_EQ(d->text("data"), "01/03/2024");
    // The session holds nothing for it.
    EXPECT_EQ(d->text("reservado"), "0");
    EXPECT_EQ(d->text("valor"), "4.500,00");
    EXPECT_EQ(d->text("edtobservacao"), "antes");
    EXPECT_EQ(d->total("UniDBGrid1"), 3);

    // Removing one and saving: refused with the count the editor opened with.
    d->dblclickRow("UniDBGrid1", 1);
    EXPECT_EQ(d->text("nomeclie"), "PASSAGEIRO 2");
    d->click("salvar");
    EXPECT_EQ(d->lastMessage(), "Atenção! A quantidade de passageiros difere da quantidade original: 3");
    EXPECT_EQ(passageiros(contrato), "PASSAGEIRO 1|||NULL|M\nPASSAGEIRO 2|||NULL|M\nPASSAGEIRO 3|||NULL|M");

    // Corrected and added again: saved, the others untouched.
    d->type("nomeclie", "passageira dois");
    // The stored passenger has no CPF, and with an RG Incluir refuses that, so one must be typed
    // before adding the passenger again.
    d->type("cpf", "529.982.247-25");
    d->type("nascimento", "02/03/2010");
    d->type("tamanhocamiseta", "p");
    d->click("UniButton1");
    // Typed after Incluir, because adding a passenger sets the value again from the price and
    // would overwrite it.
    d->type("valor", "4.321,09");
    d->type("edtobservacao", "depois");
    d->click("salvar");
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
    // The corrected passenger was inserted as a new row and now comes last; the other two keep
    // their places.
    EXPECT_EQ(passageiros(contrato),
              "PASSAGEIRO 1|||NULL|M\nPASSAGEIRO 3|||NULL|M\nPASSAGEIRA DOIS||529.982.247-25|2010-03-02|P");
    // Client, value, option, size and observation rewritten; date, status and operator kept.
    EXPECT_EQ(contratos(), std::to_string(pacote) + "|" + std::to_string(bruno) + "|0|4321.09|A|" +
                               std::to_string(avista) + "|2|P|N|N|depois");
    EXPECT_EQ(scalar("select data from contrato"), "2024-03-01");
}

// The blanks of the date mask must reach the table as NULL, also after the passenger went from the
// grid to the boxes and back.
TEST_F(Editor, NoBirthDateIsStoredAsNone) {
    auto d = novo(2);
    escolheCliente(*d, ana);
    d->selectKey("forma", avista);
    passageiro(*d, "sem data");
    passageiro(*d, "com data", "123.456.789-09", "31/12/1999");
    // Taken back and added again, the empty date stays empty.
    d->dblclickRow("UniDBGrid1", 0);
    EXPECT_EQ(d->text("nascimento"), "  /  /    ");
    d->click("UniButton1");
    d->click("salvar");
    const int codigo = std::stoi(scalar("select codigo from contrato"));
    // Sorted by name because the passenger added again now has the later code.
    EXPECT_EQ(scalar("select group_concat(concat(nome, ':', ifnull(nascimento, 'NULL')) order by nome) from "
                     "cliente_contrato where contrato = " + std::to_string(codigo)),
              "COM DATA:1999-12-31,SEM DATA:NULL");
}

// The value is recalculated at each change of the passenger list, and a typed one lasts only until
// the next change.
TEST_F(Editor, TheValueFollowsThePassengersUntilTypedByHand) {
    auto d = novo(3);
    d->selectKey("forma", parcelado);
    passageiro(*d, "um");
    passageiro(*d, "dois");
    passageiro(*d, "tres");
    EXPECT_EQ(d->text("valor"), "999,99");
    // The 50 is lost as soon as the fourth passenger is added: 4 x 333,33 = 1.333,32. Taking that
    // passenger back gives 3 x 333,33 again.
    d->type("valor", "50");
    passageiro(*d, "quatro");
    EXPECT_EQ(d->text("valor"), "1.333,32");
    d->dblclickRow("UniDBGrid1", 3);
    EXPECT_EQ(d->text("valor"), "999,99");
    // Typed after the last change: kept, and stored to the cent.
    d->type("valor", "1.234,56");
    escolheCliente(*d, ana);
    d->click("salvar");
    EXPECT_EQ(scalar("select valor from contrato"), "1234.56");
    // Taking every passenger back leaves a value of 0.
    auto e = abre(std::stoi(scalar("select codigo from contrato")));
    // Row 0 each time, since the rows below move up when the first is taken off.
    for (int i = 0; i < 3; ++i) e->dblclickRow("UniDBGrid1", 0);
    EXPECT_EQ(e->text("valor"), "0,00");
}

// The checks run as client, payment option, value present, value not negative, passenger count.
// Each click meets the first one not yet satisfied and reports only that, and one thing is put
// right between clicks. The messages pile up because they are not cleared, so a single comparison
// covers the order.
TEST_F(Editor, SaveChecksInTheirOrderAndWritesNothingWhenRefused) {
    auto d = novo(1);
    d->type("valor", "");
    d->click("salvar");
    escolheCliente(*d, ana);
    d->click("salvar");
    d->selectKey("forma", avista);
    // A value of 0 counts as not filled in, which gives the same message as an empty box would.
    d->type("valor", "0");
    d->click("salvar");
    d->type("valor", "-5");
    d->click("salvar");
    d->type("valor", "10");
    d->click("salvar");
    EXPECT_EQ(d->messageTexts(), (Texts{"Atenção! O nome é de preenchimento obrigatório!",
                                        "Atenção! A forma é de preenchimento obrigatório!",
                                        "Atenção! O valor é de preenchimento obrigatório!",
                                        "Atenção! O valor pago não pode ser negativo.",
                                        "Atenção! A quantidade de passageiros difere da quantidade reservada!"}));
    EXPECT_EQ(contratos(), "");
    // Five refused saves did not touch the hold: one seat, one row, still open.
    EXPECT_EQ(andamento(pacote), "1|1|1");
}

// Quotes, backslashes, semicolons and percent signs have to reach the table unchanged, and a text
// over a column's length is refused with the label of its box instead of being cut.
TEST_F(Editor, TypedTextsAreStoredExactlyAndTooLongOnesRefusedNamingTheBox) {
    auto d = novo(1);
    escolheCliente(*d, ana);
    d->selectKey("forma", avista);
    // One character over the limit of 150; the document number below is likewise one over its 30.
    passageiro(*d, std::string(151, 'a'));
    EXPECT_EQ(d->lastMessage(), "Atenção! O campo Passageiro aceita no máximo 150 caracteres.");
    EXPECT_EQ(d->focused(), "nomeclie");
    passageiro(*d, "o'brien \"zé\" \\n; drop", "123.456.789-09", "", std::string(31, '9'));
    EXPECT_EQ(d->lastMessage(), "Atenção! O campo Nº do documento aceita no máximo 30 caracteres.");
    EXPECT_EQ(d->total("UniDBGrid1"), 0);
    // Name and size are stored in capitals, so even the backslash followed by n becomes a capital
    // N; the document number keeps its small letters.
    passageiro(*d, "o'brien \"zé\" \\n; drop", "123.456.789-09", "", "rg'1\\", "g\\'");
    EXPECT_EQ(d->total("UniDBGrid1"), 1);

    d->clearMessages();
    d->type("edtobservacao", std::string(1001, 'x'));
    d->click("salvar");
    EXPECT_EQ(d->messageTexts(), Texts{"Atenção! O campo Observação aceita no máximo 1000 caracteres."});
    EXPECT_EQ(contratos(), "");
    const std::string observacao = "Cliente d'Ávila pediu \"janela\"; C:\\viagens\\ 100%";
    d->type("edtobservacao", observacao);
    d->click("salvar");
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
    EXPECT_EQ(scalar("select concat_ws('|', tamanho_camiseta, observacao) from contrato"), "G\\'|" + observacao);
    EXPECT_EQ(passageiros(std::stoi(scalar("select codigo from contrato"))),
              "O'BRIEN \"ZÉ\" \\N; DROP|rg'1\\|123.456.789-09|NULL|G\\'");
    // A text of exactly the column's length is taken whole.
    auto e = abre(std::stoi(scalar("select codigo from contrato")));
    e->type("edtobservacao", std::string(1000, 'y'));
    e->click("salvar");
    // length counts bytes, which equals characters here because the text is plain ASCII.
    EXPECT_EQ(scalar("select length(observacao) from contrato"), "1000");
}

// The two flags do not wait for the save: on a stored contract each click writes its column, so
// closing with Yes to the cancel question does not undo them.
TEST_F(Editor, FlagsOfASavedContractAreWrittenAtOnceEvenWhenClosedWithoutSaving) {
    const int contrato = addContrato(pacote, ana, "A", 1);
    auto d = abre(contrato);
    EXPECT_FALSE(d->checked("ckpago"));
    d->check("ckpago", true);
    // The text is pago followed by documentacao_ok, so SN means paid, documents not yet in order.
    EXPECT_EQ(scalar("select concat(pago, documentacao_ok) from contrato"), "SN");
    d->check("ckdocumentos", true);
    EXPECT_EQ(scalar("select concat(pago, documentacao_ok) from contrato"), "SS");
    d->click("fechar");
    ASSERT_NE(d->question(), nullptr);
    EXPECT_EQ(d->question()->text, "Tem certeza que deseja cancelar o lançamento/alteração?");
    d->yes();
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
    EXPECT_EQ(scalar("select concat(pago, documentacao_ok) from contrato"), "SS");
    // Opened again, the boxes show what is stored; clearing writes "N".
    d->dblclickRow("UniDBGrid1", 0);
    EXPECT_TRUE(d->checked("ckpago"));
    EXPECT_TRUE(d->checked("ckdocumentos"));
    d->check("ckpago", false);
    EXPECT_EQ(scalar("select concat(pago, documentacao_ok) from contrato"), "NS");

    // A new contract's boxes write nothing until it exists; it is saved with "N", "N".
    d->click("fechar");
    d->yes();
    d->click("novo");
    d->type("quantidade", "1");
    // This salvar belongs to the window that asks for the number of seats; it takes the hold and
    // opens the editor. The later click on the same name saves the contract.
    d->click("salvar");
    d->check("ckpago", true);
    EXPECT_EQ(scalar("select count(*) from contrato where pago = 'S'"), "0");
    escolheCliente(*d, bruno);
    d->selectKey("forma", avista);
    passageiro(*d, "novo");
    d->click("salvar");
    EXPECT_EQ(scalar("select concat(pago, documentacao_ok) from contrato where cliente = " + std::to_string(bruno)), "NN");
}

// A contract with status F can be read but not changed, apart from its two flags. The page's
// controls and the handler behind them are both exercised.
TEST_F(Editor, AFinishedContractOpensReadOnlyAndClosesWithoutAQuestion) {
    const int contrato = addContrato(pacote, ana, "F", 2);
    auto d = abre(contrato);
    EXPECT_FALSE(d->enabled("salvar"));
    // Every box says it cannot be changed, and a line says why.
    EXPECT_EQ(d->caption("lbfinalizado"), "Contrato finalizado em 02/03/2024: somente leitura");
    EXPECT_EQ(d->prop("lbfinalizado", "visible"), true);
    for (const char* caixa : {"cliente", "forma", "UniDBLookupComboBox1", "valor", "edtobservacao", "nomeclie", "rg",
                              "cpf", "nascimento", "tamanhocamiseta"})
        EXPECT_EQ(d->prop(caixa, "readOnly"), true) << caixa;
    for (const char* botao : {"UniSpeedButton5", "UniButton1"}) EXPECT_FALSE(d->enabled(botao)) << botao;
    EXPECT_TRUE(d->enabled("ckdocumentos"));
    EXPECT_TRUE(d->enabled("ckpago"));
    // A double click on a passenger takes nothing off.
    d->dblclickRow("UniDBGrid1", 0);
    EXPECT_EQ(d->column("UniDBGrid1", "nome").size(), 2u);
    // A click the page would not send is dropped; the handler refuses it as well.
    d->send(nlohmann::json{{"type", "click"}, {"id", d->control("salvar").id}});
    // Calls the handler inside the session, past the disabled button, so the refusal seen here is
    // the handler's own.
    d->run([] { contracts::Form_CadContrato()->salvarClick(); });
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    // Its flags still change.
    d->check("ckdocumentos", true);
    EXPECT_EQ(scalar("select documentacao_ok from contrato"), "S");
    // Escape closes without asking, because nothing could have been changed that closing would
    // lose.
    d->key("edtobservacao", 27);
    EXPECT_EQ(d->question(), nullptr);
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
    // The value is still the 100.00 the contract was added with, and the observation is still
    // empty.
    EXPECT_EQ(scalar("select concat_ws('|', status, valor, observacao) from contrato"), "F|100.00|");
}

// The contract is open for editing when its status changes in the database. The save has to look
// at the status stored now, not at the one loaded when the editor opened.
TEST_F(Editor, AContractPrintedMeanwhileIsNotOverwritten) {
    const int contrato = addContrato(pacote, ana, "A", 1);
    // No where clause is needed: this is the only contract in the table. The option is set so that
    // the save gets past that check.
    conn_->execute("update contrato set forma = " + std::to_string(avista));
    auto d = abre(contrato);
    conn_->execute("update contrato set status = 'F', data_finalizado = current_date");
    d->type("valor", "999");
    d->click("salvar");
    EXPECT_EQ(d->lastMessage(), "Atenção! O contrato já se encontra encerrado e não pode ser alterado.");
    EXPECT_TRUE(d->showing("TForm_CadContrato"));
    // The refusal also turns the open editor into the read-only one, with the same line and no
    // question on closing.
    EXPECT_FALSE(d->enabled("salvar"));
    EXPECT_EQ(d->prop("valor", "readOnly"), true);
    EXPECT_EQ(d->caption("lbfinalizado"),
              "Contrato finalizado em " + scalar("select date_format(current_date, '%d/%m/%Y')") + ": somente leitura");
    EXPECT_EQ(scalar("select valor from contrato"), "100.00");
    d->click("fechar");
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
}

// A hold is given back by closing with Yes, and by that alone: No keeps it, and neither a later
// close nor the end of the session gives it back again. The 5 seats of others must stay untouched.
TEST_F(Editor, ClosingANewContractReleasesItsHoldOnce) {
    addReserva(pacote, 5);
    auto d = novo(3);
    EXPECT_EQ(andamento(pacote), "8|2|3");
    d->click("fechar");
    d->no();
    EXPECT_TRUE(d->showing("TForm_CadContrato"));
    EXPECT_EQ(andamento(pacote), "8|2|3");
    // Escape asks the same question.
    d->key("nomeclie", 27);
    ASSERT_NE(d->question(), nullptr);
    d->yes();
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
    EXPECT_EQ(andamento(pacote), "5|3|0");
    // The release is a new row with the opposite sign; the row of the hold is not deleted. The sum
    // is 5 + 3 - 3 = 5 over three rows.
    EXPECT_EQ(column("select quantidade from reserva order by id"), (Texts{"5", "3", "-3"}));
    EXPECT_EQ(d->get<int>([] { return session::UniMainModule()._qtde_reservas; }), 0);
    // The list and the counters were read again.
    EXPECT_EQ(contadores(*d), "10|40|0|5|35");
    // The session ending afterwards releases nothing more.
    d.reset();
    EXPECT_EQ(andamento(pacote), "5|3|0");
}

// The driver is destroyed with the editor still open, as when a user simply leaves. The end of the
// session has to release the 4 seats by itself, and the passenger in the grid is not saved.
TEST_F(Editor, ANewContractAbandonedByTheSessionsEndReleasesItsHold) {
    auto d = novo(4);
    passageiro(*d, "a meio caminho");
    d.reset();
    EXPECT_EQ(andamento(pacote), "0|2|0");
    EXPECT_EQ(contratos(), "");
}

// Contract, passengers and the end of the hold must be written together or not at all. The refusal
// comes on the second passenger, after the contract and the first one were already sent.
TEST_F(Editor, ASaveTheDatabaseRefusesHalfWayLeavesNothingBehindAndTheEditorAsTyped) {
    // The signal makes the insert fail with its own text, which the test then looks for in the
    // message box. The name is compared in capitals because that is how the editor stores it.
    conn_->execute("create trigger passageiro_recusa before insert on cliente_contrato for each row begin "
                   "if new.nome = 'RECUSADO' then signal sqlstate '45000' set message_text = 'Passageiro recusado "
                   "pelo banco'; end if; end");
    auto d = novo(2);
    escolheCliente(*d, ana);
    d->selectKey("forma", avista);
    d->type("edtobservacao", "tentativa");
    passageiro(*d, "aceito");
    passageiro(*d, "recusado");
    d->click("salvar");
    // ASSERT, since back() below needs at least one message.
    ASSERT_FALSE(d->messages().empty());
    EXPECT_EQ(d->messages().back().icon, "error");
    EXPECT_NE(d->lastMessage().find("Passageiro recusado pelo banco"), std::string::npos) << d->lastMessage();
    // Nothing of the save stayed: no contract, no passenger, the hold still open.
    EXPECT_EQ(contratos(), "");
    EXPECT_EQ(scalar("select count(*) from cliente_contrato"), "0");
    EXPECT_EQ(andamento(pacote), "2|1|2");
    // The editor is open with everything typed.
    EXPECT_TRUE(d->showing("TForm_CadContrato"));
    // The code is still empty, so the editor still treats the contract as new and the next save
    // inserts it; a code kept from the failed attempt would point to a row that does not exist.
    EXPECT_EQ(d->text("codigo"), "");
    EXPECT_EQ(d->text("nome"), "ANA PAULA");
    EXPECT_EQ(d->text("edtobservacao"), "tentativa");
    EXPECT_EQ(d->column("UniDBGrid1", "nome"), (Texts{"ACEITO", "RECUSADO"}));

    // Corrected, it saves once, whole.
    d->dblclickRow("UniDBGrid1", 1);
    d->type("nomeclie", "aceito também");
    d->click("UniButton1");
    d->click("salvar");
    EXPECT_FALSE(d->showing("TForm_CadContrato"));
    const int codigo = std::stoi(scalar("select codigo from contrato"));
    EXPECT_EQ(scalar("select group_concat(nome order by codigo) from cliente_contrato where contrato = " +
                     std::to_string(codigo)),
              "ACEITO,ACEITO TAMBÉM");
    EXPECT_EQ(andamento(pacote), "0|2|0");
    // Dropped here so that it does not outlast the test; SetUp covers the case where this line is
    // not reached.
    conn_->execute("drop trigger passageiro_recusa");
}

// The picker opened from the contract's client search hands over both code and name. Unlike the
// passenger search, closing it without a choice does change the boxes: 0 and an empty name.
TEST_F(Editor, TheClientsScreenHandsTheChosenClientOver) {
    auto d = novo(1);
    d->click("UniSpeedButton5");
    ASSERT_EQ(d->topForm(), "TformCliente");
    // The flag tells the client screen it was opened to choose someone, and is read inside the
    // session because the form belongs to it.
    EXPECT_TRUE(d->get<bool>([] { return registers::formCliente()->_pesquisando; }));
    d->type("edtpesquisa", "alves");
    d->click("btnFiltrar");
    d->dblclickRow("gridCliente", 0);
    EXPECT_EQ(d->topForm(), "TForm_CadContrato");
    EXPECT_EQ(d->text("cliente"), std::to_string(bruno));
    EXPECT_EQ(d->text("nome"), "BRUNO ALVES");

    // Closed without choosing, it hands back 0 and no name, taken as they are.
    d->click("UniSpeedButton5");
    ASSERT_EQ(d->topForm(), "TformCliente");
    // Its search box was emptied and searched again when it last closed.
    EXPECT_EQ(d->text("edtpesquisa"), "");
    d->key("gridCliente", 27);
    EXPECT_EQ(d->topForm(), "TForm_CadContrato");
    EXPECT_EQ(d->text("cliente"), "0");
    EXPECT_EQ(d->text("nome"), "");
}

// Two sessions save at the same instant, ten times over. If a contract took its key from anything
// but its own insert, passengers of one seller would turn up under the other's contract.
TEST_F(Editor, TwoSellersSavingNewContractsAtOnceEachGetTheirOwn) {
    constexpr int kRounds = 10;
    // The 40 seats of the package would not do: 2 sellers x 10 rounds x 2 passengers is 40, and
    // the holds left open at the end need 4 more.
    conn_->execute("update pacote set vagas = 1000");
    addContrato(pacote, ana, "A", 0);
    auto a = novo(2), b = novo(2);
    // Three parties: both sellers and the main thread. They meet twice a round, once with
    // everything typed and once after saving, so the two clicks on salvar start together.
    std::barrier sync(3);
    // One text for each thread, written only by that thread and read after the join, so no lock is
    // needed.
    std::string problems[2];
    std::vector<std::thread> threads;
    for (int s = 0; s < 2; ++s) {
        // s is captured by value, because the loop variable changes while the threads run.
        threads.emplace_back([&, s] {
            Driver& d = s ? *b : *a;
            for (int round = 0; round < kRounds; ++round) {
                try {
                    // The same client, package and option for both: only the insert's own key tells them apart.
                    escolheCliente(d, ana);
                    d.selectKey("forma", avista);
                    const std::string quem = std::string(s ? "B" : "A") + std::to_string(round);
                    passageiro(d, quem + " um");
                    passageiro(d, quem + " dois");
                } catch (const std::exception& e) {
                    problems[s] += e.what();
                }
                sync.arrive_and_wait();
                try {
                    d.click("salvar");
                    if (d.showing("TForm_CadContrato")) problems[s] += "não gravou: " + d.lastMessage() + "\n";
                    // Takes the next hold, which opens the next editor. It also runs after the
                    // last round, so each seller ends with 2 seats still held.
                    reservar(d, "2");
                } catch (const std::exception& e) {
                    problems[s] += e.what();
                }
                sync.arrive_and_wait();
            }
        });
    }
    // The main thread must arrive as often as the sellers do, twice a round, or the barrier for
    // three would never open.
    for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(problems[0], "");
    EXPECT_EQ(problems[1], "");
    // Every contract has its own seller's two passengers.
    const auto rows = conn_->query(
        "select group_concat(nome order by codigo) from cliente_contrato group by contrato order by contrato");
    // The contract added at the start has no passengers and so forms no group, leaving the 20
    // contracts of the two sellers.
    ASSERT_EQ(rows.size(), 2u * kRounds);
    for (const auto& r : rows) {
        const std::string nomes = r[0].value_or("");
        // The mark before the first space, such as A0, must belong to both names: A0 UM,A0 DOIS. A
        // passenger of the other seller or of another round breaks the equality.
        const std::string quem = nomes.substr(0, nomes.find(' '));
        EXPECT_EQ(nomes, quem + " UM," + quem + " DOIS");
    }
    // 20 saved contracts and the one added at the start make 21.
    EXPECT_EQ(scalar("select count(*) from contrato where cliente = " + std::to_string(ana)), std::to_string(2 * kRounds + 1));
    // Two holds still open (the editors of the last round), none lost or released twice.
    EXPECT_EQ(andamento(pacote).substr(0, andamento(pacote).find('|')), "4");
    a.reset();
    b.reset();
    EXPECT_EQ(andamento(pacote).substr(0, andamento(pacote).find('|')), "0");
}

}  // namespace
