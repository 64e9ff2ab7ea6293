/*
 * Lists the clients and also serves as a picker for other screens, with one form per session for
 * both uses. Each search builds its SQL with clienteSearchSql and runs it on the session's shared
 * qcliente dataset, which the grid shows. In picking mode, set by escolherCliente, a double click
 * chooses the row, and the caller's function gets the code and name once the form closes.
 */
#include "registers/cliente_form.h"

#include "db/counts.h"
#include "db/statement.h"
#include "session/main_module.h"

namespace registers {

using session::UniMainModule;

TformCliente* formCliente() { return instance<TformCliente>(); }

void escolherCliente(std::function<void(std::int32_t codigo, const std::string& nome)> escolhido) {
    TformCliente* f = formCliente();
    f->_pesquisando = true;
    // The dialog's result is ignored: the caller's function runs at every close, with what _codigo
    // and _nome hold then.
    f->ShowModal([escolhido = std::move(escolhido)](TUniForm* sender, int) {
        auto* clientes = static_cast<TformCliente*>(sender);
        escolhido(clientes->_codigo, clientes->_nome);
        // The next opening would otherwise start with this search's text and rows, as the form is
        // reused.
        clientes->edtpesquisa->Clear();
        clientes->btnFiltrarClick();
    });
}

TformCliente::TformCliente() : RegisterForm(UniMainModule().qcliente, "Clientes", 992, 503) {
    SetCaption("Clientes");
    addSearch(305, false, false);
    somenteativos = make<TUniCheckBox>(UniSimplePanel1, "somenteativos")->align(alLeft)->width(130)
                        ->margins(10, 3, 3, 3)->caption("Somente Ativos")->checked(true);
    gridCliente = addGrid("gridCliente", {
        {"ativo", "Ativo", 64, true},           {"codigo", "Código", 64, true},
        {"data", "Data", 64, true},             {"nome", "Nome", 260, true},
        {"endereco", "Endereço", 297, true},    {"numero", "Número", 64, true},
        {"bairro", "Bairro", 178, true},        {"complemento", "Complemento", 138, true},
        {"cidade", "Cidade", 176, true},        {"uf", "UF", 40, true},
        {"cep", "CEP", 89, true},               {"telefone", "Telefone", 124, true},
        {"celular", "Celular", 124, true},      {"email", "Email", 261, true},
        {"estadocivil", "Estado civil", 93, true}, {"profissao", "Profissão", 139, true},
        {"sexo", "Sexo", 40, true},             {"nascimento", "Nascimento", 76, true},
        {"rg", "RG", 113, true},                {"ssp", "SSP", 34, false},
        {"cpf", "CPF", 122, true},              {"nacionalidade", "Nacionalidade", 121, false},
    });
    flagColumn(gridCliente, "ativo", "Sim", "Não");
    gridCliente->OnColumnSort = [this](TUniDBGridColumn* Column, bool Direction) { gridClienteColumnSort(Column, Direction); };
    gridCliente->OnDblClick = [this] { gridClienteDblClick(); };
}

// Only the number of pieces enters the SQL; the typed text is bound later as parameters. Two
// pieces add conditions on :trigrama0 and :trigrama1, and a client must meet both. The like
// remains the real test, since a name can contain every piece without containing the text itself.
std::string clienteSearchSql(bool somenteAtivos, std::size_t pieces) {
    // With "S" the case compares "S" to an empty text, fails, and falls to ativo = "S"; with an
    // empty A it is true for every row.
    const std::string A = somenteAtivos ? "S" : "";
    // A row without a name (none is saved so any more) is not listed: it would head the list.
    std::string sql = "select * from cliente  where case when (\"" + A + "\" = \"\") then true else ativo = \"" + A +
                      "\" end " + "   and nome <> \"\" and ((nome like :pesquisa)) ";
    for (std::size_t i = 0; i < pieces; ++i)
        sql += "and codigo in (select t.cliente from cliente_trigrama t where t.trigrama = :trigrama" + std::to_string(i) + ") ";
    return sql;
}

void TformCliente::btnFiltrarClick() {
    db::Dataset& qcliente = UniMainModule().qcliente;
    // The same list sets how many parameters the SQL declares and fills them below, so the two
    // cannot differ.
    const std::vector<std::string> pieces = db::textPieces(edtpesquisa->Text());
    // The order matters: the dataset is closed before its SQL changes, and parameters are filled
    // only once the SQL that names them is set.
    qcliente.close();
    qcliente.setSql(clienteSearchSql(somenteativos->Checked(), pieces.size()));
    // Only the page the grid shows is read; the register grows with the years. Without a text
    // the search is every (active) client, which the database keeps counted.
    qcliente.setPageReading(50, "nome, codigo",
                            edtpesquisa->Text().empty() ? db::keptCountSql("cliente", somenteativos->Checked(), "nome") : "");
    qcliente.paramByName("pesquisa").setString(db::likeContains(edtpesquisa->Text()));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        qcliente.paramByName("trigrama" + std::to_string(i)).setString(pieces[i]);
    qcliente.open();
}

void TformCliente::gridClienteColumnSort(TUniDBGridColumn* Column, bool Direction) {
    UniMainModule().SortColumn(UniMainModule().qcliente, Column->FieldName, Direction);
}

void TformCliente::gridClienteDblClick() {
    // While merely browsing the register, a double click does nothing.
    if (_pesquisando) pickCurrentRow("nome");
}

}  // namespace registers
