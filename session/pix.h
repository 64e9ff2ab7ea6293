#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/values.h"
#include "session/financeiro.h"

namespace db {
class Pool;
}

// PIX codes for the instalments: the static BR Code of the Brazilian central bank ("copia e
// cola", EMV merchant-presented fields) and its QR code.
namespace session::pix {

using financeiro::Centavos;

struct Cobranca {
    std::string chave;   // the agency's key as the code carries it (agencia::chavePix)
    std::string nome;    // the merchant's name, up to 25 letters without accents
    std::string cidade;  // the merchant's city, up to 15 letters without accents
    std::string txid;    // up to 25 letters and digits
    Centavos valor = 0;
};

// The code: 00 payload format, 26 merchant account (br.gov.bcb.pix and the key), 52 category
// 0000, 53 currency 986, 54 amount, 58 country BR, 59 name, 60 city, 62 with 05 the transaction
// id, 63 the CRC16-CCITT (0x1021, from 0xFFFF) of all before it and its own "6304".
std::string payload(const Cobranca& c);

// CRC16-CCITT as the BR Code counts it.
std::uint16_t crc16(std::string_view bytes);

// "CONTRATO12PARC2": the contract and the instalment a payment answers (0 the down payment).
std::string txid(std::int32_t contrato, int numero);

// The text in capitals of plain ASCII, accents taken off, at most `max` characters.
std::string semAcentos(const std::string& texto, std::size_t max);

// A QR code (error correction M) with its quiet zone of 4 modules, row by row.
struct Qr {
    int size = 0;
    std::vector<bool> dark;
};
Qr qr(const std::string& payload);

// The PIX of one instalment on `dia`: its open value while not due, the amount due that day with
// fine and interest once late.
struct PixParcela {
    std::int32_t contrato = 0;
    int numero = 0;
    std::string parcela;  // "Entrada" or "2/5"
    db::Date vencimento, dia;
    int diasAtraso = 0;
    Centavos valor = 0;
    std::string codigo;
};

// Reads the agency's key and the instalment and makes its code for today. Throws
// server::UserError (Portuguese) for a contract cancelled, an instalment paid or missing, or the
// agency's PIX key not set or malformed (saying where to set it).
PixParcela daParcela(db::Pool& pool, std::int32_t contrato, int numero);

// The same for every open instalment of the contract, in number order.
std::vector<PixParcela> doContrato(db::Pool& pool, std::int32_t contrato);

}  // namespace session::pix
