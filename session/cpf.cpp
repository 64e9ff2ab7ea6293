/*
 * Checks the two trailing digits of CPF and CNPJ numbers by weighted sums modulo 11, with no
 * lookup of whether the number exists.
 */
#include "session/cpf.h"

namespace session {

bool cpfValido(const std::string& Value) {
    std::string d;
    if (Value.size() == 14 && Value[3] == '.' && Value[7] == '.' && Value[11] == '-')
        d = Value.substr(0, 3) + Value.substr(4, 3) + Value.substr(8, 3) + Value.substr(12, 2);
    else if (Value.size() == 11)
        d = Value;
    else
        return false;
    int n[11];
    for (int i = 0; i < 11; ++i) {
        if (d[static_cast<std::size_t>(i)] < '0' || d[static_cast<std::size_t>(i)] > '9') return false;
        n[i] = d[static_cast<std::size_t>(i)] - '0';
    }
    int s1 = 0, s2 = 0;
    for (int i = 0; i < 9; ++i) s1 += n[i] * (10 - i);
    // The second sum includes the first check digit as typed, which is harmless because that digit
    // must match `c1` too.
    for (int i = 0; i < 10; ++i) s2 += n[i] * (11 - i);
    int c1 = 11 - s1 % 11, c2 = 11 - s2 % 11;
    // Results 10 and 11 become 0. With all zeros both sums are 0, 11 - 0 gives 11, hence 0, and
    // the number passes.
    if (c1 > 9) c1 = 0;
    if (c2 > 9) c2 = 0;
    return n[9] == c1 && n[10] == c2;
}

}  // namespace session

namespace session {

bool cnpjValido(const std::string& Value) {
    std::string d;
    for (char c : Value) {
        if (c >= '0' && c <= '9') d += c;
        else if (c != '.' && c != '/' && c != '-') return false;
    }
    // The size test comes first, so `d[0]` exists.
    if (d.size() != 14 || d.find_first_not_of(d[0]) == std::string::npos) return false;
    const auto digito = [&](std::size_t n) {
        static const int pesos[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
        int s = 0;
        // Weights are aligned to the right: 12 digits start at index 1 (weight 5), 13 at index 0
        // (weight 6).
        for (std::size_t i = 0; i < n; ++i) s += (d[i] - '0') * pesos[i + 13 - n];
        const int r = s % 11;
        return r < 2 ? 0 : 11 - r;
    };
    return d[12] - '0' == digito(12) && d[13] - '0' == digito(13);
}

}  // namespace session
