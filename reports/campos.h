#pragma once
#include <string>

#include "db/dataset.h"
#include "reports/pdf.h"

// What every document reads and prints with: a field's text, the sans-serif font, the warning colour.
namespace reports {

inline const std::string kArial = "Arial,Liberation Sans";
// Late amounts and warnings.
inline constexpr pdf::Color kAlerta = pdf::rgb(170, 0, 0);

// The field's text; empty for a NULL.
inline std::string texto(const db::Dataset& ds, const char* campo) {
    const db::Field& f = ds.fieldByName(campo);
    return f.isNull() ? std::string() : f.asString();
}

}  // namespace reports
