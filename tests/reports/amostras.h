#pragma once
// Documents to print in the tests: a contract and a package as an agency would fill them.
#include <string>

#include "config/settings.h"
#include "reports/documento_contrato.h"
#include "reports/relatorio_pacote.h"

namespace vtest {

// The agency values of the README's defaults.
config::Agency agenciaExemplo();
// A contract of 5 March 2020 with three seats and two passengers, the client without a birth
// date, rates 2 and 1, value 1500 and short package paragraphs.
reports::DocumentoContrato contratoExemplo();
// A package with the given number of passengers, named in order.
reports::DocumentoPacote pacoteExemplo(int passageiros);
// A text of about `chars` characters made of numbered words ("w1abc w2abc ..."), each word
// found once, so that a lost or doubled piece shows.
std::string textoLongo(const std::string& marca, std::size_t chars);

}  // namespace vtest
