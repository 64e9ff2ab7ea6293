#pragma once
#include <string>
#include <string_view>

namespace reports {

// The amount in Portuguese words, in capitals, in reais and centavos, as the contract prints it
// ("UM MIL, QUINHENTOS REAIS"): empty for 0, "VALOR INVÁLIDO!!!" below 0, above
// 999999999999.99 or for NaN. The amount is rounded to the nearest cent (halves away from zero),
// so every DECIMAL(15,2) value read into a double gives back its own cents.
std::string Extenso(double Valor);

// The words of one group of exactly three decimal digits, "000" to "999" (empty for "000").
// Throws std::invalid_argument for anything else.
std::string Mini(std::string_view Valor);

// The 18-character text Extenso cuts into groups: twelve integer digits in four groups of three
// joined by ".", then "," and the cents ("000.000.001.500,00"). Throws std::out_of_range for an
// amount Extenso rejects.
std::string ValorF(double Valor);

}  // namespace reports

// Callers written against the unqualified names find them here too.
using reports::Extenso;
using reports::Mini;
