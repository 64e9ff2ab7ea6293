#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/values.h"

namespace db {
class Pool;
}

// A passenger's papers for a chartered trip: the identity document (its type, number and
// issuing body), and, for a child, the travel authorisation and the guardian on board. Rules of
// plain values, for the contract editor, the passenger list of each bus and the check-in.
namespace session::documentos {

// The document types offered, the first the default (and what older passengers hold).
const std::vector<std::string>& tipos();

// Whether a passenger travelling with this document must have a CPF: an RG or a CNH. A passport,
// an RNE/CRNM or a birth certificate (foreigners, babies) may go without; a CPF typed is checked
// all the same.
bool exigeCpf(const std::string& tipo);

// Whether the CPF box holds nothing: no digit typed (the mask's own characters aside).
bool cpfVazio(const std::string& cpf);

// The issuing body that a client's "SSP" stands for: a state ("SP") is the state's public
// security office, "SSP/SP"; anything else ("SSP-SP", "DETRAN/RJ") as it is; empty stays empty.
std::string orgaoDoSsp(const std::string& ssp);

// Whole years of age on `dia`; a birthday counts from its day (29 February: 1 March in a common year).
int idade(db::Date nascimento, db::Date dia);

// A child travelling without a parent or guardian needs a written authorisation below this age.
constexpr int kIdadeAutorizacao = 16;

// Whether someone born on `nascimento` is under `anos` on `dia`; no date (none, 30/12/1899): no.
bool menorDe(const std::optional<db::Date>& nascimento, db::Date dia, int anos = kIdadeAutorizacao);

// Under 16 on the trip's day and no authorisation recorded.
bool autorizacaoPendente(const std::optional<db::Date>& nascimento, db::Date dia, bool autorizacao);

// "menor — autorização pendente", "menor" (under 16, authorised), or "".
std::string marcaMenor(const std::optional<db::Date>& nascimento, db::Date dia, bool autorizacao);

// Whether a name holds a surname: a second word that is not a linking particle (de, da, do,
// dos, das, e, d').
bool temSobrenome(const std::string& nome);

// What a passenger's document lacks for the passenger list, in that order ("sem sobrenome",
// "sem número do documento", "sem órgão emissor"); empty when complete.
std::vector<std::string> faltas(const std::string& nome, const std::string& numero, const std::string& orgao);

// A client's data as a passenger takes them: the client's RG and issuing body (from "SSP"),
// CPF and birth date.
struct DoCliente {
    bool existe = false;
    std::string nome, rg, orgao, cpf;
    std::optional<db::Date> nascimento;
};
DoCliente doCliente(db::Pool& pool, std::int32_t cliente);

// Records in the history the answer given at the bus door about a child under 16 without a
// recorded authorisation ("Deseja embarcar mesmo assim?"): whether the child boarded. In the
// caller's transaction when there is one (with the check-in it allowed).
void registraRespostaEmbarque(db::Pool& pool, std::int32_t passageiro, std::int32_t pacote, bool embarcou);

}  // namespace session::documentos
