#pragma once

namespace db {
class Dataset;
}

namespace session {

// Columns several datasets read alike, declared once.
// The client's columns a contract's row carries (the contracts list `qcontrato`, the contract
// document's `contratoimpressao`): their select list ("cliente.nome, …, cliente.ssp") and fields.
extern const char* const kColunasCliente;
void addCamposCliente(db::Dataset& ds);
// The package's own first columns (codigo to valor) as `pacote.*` reads them.
void addCamposPacote(db::Dataset& ds);
// The contract's four clauses, clausula1 to clausula4.
void addClausulas(db::Dataset& ds);

}  // namespace session
