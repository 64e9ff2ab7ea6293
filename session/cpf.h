#pragma once
#include <string>

namespace session {

// The Brazilian CPF check digits of `Value`, written "999.999.999-99" or as eleven digits.
// Repeated digits ("000.000.000-00") pass: travellers without a CPF are written so.
bool cpfValido(const std::string& Value);

}  // namespace session

namespace session {

// The CNPJ check digits of `Value`, written "99.999.999/9999-99" or as fourteen digits; repeated
// digits ("00.000.000/0000-00") fail.
bool cnpjValido(const std::string& Value);

}  // namespace session
