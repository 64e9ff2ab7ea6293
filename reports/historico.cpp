/*
 * Turns one stored history row into a single Portuguese sentence: a subject, who made the change,
 * when, and after a colon the detail if there is one. descreveHistorico parses the row's JSON once
 * and then branches on the table's name. A branch either picks single columns out of the JSON by
 * name or, for an alteration, lists the before and after pairs, with column names and values
 * translated on the way. Nothing is read from the database here and no state passes from one call
 * to the next; the table of names is constant.
 */
#include "reports/historico.h"

#include <map>

#include <nlohmann/json.hpp>

#include "session/financeiro.h"

namespace reports {
namespace {

using Json = nlohmann::json;

// The Portuguese name of a changed column.
std::string rotulo(const std::string& campo) {
    // Built on the first call and kept. The key is the column's name alone, without its table, so
    // a column shared by two tables gets the same word in both: `pacote` reads "nome" and
    // `correcao` reads "multa" wherever they come from.
    static const std::map<std::string, std::string> nomes = {
        {"cliente", "cliente"},           {"valor", "valor"},
        {"forma", "forma de pagamento"},  {"tamanho_camiseta", "camiseta"},
        {"observacao", "observação"},     {"pago", "pago"},
        {"documentacao_ok", "documentação"}, {"status", "situação"},
        {"data_finalizado", "finalizado em"}, {"nome", "nome"},
        {"rg", "RG"},                     {"cpf", "CPF"},
        {"nascimento", "nascimento"},     {"camiseta", "camiseta"},
        {"contrato", "contrato"},         {"pacote", "nome"},
        {"vagas", "vagas"},               {"minimo_pessoas", "mínimo de pessoas"},
        {"juros", "juros"},               {"correcao", "multa"},
        {"ativo", "ativo"},               {"modelo_onibus", "modelo de ônibus"},
        {"numero_onibus", "número do ônibus"}, {"opcao", "opção"},
        {"descricao", "descrição"},       {"especial", "especial"},
        {"login", "login"},               {"supervisor", "supervisor"},
        {"quantidade", "quantidade"},     {"poltrona", "poltrona"},
        {"vencimento", "vencimento"},     {"recebido", "recebido"},
        {"saida", "saída"},               {"retorno", "retorno"},
        {"placa", "placa"},               {"motorista", "motorista"},
        {"local_embarque", "local de embarque"}, {"local", "local"},
        {"endereco", "endereço"},         {"hora", "hora"},
        {"ordem", "ordem"},               {"tipo_documento", "documento"},
        {"orgao_emissor", "órgão emissor"}, {"autorizacao_viagem", "autorização de viagem"},
        {"responsavel", "responsável"},
        {"fora_estabelecimento", "venda fora do estabelecimento"},
        {"situacao", "situação"}, {"desconto", "desconto"},
        {"dias", "dias antes da saída"},  {"percentual", "multa (%)"},
    };
    const auto it = nomes.find(campo);
    // A column without an entry shows its database name, so a newly recorded column still appears
    // in the sentence, untranslated.
    return it == nomes.end() ? campo : it->second;
}

// A value as people read it: flags as Sim/Não, the contract's situation by name, money and
// rates the Brazilian way, dates as dd/mm/yyyy.
std::string valor(const std::string& campo, const Json& v) {
    // A null and an empty string both read "vazio".
    if (v.is_null()) return "vazio";
    if (v.is_number()) {
        // The number goes to Decimal as its JSON text. In a money or rate column 1500.5 becomes
        // "1.500,50"; in other columns, such as a seat number, the digits stay as they are, as
        // they do when Decimal can't parse them.
        const std::string digits = v.dump();
        if (campo == "valor" || campo == "juros" || campo == "correcao" || campo == "recebido" || campo == "multa" ||
            campo == "desconto" || campo == "percentual" || campo == "reembolso" || campo == "credito")
            if (auto d = db::Decimal::parse(digits)) return db::formatNumber(*d, "#,##0.00");
        return digits;
    }
    // Strings skip the number formatting above. What is neither string, number nor null, such as a
    // boolean, goes on as its JSON text.
    const std::string s = v.is_string() ? v.get<std::string>() : v.dump();
    if (s.empty()) return "vazio";
    // A code outside A, F and C is shown as stored.
    if (campo == "status") return s == "A" ? "Aberto" : s == "F" ? "Finalizado" : s == "C" ? "Cancelado" : s;
    if (campo == "situacao")
        return s == session::financeiro::kParcelaCancelada ? session::financeiro::kRotuloParcelaCancelada : s;
    // In the shirt columns S is a size, so the flags' translation leaves both of them out;
    // elsewhere a lone S or N is read as a flag.
    if (s == "S" && campo != "tamanho_camiseta" && campo != "camiseta") return "Sim";
    if (s == "N" && campo != "tamanho_camiseta" && campo != "camiseta") return "Não";
    // "08:30:00" becomes "08:30". The length is tested before the third character is looked at.
    if (campo == "hora" && s.size() >= 5 && s[2] == ':') return s.substr(0, 5);
    // Ten characters are a plain date, left to the date test below; longer text carries a time as
    // well: "2026-03-14 10:42:00" gives "14/03/2026 10:42".
    if (s.size() > 10 && (campo == "saida" || campo == "retorno"))
        if (auto m = db::parseIsoDateTime(s)) return db::formatDateTime(*m, "dd/mm/yyyy hh:nn");
    // Tried on whatever column is left, so dates need no list of column names; text that is no ISO
    // date passes through unchanged.
    if (auto d = db::parseIsoDate(s)) return d->text();
    return s;
}

Json lista(const std::string& alteracoes) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is no
    // array. Bad text, an empty string and JSON of another shape thus end as an empty list, and
    // the entry is still described, without its columns.
    const Json j = Json::parse(alteracoes.empty() ? "[]" : alteracoes, nullptr, false);
    return j.is_array() ? j : Json::array();
}

// The pointer leads into `alteracoes`, which must outlive it. With two entries of the same column
// the first is taken; null means the column isn't there. The elements have to be objects, as
// value() throws on other types.
const Json* procura(const Json& alteracoes, const std::string& campo) {
    for (const Json& a : alteracoes)
        if (a.value("campo", "") == campo) return &a;
    return nullptr;
}

// A money value of the change as people read it ("1.234,56"), or the text as stored.
std::string dinheiroDe(const Json& alteracoes, const char* campo);

// The value of a column after (or, when deleted, before) the change.
std::string atual(const Json& alteracoes, const std::string& campo) {
    const Json* a = procura(alteracoes, campo);
    if (!a) return {};
    // A `depois` that is present wins even when it is null: antes 10 with depois null gives an
    // empty string, not "10". The chosen value is a temporary copy, kept alive by the const
    // reference.
    const Json& v = a->contains("depois") ? (*a)["depois"] : a->contains("antes") ? (*a)["antes"] : Json();
    return v.is_null() ? std::string() : v.is_string() ? v.get<std::string>() : v.dump();
}

std::string dinheiroDe(const Json& alteracoes, const char* campo) {
    const std::string v = atual(alteracoes, campo);
    // 1500 becomes "1.500,00" and zero becomes "0,00". The callers compare with that exact text to
    // leave out amounts of zero, so this pattern and those comparisons must change together.
    const auto d = db::Decimal::parse(v);
    return d ? db::formatNumber(*d, "#,##0.00") : v;
}

// "valor de 1.500,00 para 1.400,00; senha alterada"
std::string mudancas(const Json& alteracoes) {
    std::string out;
    for (const Json& a : alteracoes) {
        const std::string campo = a.value("campo", "");
        // Skipped before the separator is added, so an entry of this kind leaves no stray "; "
        // behind.
        if (a.contains("atual")) continue;  // names the row, changes nothing
        if (!out.empty()) out += "; ";
        // The password's values are kept out of the sentence, whatever the row holds.
        if (campo == "senha") {
            out += "senha alterada";
            continue;
        }
        // A missing `antes` or `depois` counts as null and reads "vazio": a plate filled in for
        // the first time gives "placa de vazio para ABC1D23".
        out += rotulo(campo) + " de " + valor(campo, a.value("antes", Json())) + " para " +
               valor(campo, a.value("depois", Json()));
    }
    return out;
}

// The actions are stored without accents; they are shown with them.
std::string comAcento(const std::string& acao) {
    // Words not listed, such as "alterado" or "liberada", need no accent and come back unchanged.
    if (acao == "incluido") return "incluído";
    if (acao == "excluido") return "excluído";
    if (acao == "incluida") return "incluída";
    if (acao == "excluida") return "excluída";
    return acao;
}

}  // namespace

std::string descreveHistorico(const EntradaHistorico& e) {
    const Json alt = lista(e.alteracoes);
    const std::string quem = e.login.empty() ? " pelo sistema" : " por " + e.login;
    const std::string quando = " em " + db::formatDateTime(e.momento, "dd/mm/yyyy hh:nn");
    const std::string registro = std::to_string(e.registro);
    // The branches fill these two. `sujeito` already contains the action's word, since its place
    // in the sentence differs by table; `detalhe` may stay empty.
    std::string sujeito, detalhe;
    if (e.tabela == "modeloonibus_contrato") {
        sujeito = "Poltrona " + registro + " " + e.acao;
        if (e.contrato) sujeito += " (contrato " + std::to_string(e.contrato) + ")";
    } else if (e.tabela == "reserva") {
        const std::string n = atual(alt, "quantidade");
        // The sign is dropped because the words already tell the direction: "-3" with the action
        // "liberada" gives "Liberação de 3 lugares", and "1" with another action "Reserva de 1
        // lugar".
        const std::string quantos = n.empty() || n[0] != '-' ? n : n.substr(1);
        sujeito = (e.acao == "liberada" ? "Liberação de " : "Reserva de ") + quantos +
                  (quantos == "1" ? " lugar" : " lugares");
    } else if (e.tabela == "cliente_contrato") {
        const std::string nome = atual(alt, "nome");
        sujeito = "Passageiro" + (nome.empty() ? std::string() : " " + nome);
        if (e.acao == "alterado") {
            sujeito += " alterado";
            detalhe = mudancas(alt);
        } else {
            const std::string rg = atual(alt, "rg"), cpf = atual(alt, "cpf"), orgao = atual(alt, "orgao_emissor");
            // A passenger's row without a document type is read as holding an RG.
            std::string tipo = atual(alt, "tipo_documento");
            if (tipo.empty()) tipo = "RG";
            // The brackets appear when there is at least one document, with the comma when there
            // are both: "(RG 123 SSP/SP, CPF 456)", or "(CPF 456)" alone.
            if (!rg.empty() || !cpf.empty())
                sujeito += " (" + (rg.empty() ? "" : tipo + " " + rg + (orgao.empty() ? "" : " " + orgao)) +
                           (!rg.empty() && !cpf.empty() ? ", " : "") + (cpf.empty() ? "" : "CPF " + cpf) + ")";
            sujeito += " " + comAcento(e.acao);
        }
        // A removed passenger leaves "do contrato 15"; the other actions happen "no contrato 15".
        if (e.contrato) sujeito += e.acao == "excluido" ? " do contrato " + std::to_string(e.contrato)
                                                          : " no contrato " + std::to_string(e.contrato);
    } else if (e.tabela == "parcela") {
        // Number 0 is the down payment; the instalments carry their own number.
        sujeito = (e.registro == 0 ? std::string("Entrada") : "Parcela " + registro) + " " + comAcento(e.acao);
        // For actions other than a change, atual has turned the amount into text, so it is parsed
        // back to JSON for valor to see a number: "1500.00" ends as "1.500,00". An empty amount is
        // parsed as null and reads "vazio".
        if (e.acao == "alterada") detalhe = mudancas(alt);
        else detalhe = "vencimento " + valor("vencimento", Json(atual(alt, "vencimento"))) + ", valor " +
                       valor("valor", Json::parse(atual(alt, "valor").empty() ? "null" : atual(alt, "valor"), nullptr, false));
    } else if (e.tabela == "pagamento") {
        const auto dinheiro = [&](const char* campo) {
            const std::string v = atual(alt, campo);
            const auto d = db::Decimal::parse(v);
            return d ? db::formatNumber(*d, "#,##0.00") : v;
        };
        const std::string parcela = atual(alt, "parcela");
        // The receipt's instalment "0" reads "(entrada)", "2" reads "(parcela 2)", and a row
        // without one gets no brackets.
        sujeito = std::string(e.acao == "estornado" ? "Estorno" : "Recebimento") + " do recibo " + registro +
                  (parcela.empty() ? "" : parcela == "0" ? " (entrada)" : " (parcela " + parcela + ")");
        detalhe = "R$ " + dinheiro("valor") + " em " + atual(alt, "forma");
        // Fine and interest are printed as a pair, so one of them being other than zero brings in
        // both. The waived amounts below work alike.
        if (dinheiro("multa") != "0,00" || dinheiro("juros") != "0,00")
            detalhe += ", multa R$ " + dinheiro("multa") + " e juros R$ " + dinheiro("juros");
        if (dinheiro("multa_dispensada") != "0,00" || dinheiro("juros_dispensado") != "0,00")
            detalhe += ", dispensados multa R$ " + dinheiro("multa_dispensada") + " e juros R$ " + dinheiro("juros_dispensado");
        // The test for empty text covers rows that carry no discount at all.
        if (dinheiro("desconto") != "0,00" && !dinheiro("desconto").empty())
            detalhe += ", desconto R$ " + dinheiro("desconto");
        const std::string motivo = atual(alt, "motivo");
        if (!motivo.empty()) detalhe += "; motivo: " + motivo;
    } else if (e.tabela == "autorizacao") {
        sujeito = "Autorização do supervisor " + atual(alt, "supervisor");
        detalhe = atual(alt, "detalhe");
        // Without a written detail, the authorised action itself stands in its place.
        if (detalhe.empty()) detalhe = atual(alt, "acao");
    } else if (e.tabela == "cancelamento") {
        sujeito = "Cancelamento acertado";
        // The amount received and the fine kept are told even when zero; refund and credit are
        // added when their text differs from "0,00".
        detalhe = "recebido R$ " + dinheiroDe(alt, "recebido") + ", multa retida R$ " + dinheiroDe(alt, "multa");
        if (dinheiroDe(alt, "reembolso") != "0,00")
            detalhe += ", reembolso R$ " + dinheiroDe(alt, "reembolso") + " em " + atual(alt, "forma") + " em " +
                       valor("data_reembolso", Json(atual(alt, "data_reembolso")));
        if (dinheiroDe(alt, "credito") != "0,00") detalhe += ", crédito R$ " + dinheiroDe(alt, "credito");
        const std::string motivo = atual(alt, "motivo");
        if (!motivo.empty()) detalhe += "; motivo: " + motivo;
    } else if (e.tabela == "credito_movimento") {
        std::string v = dinheiroDe(alt, "valor");
        // The amount loses its sign, as "usado" or "guardado" tells the direction: "-150,00" with
        // "usado" reads "R$ 150,00 usado".
        if (!v.empty() && v[0] == '-') v = v.substr(1);
        const std::string recibo = atual(alt, "recibo");
        sujeito = "Crédito do cliente de R$ " + v + (e.acao == "usado" ? " usado" : " guardado") +
                  (recibo.empty() ? "" : " (recibo " + recibo + ")");
    } else if (e.tabela == "pacote_cancelamento") {
        sujeito = "Faixa da regra de cancelamento " + comAcento(e.acao);
        detalhe = "a partir de " + atual(alt, "dias") + " dias antes da saída, multa de " + dinheiroDe(alt, "percentual") + "%";
    } else if (e.tabela == "pacote_onibus") {
        const std::string placa = atual(alt, "placa");
        sujeito = "Ônibus (modelo " + atual(alt, "modelo_onibus") + ", nº " + atual(alt, "numero_onibus") +
                  (placa.empty() ? "" : ", placa " + placa) + ") " + comAcento(e.acao);
        // The subject built above is replaced for a change: what changed in model, number or plate
        // is told as before and after in the detail.
        if (e.acao == "alterado") {
            sujeito = "Ônibus alterado";
            detalhe = mudancas(alt);
        }
    } else if (e.tabela == "local_embarque") {
        std::string nome = atual(alt, "local");
        // When the name itself didn't change, its entry holds `atual` in place of a before and
        // after. atual() finds nothing in such an entry, so the name is taken from it here.
        if (const Json* a = procura(alt, "local"); a && a->contains("atual") && (*a)["atual"].is_string())
            nome = (*a)["atual"].get<std::string>();
        sujeito = "Local de embarque " + nome + " " + comAcento(e.acao);
        if (e.acao == "alterado") detalhe = mudancas(alt);
        else {
            const std::string hora = atual(alt, "hora");
            if (!hora.empty()) detalhe = "às " + valor("hora", Json(hora));
        }
    } else if (e.tabela == "relacao_emitida") {
        const std::string placa = atual(alt, "placa"), anteriores = atual(alt, "alteracoes_anteriores");
        const std::string n = atual(alt, "passageiros");
        sujeito = "Relação de passageiros do ônibus (modelo " + atual(alt, "modelo_onibus") + ", nº " +
                  atual(alt, "numero_onibus") + (placa.empty() ? "" : ", placa " + placa) + ") emitida";
        // An empty count of earlier changes marks the first issue, while "0" is a later issue
        // without changes: "42 passageiros; 1 incluído ou substituído desde a emissão anterior".
        detalhe = n + (n == "1" ? " passageiro" : " passageiros") + "; " +
                  (anteriores.empty() ? std::string("primeira emissão")
                                      : anteriores + (anteriores == "1" ? " incluído ou substituído" : " incluídos ou substituídos") +
                                            " desde a emissão anterior");
    } else if (e.tabela == "embarque") {
        std::string nome;
        if (const Json* a = procura(alt, "nome"); a && a->contains("atual") && (*a)["atual"].is_string())
            nome = (*a)["atual"].get<std::string>();
        // "S" reads as boarded; another value, or none, reads as not boarded.
        sujeito = "Embarque de " + nome + ", menor de 16 anos sem autorização de viagem registrada:" +
                  (atual(alt, "embarcou") == "S" ? " embarcou (resposta Sim à pergunta)" : " não embarcou (resposta Não à pergunta)");
    } else if (e.tabela == "forma_pacote") {
        const std::string descricao = atual(alt, "descricao");
        sujeito = "Opção de pagamento " + atual(alt, "opcao") + (descricao.empty() ? "" : " (" + descricao + ")") + " " +
                  comAcento(e.acao);
        if (e.acao == "alterada") detalhe = mudancas(alt);
    } else {
        // A table without a branch of its own still gets a sentence, with its raw name and the
        // row's number.
        const std::string nome = e.tabela == "contrato" ? "Contrato " + registro
                                 : e.tabela == "pacote"  ? "Pacote " + registro
                                 : e.tabela == "usuario" ? "Usuário " + registro
                                 : e.tabela == "cliente" ? "Cliente " + registro
                                                         : e.tabela + " " + registro;
        sujeito = nome + " " + comAcento(e.acao);
        // The test is for the masculine word. A table whose action is stored as "alterada" needs
        // its own branch, as the instalments and payment options have, for its changes to be
        // listed.
        if (e.acao == "alterado") detalhe = mudancas(alt);
    }
    return sujeito + quem + quando + (detalhe.empty() ? "" : ": " + detalhe);
}

}  // namespace reports
