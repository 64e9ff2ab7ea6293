#include "reports/extenso.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace reports {
namespace {

// Index 0 is never used: 1..20 are one to twenty, 21..27 the tens thirty to ninety (18 + digit),
// 28..36 the hundreds (27 + digit).
constexpr const char* Texto[37] = {
    "",
    "UM",        "DOIS",      "TRES",         "QUATRO",     "CINCO",      "SEIS",
    "SETE",      "OITO",      "NOVE",         "DEZ",        "ONZE",       "DOZE",
    "TREZE",     "CATORZE",   "QUINZE",       "DEZESSEIS",  "DEZESSETE",  "DEZOITO",
    "DEZENOVE",  "VINTE",     "TRINTA",       "QUARENTA",   "CINQÜENTA",  "SESSENTA",
    "SETENTA",   "OITENTA",   "NOVENTA",      "CENTO",      "DUZENTOS",   "TREZENTOS",
    "QUATROCENTOS", "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS",
};

constexpr const char* kInvalido = "VALOR INVÁLIDO!!!";

// The extended-precision bound keeps 999999999999.99 valid although its double lies just below it.
bool foraDaFaixa(double Valor) {
    return std::isnan(Valor) || Valor < 0 ||
           static_cast<long double>(Valor) > 999999999999.99L;
}

// Rounds to whole cents from the value's first 15 significant digits: a double holds every
// decimal of up to 15 digits (all of DECIMAL(15,2)) closely enough that these digits are exactly
// the decimal it was read from, so 0.29 gives 29 cents, not 28.999...; halves go up.
std::int64_t emCentavos(double Valor) {
    if (Valor == 0) return 0;  // also -0.0
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, Valor, std::chars_format::scientific, 14);
    if (res.ec != std::errc{}) throw std::out_of_range(kInvalido);
    // buf holds "d.ddddddddddddddde±XX": 15 digits D and the exponent E; Valor = D * 10^(E-14).
    std::int64_t digitos = 0;
    const char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.') digitos = digitos * 10 + (*p - '0');
    int expoente = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, expoente);
    // Cents = D * 10^(E-12); in range E <= 11, so this is always a division.
    const int corte = 12 - expoente;
    if (corte > 16) return 0;  // below a tenth of a cent
    std::int64_t divisor = 1;
    for (int i = 0; i < corte; ++i) divisor *= 10;
    const std::int64_t centavos = digitos / divisor;
    return digitos % divisor * 2 >= divisor ? centavos + 1 : centavos;
}

std::string formataCentavos(std::int64_t centavos) {
    std::string digitos(14, '0');
    for (int i = 13; i >= 0 && centavos > 0; --i, centavos /= 10)
        digitos[static_cast<std::size_t>(i)] = static_cast<char>('0' + centavos % 10);
    return digitos.substr(0, 3) + "." + digitos.substr(3, 3) + "." + digitos.substr(6, 3) + "." +
           digitos.substr(9, 3) + "," + digitos.substr(12, 2);
}

}  // namespace

std::string Mini(std::string_view Valor) {
    if (Valor.size() != 3 || Valor.find_first_not_of("0123456789") != std::string_view::npos)
        throw std::invalid_argument("Grupo de três dígitos inválido: \"" + std::string(Valor) + "\"");
    const int c = Valor[0] - '0', d = Valor[1] - '0', u = Valor[2] - '0';
    const int n = c * 100 + d * 10 + u;
    if (n == 0) return "";
    if (n <= 20) return Texto[n];
    if (n < 100) return std::string(Texto[18 + d]) + (u != 0 ? std::string(" E ") + Texto[u] : "");

    std::string s = n == 100 ? "CEM" : Texto[27 + c];
    const int r = d * 10 + u;
    if (r >= 1 && r <= 20) {
        s += " E ";
        s += Texto[r];
    } else if (r > 20) {
        s += " E ";
        s += Texto[18 + d];
        if (u != 0) {
            s += " E ";
            s += Texto[u];
        }
    }
    return s;
}

std::string ValorF(double Valor) {
    if (foraDaFaixa(Valor)) throw std::out_of_range(kInvalido);
    return formataCentavos(emCentavos(Valor));
}

std::string Extenso(double Valor) {
    if (foraDaFaixa(Valor)) return kInvalido;
    const std::int64_t centavos = emCentavos(Valor);
    const std::string valorF = formataCentavos(centavos);
    const std::string_view f = valorF;
    const std::string_view Bilhao = f.substr(0, 3), Milhao = f.substr(4, 3),
                           Milhar = f.substr(8, 3), Centena = f.substr(12, 3);
    const std::string Centavos = "0" + valorF.substr(16, 2);

    std::string s;
    bool temPalavras = false;
    const auto grupo = [&](std::string_view g, const char* um, const char* varios) {
        const std::string palavras = Mini(g);
        if (palavras.empty()) return;
        if (temPalavras) s += ", ";
        s += palavras;
        if (um) {
            s += " ";
            s += g == "001" ? um : varios;
        }
        temPalavras = true;
    };
    grupo(Bilhao, "BILHAO", "BILHOES");
    grupo(Milhao, "MILHAO", "MILHOES");
    grupo(Milhar, "MIL", "MIL");
    grupo(Centena, nullptr, nullptr);

    // Taken from the rounded amount, so the currency word always agrees with the words before it.
    const std::int64_t reais = centavos / 100;
    if (reais > 1) s += " REAIS";
    else if (reais == 1) s += " REAL";

    const std::string palavrasCentavos = Mini(Centavos);
    if (!palavrasCentavos.empty()) {
        if (temPalavras) s += " E ";
        s += palavrasCentavos + " CENTAVOS";
    }
    return s;
}

}  // namespace reports
