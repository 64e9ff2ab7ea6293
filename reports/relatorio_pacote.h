#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "db/dataset.h"
#include "reports/pdf.h"

namespace reports {

// A row of the package report's `qclientepacote`, as printed.
struct PassageiroPacote {
    std::string nome, rg, cpf, dtnascimento;
};

// Everything the package report prints, each value in its printed form (empty for a NULL).
struct DocumentoPacote {
    bool temPacote = false;  // the package block is printed only for a package that exists
    std::string codigo, data, pacote, vagas, minimo_pessoas, valor;
    std::vector<PassageiroPacote> passageiros;
    // With several vehicles, the same passengers once more in one section a vehicle (its title
    // naming it and its plate), then those without a seat: printed instead of the one list.
    struct Secao {
        std::string titulo;
        std::vector<PassageiroPacote> passageiros;
    };
    std::vector<Secao> porOnibus;
};

// The report's data sources over `conexao`, each with the parameter `pacote`: the package
// (`qpacoteimpressao`) and the passengers of its contracts not cancelled, by name
// (`qclientepacote`).
struct FontesPacote {
    explicit FontesPacote(const std::shared_ptr<db::Pool>& conexao);
    db::Dataset qpacoteimpressao;
    db::Dataset qclientepacote;
};

// Reads the report's two data sources, opening each one that is closed.
DocumentoPacote lerPacote(db::Dataset& qpacote, db::Dataset& qclientepacote);
// For a package with several vehicles, fills `porOnibus` from the boarding list: each
// vehicle's passengers by name, then "Sem poltrona". Nothing for one vehicle: the report is the one list.
void separaPorOnibus(DocumentoPacote& documento, const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote);

// Writes the passenger list of the package as a PDF file: A4, the title, the package, one row per
// passenger (in one section a vehicle when `porOnibus` has them) continuing on new pages above
// the empty footer, and the number of rows. Throws
// std::runtime_error when the file cannot be written.
void gerarRelatorioPacote(const DocumentoPacote& documento, const std::filesystem::path& arquivo,
                          const pdf::Info& info);

}  // namespace reports
