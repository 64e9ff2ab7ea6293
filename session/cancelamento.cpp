/*
 * Works out the penalty for cancelling a contract from tiers of days before departure, and settles
 * the contract's money in the database. Plain functions do the arithmetic and the checks: regra
 * picks a tier, propoe turns it into cents, recusa and precisaSupervisor judge the seller's
 * choice. situacaoDe feeds them from the stored contract, for the dialog through ler and again
 * inside cancelar, which repeats the whole proposal after taking the row lock. The functions that
 * change a contract lock it before reading it, because their decision depends on what they read.
 */
#include "session/cancelamento.h"

#include <algorithm>

#include "db/pool.h"
#include "db/transaction.h"
#include "server/user_error.h"
#include "session/autorizacao.h"
#include "session/consulta.h"
#include "session/datas.h"
#include "session/vagas.h"

namespace session::cancelamento {

namespace {

using server::UserError;
namespace fin = session::financeiro;
namespace k = session::consulta;

std::string reais(Centavos c) { return "R$ " + fin::texto(c); }

std::string dias(int n) { return std::to_string(n) + (n == 1 || n == -1 ? " dia" : " dias"); }

std::string aparado(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The contract's status, its row locked by writing it first ("" when there is none).
std::string trava(db::Pool& pool, std::int32_t contrato) {
    session::travaContrato(pool, contrato);
    const auto rows = k::linhas(pool, "select status from contrato where codigo = :codigo for update",
                                k::param("codigo", contrato));
    // Empty is kept for a missing row alone: a contract whose status is blank reads as "A", so
    // callers can take an empty result as nonexistent.
    return rows.empty() ? std::string() : k::txt(rows[0][0]).empty() ? std::string("A") : k::txt(rows[0][0]);
}

// The cancellation's own statements, as the contracts screen always ran them.
void cancelaEFreiaPoltronas(db::Pool& pool, std::int32_t contrato) {
    k::executa(pool, "update contrato set status = \"C\" , data_finalizado = null  where codigo = :codigo",
               k::param("codigo", contrato));
    k::executa(pool, "delete from modeloonibus_contrato  where contrato = :codigo", k::param("codigo", contrato));
}

// The day used is the one lerContrato returns in hoje, so the tier, the date checks and the day
// recorded by cancelar all rest on a single date.
Situacao situacaoDe(db::Pool& pool, std::int32_t contrato) {
    Situacao s;
    s.contrato = fin::lerContrato(pool, contrato);
    const fin::Contrato& c = s.contrato;
    s.faixas = faixasDoPacote(pool, c.pacoteCodigo);
    std::optional<db::Date> saida;
    if (c.saida) saida = c.saida->date();
    s.proposta = propoe(regra(s.faixas, saida, c.hoje, c.data, c.foraEstabelecimento), c.total(), c.pagoPrincipal);
    return s;
}

}  // namespace

const std::vector<Faixa>& faixasPadrao() {
    static const std::vector<Faixa> f = {{31, db::Decimal{1000, 2}}, {21, db::Decimal{2000, 2}}};
    return f;
}

// Most days first is the order regra and nomeFaixa depend on: the first tier reached is the one
// with the most days that still fits, and a tier's upper bound is read from the one before it.
std::vector<Faixa> ordenadas(std::vector<Faixa> faixas) {
    std::stable_sort(faixas.begin(), faixas.end(), [](const Faixa& a, const Faixa& b) { return a.dias > b.dias; });
    return faixas;
}

std::string recusaFaixas(const std::vector<Faixa>& faixas) {
    if (faixas.empty())
        return "Atenção! Informe pelo menos uma faixa da regra de cancelamento (por exemplo, 0 dias e 0% para nenhuma "
               "multa).";
    for (const Faixa& f : faixas) {
        if (f.dias < 0) return "Atenção! Os dias antes da saída da regra de cancelamento não podem ser negativos.";
        if (f.dias > 3650) return "Atenção! Os dias antes da saída da regra de cancelamento devem ser no máximo 3650.";
        if (f.percentual < db::Decimal{0, 2} || f.percentual > db::Decimal{100, 0})
            return "Atenção! O percentual da multa de cancelamento deve estar entre 0 e 100.";
    }
    std::vector<Faixa> o = ordenadas(faixas);
    for (std::size_t i = 1; i < o.size(); ++i)
        if (o[i].dias == o[i - 1].dias)
            return "Atenção! A regra de cancelamento tem duas faixas de " + std::to_string(o[i].dias) + " dias.";
    return {};
}

std::vector<Faixa> faixasDoPacote(db::Pool& pool, std::int32_t pacote) {
    std::vector<Faixa> out;
    if (pacote > 0)
        for (const db::Row& r : k::linhas(pool,
                                          "select dias, percentual from pacote_cancelamento where pacote = :pacote "
                                          "order by dias desc",
                                          k::param("pacote", pacote)))
            out.push_back({static_cast<int>(k::inteiro(r[0])), k::dec(r[1]).rescaled(2)});
    return out.empty() ? faixasPadrao() : out;
}

void gravaFaixas(db::Pool& pool, std::int32_t pacote, const std::vector<Faixa>& faixas) {
    std::vector<Faixa> novas = ordenadas(faixas);
    // Two decimals on both sides: faixasDoPacote rescales the same way, so the comparison below
    // sees only real changes.
    for (Faixa& f : novas) f.percentual = f.percentual.rescaled(2);
    // The rule in force (the usual tiers while the package has none of its own) stays unwritten
    // when nothing of it changed.
    if (faixasDoPacote(pool, pacote) == novas) return;
    // Replaces the whole set; the delete and the inserts need the caller's transaction, or a
    // failure between them would leave the package with part of its tiers. An empty list would
    // delete everything and bring the usual tiers back into force.
    k::executa(pool, "delete from pacote_cancelamento where pacote = :pacote", k::param("pacote", pacote));
    for (const Faixa& f : novas) {
        db::Params p;
        p.add("pacote").setInteger(pacote);
        p.add("dias").setInteger(f.dias);
        p.add("percentual").setDecimal(f.percentual);
        k::executa(pool, "insert into pacote_cancelamento (pacote, dias, percentual) values (:pacote, :dias, :percentual)",
                   p);
    }
}

std::string percentualTexto(const db::Decimal& p) {
    // Trailing zeros go first and then a comma left bare: 10,00 becomes 10, and 12,50 becomes
    // 12,5. The comma stops the loop, so 100,00 keeps the zeros of its whole part.
    std::string s = db::formatNumber(p.rescaled(2), "#,##0.00");
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == ',') s.pop_back();
    return s + "%";
}

std::string nomeFaixa(const std::vector<Faixa>& o, std::size_t i) {
    if (i >= o.size()) return o.empty() ? std::string() : "menos de " + dias(o.back().dias);
    if (i == 0) return o[0].dias == 0 ? std::string("qualquer antecedência") : dias(o[0].dias) + " ou mais";
    // The tier ends one day before the previous one starts: with 31 and 21 the second reads "21 a
    // 30 dias", while 22 and 21 leave a single day, "21 dias".
    const int ate = o[i - 1].dias - 1;
    if (ate == o[i].dias) return dias(ate);
    return std::to_string(o[i].dias) + " a " + dias(ate);
}

Regra regra(const std::vector<Faixa>& faixas, const std::optional<db::Date>& saida, db::Date hoje,
            db::Date dataContrato, bool foraEstabelecimento) {
    Regra r;
    // Set before the withdrawal branch returns, so the days are known, and recorded, also when no
    // penalty applies. Negative after the departure.
    if (saida) r.dias = saida->serial - hoje.serial;
    const int desdeAVenda = hoje.serial - dataContrato.serial;
    // Day 0 is the contract's date and day 7 still counts: a contract of the 1st is free of
    // penalty through the 8th. A contract dated ahead of today gives a negative count and does not
    // qualify, nor does one without a date.
    if (foraEstabelecimento && dataContrato.serial > 0 && desdeAVenda >= 0 && desdeAVenda <= 7) {
        r.arrependimento = true;
        r.texto = "Venda fora do estabelecimento cancelada em até 7 dias da data do contrato (" +
                  dias(desdeAVenda) + "): sem multa, pelo direito de arrependimento do Código de Defesa do Consumidor "
                  "(art. 49).";
        return r;
    }
    // The fallback guarantees at least one tier, which front() and back() below require.
    const std::vector<Faixa> o = ordenadas(faixas.empty() ? faixasPadrao() : faixas);
    if (!r.dias) {
        r.percentual = o.front().percentual;
        r.texto = "Pacote sem data de saída: vale a faixa de " + nomeFaixa(o, 0) + " antes da saída, multa de " +
                  percentualTexto(r.percentual) + " do valor do contrato.";
        return r;
    }
    const std::string quando = *r.dias < 0 ? "Cancelamento " + dias(-*r.dias) + " depois da saída (" + saida->text() + ")"
                               : *r.dias == 0 ? "Cancelamento no dia da saída (" + saida->text() + ")"
                                              : "Cancelamento a " + dias(*r.dias) + " da saída (" + saida->text() + ")";
    // With 31 and 21 as tiers, 25 days fails the first and stops at the second, 20%; 5 days fits
    // neither and falls to the lines after the loop.
    for (std::size_t i = 0; i < o.size(); ++i)
        if (*r.dias >= o[i].dias) {
            r.percentual = o[i].percentual;
            r.texto = quando + ": faixa de " + nomeFaixa(o, i) + " antes da saída, multa de " +
                      percentualTexto(r.percentual) + " do valor do contrato.";
            return r;
        }
    // A cancellation after the departure ends here too, since recusaFaixas allows no tier below 0
    // days.
    r.percentual = o.back().percentual;
    r.texto = quando + ", com menos antecedência que a última faixa da regra (" + nomeFaixa(o, o.size()) +
              "): vale a multa dela, " + percentualTexto(r.percentual) +
              " do valor do contrato; acima disso, só com custos comprovados.";
    return r;
}

Proposta propoe(const Regra& regra, Centavos valor, Centavos recebido) {
    Proposta p;
    p.regra = regra;
    p.valor = std::max<Centavos>(0, valor);
    p.recebido = std::max<Centavos>(0, recebido);
    const std::int64_t base = regra.percentual.rescaled(2).units;  // hundredths of a percent
    // Dividing by 10000 undoes the hundredths of a percent and the 5000 rounds half up: 10% of
    // 123455 cents is 12345.5 and gives 12346. The 128-bit product keeps a large value from
    // overflowing before the division.
    p.multaRegra = static_cast<Centavos>((static_cast<__int128>(p.valor) * base + 5000) / 10000);
    // On a contract of 2.000,00 at 20% the rule gives 400,00, but if only 300,00 was received the
    // proposal is 300,00 and nothing is left over.
    p.multa = std::min(p.multaRegra, p.recebido);
    return p;
}

std::string recusa(const Proposta& p, const Acerto& a, db::Date hoje, db::Date dataContrato) {
    if (a.multa < 0) return "Atenção! A multa de cancelamento não pode ser negativa.";
    if (a.multa > p.recebido)
        return "Atenção! A multa retida não pode passar do que foi recebido (" + reais(p.recebido) + ").";
    const std::string motivo = aparado(a.motivo);
    if (db::utf8Length(motivo) > 500) return "Atenção! O motivo tem mais de 500 caracteres.";
    if (a.multa > p.multaRegra && motivo.empty())
        return "Atenção! Uma multa acima da regra (" + reais(p.multaRegra) +
               ") precisa do motivo: os custos que a agência comprova.";
    // Form and date matter only when money goes back; with a credit or no remainder they are not
    // looked at.
    if (p.recebido - a.multa > 0 && a.destino == Destino::Reembolso) {
        const auto& formas = fin::formasPagamento();
        if (std::find(formas.begin(), formas.end(), a.forma) == formas.end())
            return "Atenção! Escolha a forma do reembolso.";
        if (const std::string fora = datas::recusa(a.dataReembolso, datas::recebimentos(dataContrato, hoje),
                                                   "A data do reembolso");
            !fora.empty())
            return fora;
    }
    return {};
}

std::vector<std::string> precisaSupervisor(const Proposta& p, const Acerto& a, db::Date hoje) {
    std::vector<std::string> out;
    // Once recusa has passed, only a penalty equal to the proposal escapes both branches: when
    // less was received than the rule asks, the proposal is all of it, and a higher penalty was
    // already refused.
    if (a.multa < p.multa)
        out.push_back("multa de cancelamento de " + reais(a.multa) + " abaixo da proposta pela regra (" +
                      reais(p.multa) + ")");
    else if (a.multa > p.multaRegra)
        out.push_back("multa de cancelamento de " + reais(a.multa) + " acima da regra (" + reais(p.multaRegra) + ")");
    if (p.recebido - a.multa > 0 && a.destino == Destino::Reembolso && a.dataReembolso.serial > 0 &&
        a.dataReembolso != hoje)
        out.push_back("reembolso com data de " + a.dataReembolso.text());
    return out;
}

bool Situacao::precisaAcerto() const {
    return contrato.existe && contrato.status != "C" && (contrato.pagoPrincipal > 0 || contrato.emAberto() > 0);
}

Situacao ler(db::Pool& pool, std::int32_t contrato) { return situacaoDe(pool, contrato); }

Resultado cancelar(db::Pool& pool, std::int32_t contrato, const Acerto& a, std::int32_t usuario) {
    Resultado out;
    db::transact(pool, [&] {
        // Each run of the body starts from a blank outcome, so a repeated run could not carry over
        // an earlier refusal.
        out = {};
        const std::string status = trava(pool, contrato);
        if (status.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        if (status == "F") {
            // Refusals that come from the contract's state go back in out, the body ending
            // normally before any of the settlement is written; a vanished contract and invalid
            // choices throw UserError instead.
            out.recusa = "O contrato já se encontra encerrado e não pode ser excluido!";
            return;
        }
        if (status == "C") {
            out.recusa = "Atenção! O contrato já foi cancelado por outro usuário. Nada foi gravado.";
            return;
        }
        // Read under the lock: every receipt and schedule of the contract waits for it.
        const Situacao s = situacaoDe(pool, contrato);
        const fin::Contrato& c = s.contrato;
        // The version is compared before the choice is judged, since a penalty picked against old
        // figures would be measured against a proposal the seller never saw.
        if (c.versao() != a.versao) {
            out.recusa = "Atenção! Outro usuário registrou um recebimento ou mudou as parcelas deste contrato enquanto "
                         "você decidia. Nada foi gravado: confira o acerto atualizado e confirme de novo.";
            return;
        }
        const Proposta& p = s.proposta;
        if (const std::string r = recusa(p, a, c.hoje, c.data); !r.empty()) throw UserError(r);
        const Centavos resto = p.recebido - a.multa;
        if (resto > 0 && a.destino == Destino::Credito && c.clienteCodigo <= 0)
            throw UserError("Atenção! O contrato não tem cliente: o saldo não pode ficar de crédito.");
        const std::string motivo = aparado(a.motivo);
        const std::vector<std::string> guardas = precisaSupervisor(p, a, c.hoje);
        // Comes before the cancellation's own writes: when the authoriser is missing or no longer
        // an active supervisor, registra throws before the status, the seats or the instalments
        // change. The reason, if given, follows the guarded items after a colon.
        if (!guardas.empty())
            autorizacao::registra(pool, contrato, autorizacao::acao::kCancelamento,
                                  autorizacao::descreve(guardas) + (motivo.empty() ? "" : ": " + motivo), usuario,
                                  a.autorizadoPor);
        cancelaEFreiaPoltronas(pool, contrato);
        db::Params q = k::param("contrato", contrato);
        q.add("cancelada").setString(fin::kParcelaCancelada);
        // An instalment partly paid, say 200,00 of 500,00, is closed too and keeps its recebido;
        // fully paid ones and those that already have a situacao stay as they are.
        k::executa(pool,
                   "update parcela set situacao = :cancelada, aberta = 0 where contrato = :contrato and valor > recebido "
                   "and situacao is null",
                   q);
        // Both are false when the penalty takes everything received, and at most one is true, so
        // penalty, refund and credit add up to recebido.
        const bool reembolso = resto > 0 && a.destino == Destino::Reembolso;
        const bool credito = resto > 0 && a.destino == Destino::Credito;
        db::Params r;
        r.add("contrato").setInteger(contrato);
        r.add("data").setDate(c.hoje);
        r.add("usuario").setInteger(usuario);
        if (p.regra.dias) r.add("dias").setInteger(*p.regra.dias);
        else r.add("dias").setNull();
        r.add("regra").setString(p.regra.texto);
        r.add("percentual").setDecimal(p.regra.percentual.rescaled(2));
        r.add("multa_regra").setDecimal(fin::decimal(p.multaRegra));
        r.add("valor").setDecimal(fin::decimal(p.valor));
        r.add("recebido").setDecimal(fin::decimal(p.recebido));
        r.add("encargos").setDecimal(fin::decimal(c.pagoTotal - c.pagoPrincipal));
        // The contract was read before the update above, so this is the amount that was open when
        // the cancellation began.
        r.add("em_aberto").setDecimal(fin::decimal(c.emAberto()));
        r.add("multa").setDecimal(fin::decimal(a.multa));
        r.add("reembolso").setDecimal(fin::decimal(reembolso ? resto : 0));
        r.add("credito").setDecimal(fin::decimal(credito ? resto : 0));
        if (reembolso) {
            r.add("forma").setString(a.forma);
            r.add("data_reembolso").setDate(a.dataReembolso);
        } else {
            r.add("forma").setNull();
            r.add("data_reembolso").setNull();
        }
        if (motivo.empty()) r.add("motivo").setNull();
        else r.add("motivo").setString(motivo);
        if (!guardas.empty()) r.add("autorizado_por").setInteger(a.autorizadoPor);
        else r.add("autorizado_por").setNull();
        k::executa(pool,
                   "insert into cancelamento (contrato, data, momento, usuario, dias, regra, percentual, multa_regra, "
                   "valor, recebido, encargos, em_aberto, multa, reembolso, credito, forma, data_reembolso, motivo, "
                   "autorizado_por) values (:contrato, :data, now(), :usuario, :dias, :regra, :percentual, :multa_regra, "
                   ":valor, :recebido, :encargos, :em_aberto, :multa, :reembolso, :credito, :forma, :data_reembolso, "
                   ":motivo, :autorizado_por)",
                   r);
        // Runs in the same transaction as the record, so the client's credit and the credito
        // column are written together or not at all.
        if (credito) fin::moveCredito(pool, c.clienteCodigo, contrato, 0, resto, usuario);
        out.cancelado = true;
    });
    return out;
}

Simples cancelarSemAcerto(db::Pool& pool, std::int32_t contrato) {
    Simples out = Simples::Cancelado;
    db::transact(pool, [&] {
        out = Simples::Cancelado;
        const std::string status = trava(pool, contrato);
        // A contract that no longer exists is reported as Cancelado, with nothing more written.
        if (status.empty()) return;
        if (status == "F") {
            out = Simples::Encerrado;
            return;
        }
        // One already "C" skips the money check and goes through the same statements again, which
        // frees seats still tied to it.
        if (status != "C") {
            const fin::Contrato c = fin::lerContrato(pool, contrato);
            // Read under the lock, so a receipt entered after the list was loaded leads to the
            // settlement instead of being ignored.
            if (c.pagoPrincipal > 0 || c.emAberto() > 0) {
                out = Simples::Acertar;
                return;
            }
        }
        cancelaEFreiaPoltronas(pool, contrato);
    });
    return out;
}

bool foraPrecisaSupervisor(db::Date dataContrato, db::Date hoje) { return dataContrato != hoje; }

void marcaForaEstabelecimento(db::Pool& pool, std::int32_t contrato, bool fora, std::int32_t usuario,
                              std::int32_t autorizadoPor) {
    db::transact(pool, [&] {
        session::travaContrato(pool, contrato);
        const auto rows = k::linhas(pool,
                                    "select c.data, current_date, c.fora_estabelecimento from contrato c where c.codigo "
                                    "= :codigo for update",
                                    k::param("codigo", contrato));
        if (rows.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        // Asking for the value already stored ends here, before the guard, so it needs no
        // supervisor and leaves no record. Anything but "S" counts as not marked.
        if ((k::txt(rows[0][2]) == "S") == fora) return;
        if (foraPrecisaSupervisor(k::data(rows[0][0]), k::data(rows[0][1])))
            autorizacao::registra(pool, contrato, autorizacao::acao::kVendaFora,
                                  std::string(fora ? "marcar" : "desmarcar") +
                                      " venda fora do estabelecimento depois do dia da venda",
                                  usuario, autorizadoPor);
        db::Params p;
        p.add("fora").setString(fora ? "S" : "N");
        p.add("codigo").setInteger(contrato);
        k::executa(pool, "update contrato set fora_estabelecimento = :fora where codigo = :codigo", p);
    });
}

Registro lerRegistro(db::Pool& pool, std::int32_t contrato) {
    Registro g;
    g.contrato = contrato;
    // The reads below go by position, so a column added or moved here shifts the indexes after it.
    // The left joins keep the record when the client, package or users are missing; usuario is
    // joined twice, for who cancelled and who authorised.
    const auto rows = k::linhas(
        pool,
        "select x.data, date_format(x.momento, '%d/%m/%Y %H:%i'), u.login, s.login, x.dias, x.regra, x.percentual, "
        "x.valor, x.recebido, x.encargos, x.em_aberto, x.multa_regra, x.multa, x.reembolso, x.credito, x.forma, "
        "x.data_reembolso, x.motivo, cl.nome, cl.cpf, p.pacote, p.saida, c.data from cancelamento x join contrato c on "
        "c.codigo = x.contrato left join cliente cl on cl.codigo = c.cliente left join pacote p on p.codigo = c.pacote "
        "left join usuario u on u.codigo = x.usuario left join usuario s on s.codigo = x.autorizado_por where "
        "x.contrato = :contrato",
        k::param("contrato", contrato));
    // cancelarSemAcerto writes no such row, so a contract cancelled only that way comes back with
    // existe false and just its code.
    if (rows.empty()) return g;
    const db::Row& r = rows[0];
    const auto cents = [&](std::size_t i) { return fin::centavos(k::dec(r[i])); };
    g.existe = true;
    g.data = k::data(r[0]);
    g.momento = k::txt(r[1]);
    g.usuario = k::txt(r[2]);
    g.autorizadoPor = k::txt(r[3]);
    // Left unset when null, which cancelar stores for a package without a departure date; zero
    // means the very day of departure.
    if (r[4]) g.dias = static_cast<int>(k::inteiro(r[4]));
    g.regra = k::txt(r[5]);
    g.percentual = k::dec(r[6]).rescaled(2);
    g.valor = cents(7);
    g.recebido = cents(8);
    g.encargos = cents(9);
    g.emAberto = cents(10);
    g.multaRegra = cents(11);
    g.multa = cents(12);
    g.reembolso = cents(13);
    g.credito = cents(14);
    g.forma = k::txt(r[15]);
    g.dataReembolso = k::data(r[16]);
    g.motivo = k::txt(r[17]);
    g.cliente = k::txt(r[18]);
    g.cpf = k::txt(r[19]);
    g.pacote = k::txt(r[20]);
    if (r[21]) g.saida = db::parseIsoDateTime(*r[21]);
    g.dataContrato = k::data(r[22]);
    return g;
}

}  // namespace session::cancelamento
