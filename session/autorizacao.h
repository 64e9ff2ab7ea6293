#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace db {
class Dataset;
class Pool;
}  // namespace db
namespace server {
class Session;
}

// A supervisor's word on an action that forgives money or rewrites what was received: his login
// and password checked as the sign-in checks them (session/sign_in.h, its count of attempts
// included), and, inside the action's own transaction, his rights read again and the
// authorisation recorded (table autorizacao, and so the contract's history).
namespace session::autorizacao {

struct Supervisor {
    std::int32_t codigo = 0;
    std::string login;
};

enum class Conferencia { Autorizado, Recusada, NaoSupervisor, TentativasDemais };

struct Resposta {
    Conferencia resultado = Conferencia::Recusada;
    Supervisor supervisor;
};

// One attempt at a supervisor's login and password, counted as a sign-in attempt.
Resposta confere(db::Dataset& qaux, const std::string& login, const std::string& senha, server::Session* session);

// What the dialog says of a refused attempt.
std::string mensagem(Conferencia c);

// The guarded actions, as the history names them.
namespace acao {
inline constexpr const char* kRecebimento = "recebimento";
inline constexpr const char* kParcelas = "novas parcelas";
inline constexpr const char* kEstorno = "estorno";
inline constexpr const char* kCancelamento = "cancelamento";
inline constexpr const char* kVendaFora = "venda fora do estabelecimento";
}  // namespace acao

// "Atenção! Dispensa de multa de R$ 10,00 precisa da autorização de um supervisor. Nada foi gravado."
std::string faltaAutorizacao(const std::vector<std::string>& oque);

// "dispensa de multa de R$ 10,00; data do recebimento 02/03/2025"
std::string descreve(const std::vector<std::string>& oque);

// Inside the action's transaction: refuses (server::UserError) unless `supervisor` is an active
// supervisor now (his row read with a shared lock, so that a demotion waits for the action), and
// records who authorised what for whom.
void registra(db::Pool& pool, std::int32_t contrato, const std::string& acao, const std::string& detalhe,
              std::int32_t usuario, std::int32_t supervisor);

}  // namespace session::autorizacao
