/*
 * Turns nullable database values into the text printed on documents; the price and the signature
 * line are composed from the simpler pieces.
 */
#include "reports/textos.h"

#include "reports/extenso.h"

namespace reports {

std::string textoTaxa(const std::optional<db::Decimal>& taxa) {
    return taxa ? db::formatNumber(*taxa, "0.###") : std::string();
}

std::string textoData(const std::optional<db::Date>& data) {
    return data && *data != db::Date::zero() ? data->text() : std::string();
}

std::string textoDinheiro(const std::optional<db::Decimal>& valor) {
    return valor ? "R$ " + db::formatNumber(*valor, "#,##0.00") : std::string();
}

std::string textoValorPago(const std::optional<db::Decimal>& valor) {
    // The zero has two places and is no longer NULL, so textoDinheiro prints "R$ 0,00" here
    // instead of nothing.
    const db::Decimal v = valor.value_or(db::Decimal{0, 2});
    return textoDinheiro(v) + " (" + Extenso(v.toDouble()) + "). ";
}

std::string linhaLocalData(const std::string& cidade, const std::string& uf, const std::optional<db::Date>& data,
                           const std::string& mes) {
    std::string dia, ano;
    // Without a date the city, the month and the linking words are still printed. A year below
    // 1000 is padded, so 987 becomes "0987".
    if (data && *data != db::Date::zero()) {
        int y, m, d;
        data->split(y, m, d);
        dia = std::to_string(d);
        ano = std::to_string(y);
        while (ano.size() < 4) ano.insert(0, 1, '0');
    }
    return cidade + " - " + uf + ", " + dia + " de " + mes + " de " + ano + ".";
}

}  // namespace reports
