#pragma once
#include <optional>
#include <string>

#include "db/values.h"

// How the documents print their values: plain functions of the values, tested on their own.
namespace reports {

// A rate of three places as a plain number with a decimal comma and no trailing zeros:
// 2.000 gives "2", 1.500 gives "1,5"; nothing for a NULL.
std::string textoTaxa(const std::optional<db::Decimal>& taxa);

// A date as "dd/mm/yyyy"; nothing for a NULL or the zero date (1899-12-30).
std::string textoData(const std::optional<db::Date>& data);

// An amount as "R$ 1.234,56"; nothing for a NULL.
std::string textoDinheiro(const std::optional<db::Decimal>& valor);

// The price as the contract states it: the amount in figures, then in words, closed by "). "
// ("R$ 1.500,00 (UM MIL, QUINHENTOS REAIS). "). A NULL amount reads as 0.
std::string textoValorPago(const std::optional<db::Decimal>& valor);

// The line above the signatures: "São Paulo - SP, 5 de Março de 2020.". `mes` is the month's
// name as the contract's statement gives it; day and year are left out when there is no date.
std::string linhaLocalData(const std::string& cidade, const std::string& uf, const std::optional<db::Date>& data,
                           const std::string& mes);

}  // namespace reports
