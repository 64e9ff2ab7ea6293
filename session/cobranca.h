#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/values.h"
#include "session/financeiro.h"

namespace db {
class Dataset;
class Pool;
}  // namespace db

// Reminders ("Cobrança"): the open instalments due in 7 days, in 3 days, today, and late by 2 days
// or more; the message the client gets (by WhatsApp's click-to-chat or by e-mail) and the record
// of every reminder sent (table `lembrete`).
namespace session::cobranca {

using financeiro::Centavos;

struct Item {
    std::int32_t parcela = 0;  // parcela.codigo
    std::int32_t contrato = 0;
    int numero = 0;
    std::string parcelaTexto;  // "Entrada", "2/5"
    db::Date vencimento;
    int dias = 0;  // late (> 0), or due in -dias days
    std::string cliente, celular, email, pacote;
    std::optional<db::DateTime> saida;  // the package's departure
    Centavos devido = 0;  // today, with fine and interest when late
    std::string ultimo;   // the last reminder: "15/03/2024 10:02 WhatsApp por CHEFE", or ""
    std::string situacao() const;  // "Vence em 7 dias", "Vence hoje", "Vencida há 2 dias"
};

// The list for `hoje`, by due date, read through `q` (its statement and fields are set here; it stays
// open for a grid, with the computed columns `parcelatexto`, `situacao` and `devido` filled).
std::vector<Item> lista(db::Dataset& q, db::Date hoje);

// The client's first name as a person writes it: "MARIA DA SILVA" gives "Maria".
std::string primeiroNome(const std::string& nome);

// The package and its departure as the message names them: "PORTO SEGURO (saída em 20/05/2024 às
// 22:00)", or the package alone while it has none.
std::string pacoteESaida(const Item& i);

// The message: the client's first name, the package and its departure, the instalment, its due
// date, the amount due today and the PIX code.
std::string mensagem(const Item& i, const std::string& agencia, db::Date hoje, const std::string& codigoPix);

// A Brazilian mobile number as WhatsApp's link wants it ("5511987654321"), or "" when it is none.
std::string celularWhatsApp(const std::string& telefone);
// The standard click-to-chat address with the message.
std::string linkWhatsApp(const std::string& numero, const std::string& mensagem);
// Whether an e-mail address looks like one.
bool emailValido(const std::string& email);

// Whether a reminder of that instalment was sent on `dia`.
bool lembradoNoDia(db::Pool& pool, std::int32_t parcela, db::Date dia);
// Records a reminder sent now.
void registra(db::Pool& pool, const Item& i, const std::string& canal, const std::string& destino,
              std::int32_t usuario);

}  // namespace session::cobranca
