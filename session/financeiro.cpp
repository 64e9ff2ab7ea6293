#include "session/financeiro.h"

#include "session/datas.h"

#include <algorithm>
#include <optional>

#include "db/connection.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "server/user_error.h"
#include "session/vagas.h"

namespace session::financeiro {

namespace {

using server::UserError;

// Collects a result's rows as text.
struct Linhas : db::RowSink {
    std::vector<db::Row> rows;
    void columns(const std::vector<db::Column>&) override {}
    void row(const char* const* values, const unsigned long* lengths) override {
        db::Row r;
        r.reserve(8);
        for (std::size_t i = 0; i < cols; ++i)
            r.push_back(values[i] ? db::Value(std::string(values[i], lengths[i])) : db::Value());
        rows.push_back(std::move(r));
    }
    std::size_t cols = 0;
};

struct Colunas : Linhas {
    void columns(const std::vector<db::Column>& c) override { cols = c.size(); }
};

std::vector<db::Row> consulta(db::Pool& pool, std::string_view sql, const db::Params& params = {}) {
    auto conn = pool.acquire();
    Colunas sink;
    conn->run(sql, params, &sink);
    return std::move(sink.rows);
}

db::Outcome executa(db::Pool& pool, std::string_view sql, const db::Params& params) {
    auto conn = pool.acquire();
    return conn->run(sql, params);
}

std::string txt(const db::Value& v) { return v.value_or(""); }
std::int64_t inteiro(const db::Value& v) { return v ? db::parseInt64(*v).value_or(0) : 0; }
db::Decimal dec(const db::Value& v) { return v ? db::Decimal::parse(*v).value_or(db::Decimal{}) : db::Decimal{}; }
db::Date data(const db::Value& v) { return v ? db::parseIsoDate(*v).value_or(db::Date{}) : db::Date{}; }

// Percent with three places as thousandths of a percent.
std::int64_t milesimos(const db::Decimal& pct) { return pct.rescaled(3).units; }

// n / d rounded half up, for n, d >= 0.
std::int64_t divide(__int128 n, __int128 d) { return static_cast<std::int64_t>((n + d / 2) / d); }

bool bissexto(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int diasDoMes(int y, int m) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && bissexto(y) ? 29 : dias[m - 1];
}

db::Params param(const char* nome, std::int64_t v) {
    db::Params p;
    p.add(nome).setInteger(v);
    return p;
}

// Locks the contract's row by writing it: every write to its money waits here for the one
// before, and conflicts with it on a cluster.
std::vector<db::Row> travaContrato(db::Pool& pool, std::int32_t contrato) {
    session::travaContrato(pool, contrato);
    return consulta(pool, "select c.status, c.valor, current_date, p.correcao, p.juros, c.data from contrato c left join pacote "
                          "p on p.codigo = c.pacote where c.codigo = :contrato for update",
                    param("contrato", contrato));
}

std::vector<ParcelaAberta> leParcelas(db::Pool& pool, std::int32_t contrato) {
    std::vector<ParcelaAberta> out;
    for (const db::Row& r : consulta(pool, "select codigo, numero, vencimento, valor, recebido from parcela where "
                                           "contrato = :contrato order by numero",
                                     param("contrato", contrato))) {
        ParcelaAberta p;
        p.codigo = static_cast<std::int32_t>(inteiro(r[0]));
        p.numero = static_cast<int>(inteiro(r[1]));
        p.vencimento = data(r[2]);
        p.valor = centavos(dec(r[3]));
        p.recebido = centavos(dec(r[4]));
        out.push_back(p);
    }
    return out;
}

std::string versaoDe(const std::vector<ParcelaAberta>& parcelas) {
    std::string v;
    for (const ParcelaAberta& p : parcelas)
        v += std::to_string(p.codigo) + ":" + std::to_string(p.numero) + ":" + p.vencimento.iso() + ":" +
             std::to_string(p.valor) + ":" + std::to_string(p.recebido) + ";";
    return v;
}

// Inserts a payment row; the first row of a receipt (recibo 0) becomes the receipt's number.
std::int32_t inserePagamento(db::Pool& pool, std::int32_t recibo, std::int32_t contrato, const Aplicacao& a,
                             db::Date dia, const std::string& forma, const std::string& observacao,
                             std::int32_t usuario, int sinal, std::optional<std::int32_t> estorno,
                             const std::string& motivo) {
    db::Params p;
    p.add("recibo").setInteger(recibo);
    p.add("contrato").setInteger(contrato);
    if (a.parcela) p.add("parcela").setInteger(a.parcela);
    else p.add("parcela").setNull();
    p.add("data").setDate(dia);
    p.add("valor").setDecimal(decimal(sinal * a.principal));
    p.add("multa").setDecimal(decimal(sinal * a.cobrados.multa));
    p.add("juros").setDecimal(decimal(sinal * a.cobrados.juros));
    p.add("multad").setDecimal(decimal(sinal * a.dispensados.multa));
    p.add("jurosd").setDecimal(decimal(sinal * a.dispensados.juros));
    p.add("forma").setString(forma);
    p.add("usuario").setInteger(usuario);
    if (observacao.empty()) p.add("observacao").setNull();
    else p.add("observacao").setString(observacao);
    if (estorno) p.add("estorno").setInteger(*estorno);
    else p.add("estorno").setNull();
    if (motivo.empty()) p.add("motivo").setNull();
    else p.add("motivo").setString(motivo);
    const db::Outcome o = executa(pool,
                                  "insert into pagamento (recibo, contrato, parcela, data, valor, multa, juros, "
                                  "multa_dispensada, juros_dispensado, forma, usuario, momento, observacao, estorno, "
                                  "motivo) values (:recibo, :contrato, :parcela, :data, :valor, :multa, :juros, "
                                  ":multad, :jurosd, :forma, :usuario, now(), :observacao, :estorno, :motivo)",
                                  p);
    const auto codigo = static_cast<std::int32_t>(o.insertId);
    if (recibo == 0) {
        executa(pool, "update pagamento set recibo = codigo where codigo = :codigo", param("codigo", codigo));
        return codigo;
    }
    return recibo;
}

void somaRecebido(db::Pool& pool, std::int32_t parcela, Centavos principal) {
    db::Params p;
    p.add("valor").setDecimal(decimal(principal));
    p.add("parcela").setInteger(parcela);
    // Left to right: aberta sees the new recebido.
    executa(pool, "update parcela set recebido = recebido + :valor, aberta = if(valor > recebido, 1, 0) where codigo = "
                  ":parcela",
            p);
}

std::string aparado(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

Centavos centavos(const db::Decimal& valor) { return valor.rescaled(2).units; }
db::Decimal decimal(Centavos c) { return db::Decimal{c, 2}; }
std::string texto(Centavos c) { return db::formatNumber(decimal(c), "#,##0.00"); }

const std::vector<std::string>& formasPagamento() {
    static const std::vector<std::string> formas = {"PIX",       "Dinheiro", "Cartão de crédito", "Cartão de débito",
                                                    "Transferência", "Boleto", "Cheque"};
    return formas;
}

db::Date somaMeses(db::Date data, int meses) { return datas::somaMeses(data, meses); }

std::vector<ParcelaNova> divide(Centavos total, Centavos entrada, int quantidade, db::Date vencimentoEntrada,
                                db::Date primeiroVencimento, int primeiroNumero) {
    if (quantidade < 1 || quantidade > 120) throw UserError("Atenção! O número de parcelas deve ser de 1 a 120.");
    if (total <= 0) throw UserError("Atenção! Não há valor a parcelar.");
    if (entrada < 0) throw UserError("Atenção! A entrada não pode ser negativa.");
    if (primeiroVencimento.serial <= 0) throw UserError("Atenção! Informe o primeiro vencimento.");
    const Centavos resto = total - entrada;
    if (resto < quantidade)
        throw UserError("Atenção! A entrada deve deixar pelo menos R$ 0,01 para cada parcela (a parcelar: R$ " +
                        texto(total) + ").");
    std::vector<ParcelaNova> out;
    if (entrada > 0) out.push_back({0, vencimentoEntrada, entrada});
    const Centavos cada = resto / quantidade, sobra = resto - cada * quantidade;
    for (int i = 0; i < quantidade; ++i)
        out.push_back({primeiroNumero + i, somaMeses(primeiroVencimento, i), cada + (i == 0 ? sobra : 0)});
    return out;
}

int diasAtraso(db::Date vencimento, db::Date dia) { return std::max(0, dia.serial - vencimento.serial); }

Encargos encargos(Centavos principal, const db::Decimal& multaPct, const db::Decimal& jurosPct, int dias) {
    if (dias <= 0 || principal <= 0) return {};
    Encargos e;
    e.multa = divide(static_cast<__int128>(principal) * std::max<std::int64_t>(0, milesimos(multaPct)), 100'000);
    e.juros = divide(static_cast<__int128>(principal) * std::max<std::int64_t>(0, milesimos(jurosPct)) * dias, 3'000'000);
    return e;
}

Centavos devidoNoDia(const ParcelaAberta& p, const db::Decimal& multaPct, const db::Decimal& jurosPct, db::Date dia) {
    const Centavos aberto = std::max<Centavos>(0, p.aberto());
    return aberto + encargos(aberto, multaPct, jurosPct, diasAtraso(p.vencimento, dia)).total();
}

std::string situacao(const ParcelaAberta& p, db::Date dia) {
    if (p.aberto() <= 0) return "Paga";
    const int dias = diasAtraso(p.vencimento, dia);
    if (dias == 0) return "Em aberto";
    return "Vencida há " + std::to_string(dias) + (dias == 1 ? " dia" : " dias");
}

Distribuicao distribui(const std::vector<ParcelaAberta>& parcelas, Centavos valor, const db::Decimal& multaPct,
                       const db::Decimal& jurosPct, db::Date dia, bool dispensar) {
    std::vector<ParcelaAberta> abertas;
    for (const ParcelaAberta& p : parcelas)
        if (p.aberto() > 0) abertas.push_back(p);
    std::stable_sort(abertas.begin(), abertas.end(), [](const ParcelaAberta& a, const ParcelaAberta& b) {
        return a.vencimento != b.vencimento ? a.vencimento < b.vencimento : a.numero < b.numero;
    });
    const std::int64_t m = std::max<std::int64_t>(0, milesimos(multaPct)), j = std::max<std::int64_t>(0, milesimos(jurosPct));
    Distribuicao out;
    Centavos resta = valor;
    for (const ParcelaAberta& p : abertas) {
        if (resta <= 0) break;
        Aplicacao a;
        a.parcela = p.codigo;
        a.numero = p.numero;
        a.dias = diasAtraso(p.vencimento, dia);
        const Centavos aberto = p.aberto();
        if (a.dias == 0 || dispensar) {
            a.principal = std::min(resta, aberto);
            if (dispensar) a.dispensados = encargos(a.principal, multaPct, jurosPct, a.dias);
        } else {
            const Encargos cheio = encargos(aberto, multaPct, jurosPct, a.dias);
            if (resta >= aberto + cheio.total()) {
                a.principal = aberto;
                a.cobrados = cheio;
            } else {
                // The principal p whose p + charges(p) is the amount: p = amount / (1 + rate).
                const __int128 base = 3'000'000;
                const __int128 taxa = static_cast<__int128>(m) * 30 + static_cast<__int128>(j) * a.dias;
                const Centavos estimado = static_cast<Centavos>(static_cast<__int128>(resta) * base / (base + taxa));
                a.cobrados = encargos(estimado, multaPct, jurosPct, a.dias);
                a.principal = std::min(aberto, resta - a.cobrados.total());
                a.cobrados.juros = resta - a.principal - a.cobrados.multa;
            }
        }
        resta -= a.total();
        out.aplicacoes.push_back(a);
    }
    out.sobra = resta;
    return out;
}

Centavos Contrato::somaParcelas() const {
    Centavos s = 0;
    for (const ParcelaAberta& p : parcelas) s += p.valor;
    return s;
}

Centavos Contrato::devidoHoje() const {
    Centavos s = 0;
    for (const ParcelaAberta& p : parcelas)
        if (p.aberto() > 0 && p.vencimento <= hoje) s += devidoNoDia(p, multaPct, jurosPct, hoje);
    return s;
}

std::string Contrato::versao() const { return versaoDe(parcelas); }

AposSaida vencemAposSaida(bool comEntrada, db::Date vencimentoEntrada, int quantidade, db::Date primeiro,
                          db::Date saida) {
    AposSaida a;
    const auto conta = [&](db::Date v) {
        if (v <= saida) return;
        ++a.parcelas;
        a.ultima = std::max(a.ultima, v);
    };
    if (comEntrada) conta(vencimentoEntrada);
    for (int i = 0; i < quantidade; ++i) conta(somaMeses(primeiro, i));
    return a;
}

Contrato lerContrato(db::Pool& pool, std::int32_t contrato) {
    Contrato c;
    c.codigo = contrato;
    const auto rows = consulta(pool,
                               "select c.status, c.valor, cl.nome, cl.cpf, coalesce(nullif(cl.celular, ''), "
                               "cl.telefone), p.pacote, p.codigo, p.correcao, p.juros, current_date, c.data, "
                               "(select coalesce(sum(recebido), 0) from parcela where contrato = c.codigo), p.saida "
                               "from contrato c left join cliente cl on cl.codigo = c.cliente left join pacote p on "
                               "p.codigo = c.pacote where c.codigo = :contrato",
                               param("contrato", contrato));
    if (rows.empty()) {
        c.hoje = data(consulta(pool, "select current_date").at(0)[0]);
        return c;
    }
    const db::Row& r = rows[0];
    c.existe = true;
    c.status = txt(r[0]);
    if (r[1]) c.valor = centavos(dec(r[1]));
    c.cliente = txt(r[2]);
    c.cpf = txt(r[3]);
    c.celular = txt(r[4]);
    c.pacote = txt(r[5]);
    c.pacoteCodigo = static_cast<std::int32_t>(inteiro(r[6]));
    c.multaPct = dec(r[7]);
    c.jurosPct = dec(r[8]);
    c.hoje = data(r[9]);
    c.data = data(r[10]);
    c.recebido = centavos(dec(r[11]));
    if (r[12]) c.saida = db::parseIsoDateTime(*r[12]);
    c.parcelas = leParcelas(pool, contrato);
    return c;
}

void acertaPago(db::Pool& pool, std::int32_t contrato) {
    // Only a contract with a schedule: one without keeps its tick as the seller set it.
    executa(pool,
            "update contrato c join (select contrato, sum(recebido) as recebido from parcela where contrato = "
            ":contrato group by contrato) p on p.contrato = c.codigo set c.pago = if(coalesce(c.valor, 0) <= "
            "p.recebido, \"S\", \"N\") where c.codigo = :contrato",
            param("contrato", contrato));
}

void gerarParcelas(db::Pool& pool, std::int32_t contrato, Centavos entrada, int quantidade,
                   db::Date primeiroVencimento, std::int32_t, db::Date vencimentoEntrada) {
    db::transact(pool, [&] {
        const auto c = travaContrato(pool, contrato);
        if (c.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        if (txt(c[0][0]) == "C") throw UserError("Atenção! O contrato está cancelado: não se geram parcelas.");
        if (!c[0][1] || centavos(dec(c[0][1])) <= 0)
            throw UserError("Atenção! O contrato não tem valor: informe o valor no contrato antes de gerar as parcelas.");
        const Centavos valor = centavos(dec(c[0][1]));
        const db::Date hoje = data(c[0][2]);
        Centavos mantido = 0;
        int ultimo = 0;
        bool entradaMantida = false;
        for (const ParcelaAberta& p : leParcelas(pool, contrato)) {
            if (p.recebido <= 0) {
                executa(pool, "delete from parcela where codigo = :codigo", param("codigo", p.codigo));
                continue;
            }
            // What was paid stays as paid: a part-paid instalment closes at what it received.
            if (p.recebido < p.valor) {
                db::Params q;
                q.add("valor").setDecimal(decimal(p.recebido));
                q.add("codigo").setInteger(p.codigo);
                executa(pool, "update parcela set valor = :valor, aberta = 0 where codigo = :codigo", q);
            }
            mantido += std::min(p.recebido, p.valor);
            ultimo = std::max(ultimo, p.numero);
            entradaMantida = entradaMantida || p.numero == 0;
        }
        if (entrada > 0 && entradaMantida)
            throw UserError("Atenção! Este contrato já tem entrada recebida: informe entrada zero.");
        const Centavos resto = valor - mantido;
        if (resto <= 0) throw UserError("Atenção! Nada a parcelar: o que foi recebido já cobre o valor do contrato.");
        if (entrada >= resto)
            throw UserError("Atenção! A entrada deve ser menor que o valor a parcelar (R$ " + texto(resto) + ").");
        const db::Date entradaVence = vencimentoEntrada.serial > 0 ? vencimentoEntrada : hoje;
        datas::exige(primeiroVencimento, datas::vencimentos(hoje), "O primeiro vencimento");
        if (entrada > 0) datas::exige(entradaVence, datas::vencimentos(hoje), "O vencimento da entrada");
        for (const ParcelaNova& n : divide(resto, entrada, quantidade, entradaVence, primeiroVencimento, ultimo + 1)) {
            db::Params q;
            q.add("contrato").setInteger(contrato);
            q.add("numero").setInteger(n.numero);
            q.add("vencimento").setDate(n.vencimento);
            q.add("valor").setDecimal(decimal(n.valor));
            executa(pool, "insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values "
                          "(:contrato, :numero, :vencimento, :valor, 0, 1)",
                    q);
        }
        acertaPago(pool, contrato);
    });
}

Resultado receber(db::Pool& pool, std::int32_t contrato, const Recebimento& r, std::int32_t usuario) {
    if (r.valor <= 0) throw UserError("Atenção! Informe o valor recebido.");
    if (std::find(formasPagamento().begin(), formasPagamento().end(), r.forma) == formasPagamento().end())
        throw UserError("Atenção! Escolha a forma de pagamento.");
    if (r.data.serial <= 0) throw UserError("Atenção! Informe a data do recebimento.");
    const std::string observacao = aparado(r.observacao);
    if (db::utf8Length(observacao) > 500) throw UserError("Atenção! A observação tem mais de 500 caracteres.");
    Resultado out;
    const auto work = [&]() -> std::optional<std::int64_t> {
        out = {};
        const auto c = travaContrato(pool, contrato);
        if (c.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        if (txt(c[0][0]) == "C") throw UserError("Atenção! O contrato está cancelado: não se recebe por ele.");
        const db::Date hoje = data(c[0][2]);
        if (r.data > hoje) throw UserError("Atenção! A data do recebimento não pode ser futura.");
        datas::exige(r.data, datas::recebimentos(data(c[0][5]), hoje), "A data do recebimento");
        const auto parcelas = leParcelas(pool, contrato);
        if (versaoDe(parcelas) != r.versao) {
            out.recusa = "Atenção! Outro usuário registrou um recebimento ou mudou as parcelas deste contrato enquanto "
                         "você digitava. Nada foi gravado: confira a situação atualizada e receba de novo.";
            return std::nullopt;
        }
        if (parcelas.empty()) throw UserError("Atenção! Gere as parcelas do contrato antes de receber.");
        const db::Decimal multa = dec(c[0][3]), juros = dec(c[0][4]);
        const Distribuicao d = distribui(parcelas, r.valor, multa, juros, r.data, r.dispensar);
        if (d.aplicacoes.empty()) throw UserError("Atenção! Não há parcelas em aberto neste contrato.");
        if (d.sobra > 0) {
            Centavos maximo = 0;
            for (const ParcelaAberta& p : parcelas)
                maximo += r.dispensar ? std::max<Centavos>(0, p.aberto()) : devidoNoDia(p, multa, juros, r.data);
            throw UserError("Atenção! O valor é maior que o devido: o máximo em " + r.data.text() + " é R$ " +
                            texto(maximo) + ".");
        }
        std::int32_t recibo = 0;
        for (const Aplicacao& a : d.aplicacoes) {
            recibo = inserePagamento(pool, recibo, contrato, a, r.data, r.forma, observacao, usuario, 1, {}, "");
            somaRecebido(pool, a.parcela, a.principal);
        }
        acertaPago(pool, contrato);
        out.recibo = recibo;
        return recibo;
    };
    if (r.pedido.empty()) {
        db::transact(pool, [&] { work(); });
        return out;
    }
    const db::Once once = db::transactOnce(pool, r.pedido, work);
    if (once.earlier || (once.result && out.recibo != *once.result)) {
        out = {};
        out.recibo = static_cast<std::int32_t>(once.result.value_or(0));
        out.jaGravado = once.earlier;
    }
    return out;
}

Resultado estornar(db::Pool& pool, std::int32_t contrato, std::int32_t recibo, const std::string& motivo,
                   std::int32_t usuario) {
    const std::string razao = aparado(motivo);
    if (razao.empty()) throw UserError("Atenção! Informe o motivo do estorno.");
    if (db::utf8Length(razao) > 500) throw UserError("Atenção! O motivo tem mais de 500 caracteres.");
    Resultado out;
    db::transact(pool, [&] {
        out = {};
        const auto c = travaContrato(pool, contrato);
        if (c.empty()) throw UserError("Atenção! O contrato " + std::to_string(contrato) + " não existe mais.");
        const db::Date hoje = data(c[0][2]);
        db::Params p;
        p.add("contrato").setInteger(contrato);
        p.add("recibo").setInteger(recibo);
        const auto rows = consulta(pool,
                                   "select g.codigo, g.parcela, g.valor, g.multa, g.juros, g.multa_dispensada, "
                                   "g.juros_dispensado, g.forma, (select count(*) from pagamento e where e.estorno = "
                                   "g.codigo) from pagamento g where g.contrato = :contrato and g.recibo = :recibo and "
                                   "g.estorno is null order by g.codigo",
                                   p);
        if (rows.empty()) throw UserError("Atenção! Recebimento não encontrado neste contrato.");
        for (const db::Row& r : rows)
            if (inteiro(r[8]) > 0) {
                out.recusa = "Atenção! Este recebimento já foi estornado.";
                return;
            }
        for (const db::Row& r : rows) {
            Aplicacao a;
            a.parcela = static_cast<std::int32_t>(inteiro(r[1]));
            a.principal = centavos(dec(r[2]));
            a.cobrados = {centavos(dec(r[3])), centavos(dec(r[4]))};
            a.dispensados = {centavos(dec(r[5])), centavos(dec(r[6]))};
            inserePagamento(pool, recibo, contrato, a, hoje, txt(r[7]), "", usuario, -1,
                            static_cast<std::int32_t>(inteiro(r[0])), razao);
            if (a.parcela) somaRecebido(pool, a.parcela, -a.principal);
        }
        acertaPago(pool, contrato);
        out.recibo = recibo;
    });
    return out;
}

}  // namespace session::financeiro
