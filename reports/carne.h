#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/values.h"
#include "reports/pdf.h"
#include "session/pix.h"

namespace db {
class Pool;
}

// "Carnê": a contract's open instalments on paper, one block each with its PIX code and QR, under
// the agency's heading.
namespace reports {

struct Carne {
    std::int32_t contrato = 0;
    std::string cliente, cpf, pacote;
    db::Decimal multaPct, jurosPct;
    std::vector<session::pix::PixParcela> parcelas;
};

// Reads the contract and makes the PIX of each open instalment for today. Throws
// server::UserError for a cancelled contract, one without open instalments, or the agency's PIX
// key not set.
Carne lerCarne(db::Pool& pool, std::int32_t contrato);

// A4: the agency (logo, legal name, CNPJ, address), then one block an instalment: contract,
// client, instalment "2/5", due date, value, the fine and interest the contract states, the QR and
// its code.
void gerarCarne(const Carne& c, const config::Agency& agencia, const std::shared_ptr<const pdf::Picture>& logo,
                const std::filesystem::path& arquivo, const pdf::Info& info);

}  // namespace reports
