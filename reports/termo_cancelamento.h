#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "reports/pdf.h"
#include "session/cancelamento.h"

// "Termo de cancelamento": what a contract's cancellation settled, for the client to sign.
namespace reports {

// Its lines as printed, in order: the contract and the client, the rule, then each amount in
// figures and in words (the value, what was received, the late charges, the rule's penalty and
// the one retained, the refund with its method and day or the credit, the instalments cancelled),
// the reason and who authorised it.
std::vector<std::string> linhasTermo(const session::cancelamento::Registro& r);

// The agency, the title, the lines above, place and date and the two signature lines.
void gerarTermoCancelamento(const session::cancelamento::Registro& r, const config::Agency& agencia,
                            const std::filesystem::path& arquivo, const pdf::Info& info);

}  // namespace reports
