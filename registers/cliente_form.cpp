#include "registers/cliente_form.h"

#include <algorithm>

#include "db/counts.h"
#include "db/statement.h"
#include "session/main_module.h"

namespace registers {

using session::UniMainModule;

TformCliente* formCliente() { return instance<TformCliente>(); }

void escolherCliente(std::function<void(std::int32_t codigo, const std::string& nome)> escolhido) {
    TformCliente* f = formCliente();
    f->_pesquisando = true;
    f->ShowModal([escolhido = std::move(escolhido)](TUniForm* sender, int) {
        auto* clientes = static_cast<TformCliente*>(sender);
        escolhido(clientes->_codigo, clientes->_nome);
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

std::string clienteSearchSql(bool somenteAtivos, std::size_t pieces) {
    const std::string A = somenteAtivos ? "S" : "";
    // A client saved without a name still shows up on an empty search, where it can be named.
    std::string sql = "select * from cliente  where case when (\"" + A + "\" = \"\") then true else ativo = \"" + A +
                      "\" end " + "   and ((ifnull(nome, \"\") like :pesquisa)) ";
    for (std::size_t i = 0; i < pieces; ++i)
        sql += "and codigo in (select t.cliente from cliente_trigrama t where t.trigrama = :trigrama" + std::to_string(i) + ") ";
    return sql;
}

std::vector<std::string> clienteNamePieces(std::string_view typed) {
    std::vector<std::string_view> chars;  // UTF-8 characters, as the name's collation counts them
    for (std::size_t i = 0; i < typed.size();) {
        const auto c = static_cast<unsigned char>(typed[i]);
        const std::size_t n = std::min<std::size_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1, typed.size() - i);
        chars.push_back(typed.substr(i, n));
        i += n;
    }
    std::vector<std::string> all;
    for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
        std::string piece = std::string(chars[i]) + std::string(chars[i + 1]) + std::string(chars[i + 2]);
        if (std::find(all.begin(), all.end(), piece) == all.end()) all.push_back(std::move(piece));
    }
    constexpr std::size_t kMost = 6;
    if (all.size() <= kMost) return all;
    std::vector<std::string> spread;
    for (std::size_t k = 0; k < kMost; ++k) spread.push_back(all[k * (all.size() - 1) / (kMost - 1)]);
    return spread;
}

void TformCliente::btnFiltrarClick() {
    db::Dataset& qcliente = UniMainModule().qcliente;
    const std::vector<std::string> pieces = clienteNamePieces(edtpesquisa->Text());
    qcliente.close();
    qcliente.setSql(clienteSearchSql(somenteativos->Checked(), pieces.size()));
    // Only the page the grid shows is read; the register grows with the years. Without a text
    // the search is every (active) client, which the database keeps counted.
    qcliente.setPageReading(50, "nome, codigo",
                            edtpesquisa->Text().empty() ? db::keptCountSql("cliente", somenteativos->Checked()) : "");
    qcliente.paramByName("pesquisa").setString(db::likeContains(edtpesquisa->Text()));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        qcliente.paramByName("trigrama" + std::to_string(i)).setString(pieces[i]);
    qcliente.open();
}

void TformCliente::gridClienteColumnSort(TUniDBGridColumn* Column, bool Direction) {
    UniMainModule().SortColumn(UniMainModule().qcliente, Column->FieldName, Direction);
}

void TformCliente::gridClienteDblClick() {
    if (_pesquisando) pickCurrentRow("nome");
}

}  // namespace registers
