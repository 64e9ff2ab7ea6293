#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/dataset.h"
#include "db/values.h"
#include "reports/pdf.h"

namespace reports {

// The row of the contract's data source `qcontrato`: each value in its printed form (empty for
// a NULL), except the contract date, which the place-and-date line takes apart.
struct DadosContrato {
    std::string pacote, descricao, detalhes, minimo_pessoas;
    std::string nome, endereco, numero, bairro, cidade, uf, cep, telefone, celular, email;
    std::string estadocivil, profissao, sexo, nascimento, rg, cpf, complemento, nacionalidade, ssp;
    std::string login, descforma;
    std::string correcao, juros;  // rates as plain numbers: "2", "1,5"
    std::optional<db::Date> data;
    std::string mes;  // the month's name of `data`
    std::string clausula1, clausula2, clausula3, clausula4;
};

// A row of `qclientecontrato`.
struct PassageiroContrato {
    std::string nome, rg, cpf, dtnascimento, camiseta;
};

// Everything the contract document prints.
struct DocumentoContrato {
    DadosContrato qcontrato;
    std::vector<PassageiroContrato> qclientecontrato;
    std::vector<std::string> qpoltronacontrato;  // seat numbers, in the data source's order
    std::map<std::string, std::string> passageiroDaPoltrona;  // seat number: who sits there, when known
    bool cancelado = false;                      // printed with "CANCELADO" across every page
    std::string contrato;                        // the viewer's value "contrato"
    std::string valorpago;                       // the viewer's value "valorpago"
    db::Date hoje;                               // the day of printing
};

// The document's own data sources over `conexao`, each with the parameter `contrato`: the
// contract with its package and client (`contratoimpressao`) and its seats
// (`qpoltronascontrato`). The passengers are the session's `qcliente_contrato`, which the
// contract editor shares.
struct FontesContrato {
    explicit FontesContrato(const std::shared_ptr<db::Pool>& conexao);
    db::Dataset contratoimpressao;
    db::Dataset qpoltronascontrato;
};

// Reads the document's three data sources (`contratoimpressao`, `qcliente_contrato` and
// `qpoltronascontrato`), opening each one that is closed. The viewer's values `contrato` and
// `valorpago` are left for the caller.
DocumentoContrato lerContrato(db::Dataset& qcontrato, db::Dataset& qclientecontrato, db::Dataset& qpoltronacontrato);

// Writes the contract as a PDF file: A4, the title with the logo (none when `logo` is null), the
// seats, the opening paragraph, the passengers, the clauses and the signatures, continuing on
// new pages as needed. Throws std::runtime_error when the file cannot be written.
void gerarContrato(const DocumentoContrato& documento, const config::Agency& agencia,
                   const std::shared_ptr<const pdf::Picture>& logo, const std::filesystem::path& arquivo,
                   const pdf::Info& info);

// The agency's logo as the settings name it: VIALUNA_AGENCIA_LOGO, else files/logo.jpg, a
// relative path taken from the program's folder; null when it cannot be read.
std::shared_ptr<const pdf::Picture> logoDaAgencia(const config::Settings& settings);
// The logo uploaded on Dados da agência (`bytes`), else the settings' one.
std::shared_ptr<const pdf::Picture> logoDaAgencia(const config::Settings& settings, const std::string& bytes);

}  // namespace reports
