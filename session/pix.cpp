/*
 * Builds the text of a PIX charge for a contract's open instalments, and draws such a text as a QR
 * matrix. The contract supplies the amount due on its current day, the agency's settings supply
 * key, name and city, and both meet in one charge that is serialised as nested id-length-value
 * fields closed by a checksum. Problems the user can correct are thrown as UserError.
 */
#include "session/pix.h"

#include <glib.h>
#include <qrencode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "server/user_error.h"
#include "session/agencia.h"

namespace session::pix {
namespace {

using server::UserError;

// Id, two-digit byte length, then the value: campo("53", "986") gives "5303986". A nested field is
// built first, so that the outer length covers it whole.
std::string campo(const char* id, const std::string& valor) {
    char tamanho[3];
    std::snprintf(tamanho, sizeof tamanho, "%02zu", valor.size());
    return std::string(id) + tamanho + valor;
}

// Integer arithmetic keeps the cents exact: 123456 gives "1234.56" and 5 gives "0.05". Expects an
// amount that is not negative.
std::string reais(Centavos c) {
    char out[32];
    std::snprintf(out, sizeof out, "%lld.%02lld", static_cast<long long>(c / 100), static_cast<long long>(c % 100));
    return out;
}

std::string nomeParcela(int numero, int total) {
    return numero == 0 ? "Entrada" : std::to_string(numero) + "/" + std::to_string(total);
}

}  // namespace

// Bitwise CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection and no final xor;
// "123456789" gives 0x29B1.
std::uint16_t crc16(std::string_view bytes) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char b : bytes) {
        crc ^= static_cast<std::uint16_t>(b) << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
    }
    return crc;
}

std::string semAcentos(const std::string& texto, std::size_t max) {
    // GLib replaces accented letters with plain ones and writes '?' for what it cannot convert,
    // which is why the loop drops '?', even one typed by the user.
    std::unique_ptr<gchar, decltype(&g_free)> ascii(g_str_to_ascii(texto.c_str(), "C"), g_free);
    std::string out;
    for (const char* p = ascii.get(); p && *p && out.size() < max; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E || c == '?') continue;
        out += static_cast<char>(std::toupper(c));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Trimming comes after the cut, which may end on a space: "São Paulo" with max 4 becomes "SAO
    // ", then "SAO".
    return out;
}

// The fixed words take 12 of the 25 characters payload keeps, leaving 13 for both numbers.
std::string txid(std::int32_t contrato, int numero) {
    return "CONTRATO" + std::to_string(contrato) + "PARC" + std::to_string(numero);
}

std::string payload(const Cobranca& c) {
    std::string p = campo("00", "01");
    p += campo("26", campo("00", "br.gov.bcb.pix") + campo("01", c.chave));
    p += campo("52", "0000");
    p += campo("53", "986");
    p += campo("54", reais(c.valor));
    p += campo("58", "BR");
    p += campo("59", c.nome.substr(0, 25));
    p += campo("60", c.cidade.substr(0, 15));
    p += campo("62", campo("05", c.txid.substr(0, 25)));
    // The checksum also covers its own id and length, so "6304" must be appended before crc16
    // runs.
    p += "6304";
    char crc[5];
    std::snprintf(crc, sizeof crc, "%04X", crc16(p));
    return p + crc;
}

Qr qr(const std::string& payload) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(payload.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!code) throw std::runtime_error("não foi possível gerar o QR code do PIX");
    // Four light modules surround the code on each side: a width of 25 gives a size of 33, and its
    // first module lands at index 4 * 33 + 4 = 136.
    constexpr int margem = 4;
    Qr out;
    out.size = code->width + 2 * margem;
    out.dark.assign(static_cast<std::size_t>(out.size) * out.size, false);
    for (int r = 0; r < code->width; ++r)
        for (int c = 0; c < code->width; ++c)
            out.dark[static_cast<std::size_t>(r + margem) * out.size + c + margem] =
                code->data[r * code->width + c] & 1;
    return out;
}

namespace {

// The agency's half of every code: its key, name and city.
Cobranca daAgencia(db::Pool& pool) {
    const agencia::Dados a = agencia::ler(pool);
    Cobranca c;
    c.chave = agencia::chavePix(a.valor("pix_tipo"), a.valor("pix_chave"));
    c.nome = semAcentos(a.valor("pix_nome").empty() ? a.valor("nome_curto") : a.valor("pix_nome"), 25);
    c.cidade = semAcentos(a.valor("pix_cidade").empty() ? a.valor("cidade") : a.valor("pix_cidade"), 15);
    // Checked after conversion, since a name made only of unconvertible characters also ends up
    // empty.
    if (c.nome.empty() || c.cidade.empty())
        throw UserError("Atenção! Informe o nome e a cidade do PIX em Dados da agência, no menu principal.");
    return c;
}

PixParcela monta(const Cobranca& agencia, const financeiro::Contrato& c, const financeiro::ParcelaAberta& p) {
    int total = 0;
    // The total is the highest number, not the count, so the down payment (0) is left out: 0, 1,
    // 2, 3 label the third entry "2/3".
    for (const financeiro::ParcelaAberta& q : c.parcelas) total = std::max(total, q.numero);
    PixParcela out;
    out.contrato = c.codigo;
    out.numero = p.numero;
    out.parcela = nomeParcela(p.numero, total);
    out.vencimento = p.vencimento;
    out.dia = c.hoje;
    out.diasAtraso = financeiro::diasAtraso(p.vencimento, c.hoje);
    out.valor = financeiro::devidoNoDia(p, c.multaPct, c.jurosPct, c.hoje);
    // Copied so that each instalment sets its own txid and amount on the shared agency data.
    Cobranca cob = agencia;
    cob.txid = txid(c.codigo, p.numero);
    cob.valor = out.valor;
    out.codigo = payload(cob);
    return out;
}

financeiro::Contrato contratoAberto(db::Pool& pool, std::int32_t contrato) {
    financeiro::Contrato c = financeiro::lerContrato(pool, contrato);
    if (!c.existe) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
    if (c.status == "C") throw UserError("Atenção! O contrato está cancelado: não se gera PIX para ele.");
    return c;
}

}  // namespace

PixParcela daParcela(db::Pool& pool, std::int32_t contrato, int numero) {
    const financeiro::Contrato c = contratoAberto(pool, contrato);
    for (const financeiro::ParcelaAberta& p : c.parcelas) {
        if (p.numero != numero) continue;
        // Tested before the agency is read, so a paid instalment is reported even when the PIX
        // settings are incomplete.
        if (p.aberto() <= 0) throw UserError("Atenção! Esta parcela já está paga.");
        return monta(daAgencia(pool), c, p);
    }
    throw UserError("Atenção! Parcela não encontrada neste contrato.");
}

std::vector<PixParcela> doContrato(db::Pool& pool, std::int32_t contrato) {
    const financeiro::Contrato c = contratoAberto(pool, contrato);
    std::vector<PixParcela> out;
    // Read once for the whole list and before the loop, so incomplete settings throw even when
    // nothing is open.
    const Cobranca agencia = daAgencia(pool);
    for (const financeiro::ParcelaAberta& p : c.parcelas)
        if (p.aberto() > 0) out.push_back(monta(agencia, c, p));
    return out;
}

}  // namespace session::pix
