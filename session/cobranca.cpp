/*
 * Builds the list of instalments to remind clients about, writes the reminder text and its
 * click-to-chat address, and keeps the `lembrete` table. `lista` fills the Item values that
 * `mensagem` and `registra` take later, so the days late and the amount due are those of the
 * `hoje` it was given. The text helpers are pure functions, while `lista`, `lembradoNoDia` and
 * `registra` use the database. What `registra` inserts is what `lembradoNoDia` looks for and what
 * the next `lista` shows as `ultimo`.
 */
#include "session/cobranca.h"

#include <algorithm>
#include <cstdio>

#include "db/dataset.h"
#include "db/pool.h"
#include "db/text.h"

namespace session::cobranca {
namespace {

// Compares with '0' and '9' directly, so neither the locale nor the sign of char matters; the
// bytes of accented letters are dropped like punctuation.
std::string digitos(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

}  // namespace

// The sign of `dias` picks the phrase: 1 gives "Vencida há 1 dia", 0 "Vence hoje", -3 "Vence em 3
// dias". The singular is tested on 1 and -1 separately.
std::string Item::situacao() const {
    if (dias > 0) return "Vencida há " + std::to_string(dias) + (dias == 1 ? " dia" : " dias");
    if (dias == 0) return "Vence hoje";
    return "Vence em " + std::to_string(-dias) + (dias == -1 ? " dia" : " dias");
}

std::vector<Item> lista(db::Dataset& q, db::Date hoje) {
    q.close();
    // `devido` is the last field added, so finding it means an earlier call already declared them
    // all; a second call on the same dataset skips this block.
    if (!q.findField("devido")) {
        q.addKey("codigo");
        q.addInteger("contrato");
        q.addInteger("numero");
        q.addDate("vencimento").setDisplayFormat("dd/mm/yyyy");
        q.addDecimal("valor", 2);
        q.addDecimal("recebido", 2);
        q.addInteger("total");
        q.addText("nome", 250);
        q.addText("celular", 20);
        q.addText("email", 250);
        q.addText("pacote", 250);
        q.addDateTime("saida");
        q.addDecimal("correcao", 3);
        q.addDecimal("juros", 3);
        q.addText("ultimo", 120);
        q.addText("parcelatexto", 12);
        q.addText("situacao", 30);
        q.addDecimal("devido", 2).setDisplayFormat("#,##0.00");
        q.setReadOnly(true);
    }
    // The open instalments of the four windows, read from the instalments' index by due date.
    q.setSql("select p.codigo, p.contrato, p.numero, p.vencimento, p.valor, p.recebido, (select max(x.numero) from "
             "parcela x where x.contrato = p.contrato) as total, cl.nome, cl.celular, cl.email, pc.pacote, pc.saida, "
             "pc.correcao, pc.juros, (select concat(date_format(l.momento, '%d/%m/%Y %H:%i'), ' ', l.canal, ' por ', "
             "coalesce(u.login, '')) from lembrete l left join usuario u on u.codigo = l.usuario where l.parcela = "
             "p.codigo order by l.momento desc, l.id desc limit 1) as ultimo, '' as parcelatexto, '' as situacao, "
             "0.00 as devido from parcela p join contrato c on "
             "c.codigo = p.contrato left join cliente cl on cl.codigo = c.cliente left join pacote pc on pc.codigo = "
             "c.pacote where p.aberta = 1 and c.status <> 'C' and (p.vencimento in (:hoje, :em3, :em7) or "
             "p.vencimento <= :atraso) order by p.vencimento, p.contrato, p.numero");
    // With `hoje` at serial 100 the statement takes due dates 100, 103, 107 and everything up to
    // 98. An instalment one day late (99) is in no window and is not listed.
    q.paramByName("hoje").setDate(hoje);
    q.paramByName("em3").setDate(db::Date{hoje.serial + 3});
    q.paramByName("em7").setDate(db::Date{hoje.serial + 7});
    q.paramByName("atraso").setDate(db::Date{hoje.serial - 2});
    q.open();
    std::vector<Item> out;
    // Client and package come through left joins, so their columns may be null; these two readers
    // turn null into an empty string or a default Decimal for the current row of `q`.
    const auto texto = [&](const char* f) {
        const db::Field& x = q.fieldByName(f);
        return x.isNull() ? std::string() : x.asString();
    };
    const auto decimal = [&](const char* f) {
        const db::Field& x = q.fieldByName(f);
        return x.isNull() ? db::Decimal{} : x.asDecimal();
    };
    for (q.first(); !q.eof(); q.next()) {
        Item i;
        i.parcela = q.fieldByName("codigo").asInteger();
        i.contrato = q.fieldByName("contrato").asInteger();
        i.numero = q.fieldByName("numero").asInteger();
        // Without a highest number the instalment's own stands in, so number 2 reads "2/2" rather
        // than failing; normally number 2 of 5 reads "2/5". Number 0 is the down payment and shows
        // no total.
        const int total = q.fieldByName("total").isNull() ? i.numero : q.fieldByName("total").asInteger();
        i.parcelaTexto = i.numero == 0 ? "Entrada" : std::to_string(i.numero) + "/" + std::to_string(total);
        i.vencimento = q.fieldByName("vencimento").asDate();
        i.dias = hoje.serial - i.vencimento.serial;
        i.cliente = texto("nome");
        i.celular = texto("celular");
        i.email = texto("email");
        i.pacote = texto("pacote");
        if (!q.fieldByName("saida").isNull()) i.saida = q.fieldByName("saida").asDateTime();
        // The amount is worked out in cents from the value, what was already received and the
        // package's `correcao` and `juros`, as of `hoje`.
        financeiro::ParcelaAberta p;
        p.vencimento = i.vencimento;
        p.valor = financeiro::centavos(decimal("valor"));
        p.recebido = financeiro::centavos(decimal("recebido"));
        i.devido = financeiro::devidoNoDia(p, decimal("correcao"), decimal("juros"), hoje);
        i.ultimo = texto("ultimo");
        // The statement selects '' and 0.00 as placeholders for these three columns; the row's
        // number says where the computed values go. `situacao()` needs `dias`, set above, and all
        // of this must precede the move of `i`.
        const std::size_t linha = q.recNo();
        q.setComputedValue(linha, "parcelatexto", db::Datum::text(i.parcelaTexto));
        q.setComputedValue(linha, "situacao", db::Datum::text(i.situacao()));
        q.setComputedValue(linha, "devido", db::Datum::decimal(financeiro::decimal(i.devido)));
        out.push_back(std::move(i));
    }
    // The loop leaves the dataset past its end; going back puts a grid on the first row.
    q.first();
    return out;
}

std::string primeiroNome(const std::string& nome) {
    const auto b = nome.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    // For a single word `find` returns npos, and npos - b is still a huge length that substr cuts
    // at the end of the string. "  MARIA DA SILVA" has b = 2 and the next space at 7, which gives
    // five characters.
    const std::string palavra = nome.substr(b, nome.find(' ', b) - b);
    const std::string minusculo = db::lowerCase(palavra);
    // The first letter (one to four bytes) in capitals.
    std::size_t n = 1;
    while (n < minusculo.size() && (static_cast<unsigned char>(minusculo[n]) & 0xC0) == 0x80) ++n;
    // Cutting at `n` keeps a multi-byte letter whole: in "érica" the first letter takes two bytes,
    // so n is 2 and the result is "Érica".
    return db::upperCase(minusculo.substr(0, n)) + minusculo.substr(n);
}

std::string pacoteESaida(const Item& i) {
    if (!i.saida) return i.pacote;
    int h = 0, m = 0, s = 0, us = 0;
    i.saida->splitTime(h, m, s, us);
    // "22:00" and its terminator take six of the eight bytes; snprintf never writes past the size
    // given.
    char hora[8];
    std::snprintf(hora, sizeof hora, "%02d:%02d", h, m);
    return i.pacote + " (saída em " + i.saida->date().text() + " às " + hora + ")";
}

// `i.dias` and `i.devido` must have been computed for the same `hoje`, because the text states
// them as of that date. An empty `codigoPix` leaves out the whole PIX block.
std::string mensagem(const Item& i, const std::string& agencia, db::Date hoje, const std::string& codigoPix) {
    std::string quando;
    if (i.dias > 0) quando = "venceu em " + i.vencimento.text();
    else if (i.dias == 0) quando = "vence hoje, " + i.vencimento.text();
    else quando = "vence em " + i.vencimento.text();
    std::string s = "Olá, " + primeiroNome(i.cliente) + "! Aqui é da " + agencia + ". Lembrete: a parcela " +
                    i.parcelaTexto + " do seu pacote " + pacoteESaida(i) + " " + quando + ". Valor para pagamento hoje (" +
                    hoje.text() + (i.dias > 0 ? ", com multa e juros" : "") + "): R$ " + financeiro::texto(i.devido) + ".";
    if (!codigoPix.empty()) s += "\n\nPIX copia e cola:\n" + codigoPix;
    s += "\n\nSe já pagou, desconsidere esta mensagem. Obrigado!";
    return s;
}

std::string celularWhatsApp(const std::string& telefone) {
    std::string d = digitos(telefone);
    // The prefix is cut only at 13 digits, since 55 is also a valid area code: an 11-digit number
    // starting with 55 must keep it.
    if (d.size() == 13 && d.rfind("55", 0) == 0) d = d.substr(2);
    if (d.size() == 12 && d[0] == '0') d = d.substr(1);  // 0 before the area code
    // What remains must be a two-digit area code without zeros and a nine-digit number starting
    // with 9; landlines, with ten digits, give "".
    if (d.size() != 11 || d[0] == '0' || d[1] == '0' || d[2] != '9') return {};
    return "55" + d;
}

std::string linkWhatsApp(const std::string& numero, const std::string& mensagem) {
    static const char hex[] = "0123456789ABCDEF";
    std::string texto;
    // The unsigned type matters: a negative char would break both isalnum and the index into
    // `hex`. The UTF-8 "á" becomes %C3%A1 and a line break %0A. Only the message is encoded;
    // `numero` goes in as given.
    for (unsigned char c : mensagem) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            texto += static_cast<char>(c);
        } else {
            texto += '%';
            texto += hex[c >> 4];
            texto += hex[c & 15];
        }
    }
    return "https://wa.me/" + numero + "?text=" + texto;
}

bool emailValido(const std::string& e) {
    const auto arroba = e.find('@');
    if (arroba == std::string::npos || arroba == 0 || e.find('@', arroba + 1) != std::string::npos) return false;
    const std::string dominio = e.substr(arroba + 1);
    const auto ponto = dominio.find('.');
    // A domain without a dot, the empty one included, returns at the first test, so `back()` never
    // runs on an empty string.
    if (ponto == std::string::npos || ponto == 0 || dominio.back() == '.') return false;
    return std::none_of(e.begin(), e.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
               c == '\\';
    });
}

bool lembradoNoDia(db::Pool& pool, std::int32_t parcela, db::Date dia) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    // The range is half open: midnight of `dia` counts, midnight of the next day does not, and the
    // comparison on the bare column can use an index.
    q.setSql("select 1 from lembrete where parcela = :parcela and momento >= :dia and momento < :seguinte limit 1");
    q.paramByName("parcela").setInteger(parcela);
    q.paramByName("dia").setDate(dia);
    q.paramByName("seguinte").setDate(db::Date{dia.serial + 1});
    q.open();
    return !q.isEmpty();
}

void registra(db::Pool& pool, const Item& i, const std::string& canal, const std::string& destino,
              std::int32_t usuario) {
    db::Dataset q(pool.shared_from_this(), "qaux");
    // The moment comes from the database's clock, not from the caller's `hoje`.
    q.setSql("insert into lembrete (parcela, contrato, canal, destino, momento, usuario) values (:parcela, :contrato, "
             ":canal, :destino, now(), :usuario)");
    q.paramByName("parcela").setInteger(i.parcela);
    q.paramByName("contrato").setInteger(i.contrato);
    q.paramByName("canal").setString(canal);
    q.paramByName("destino").setString(destino);
    // User 0 means none and is stored as null; `lista` then finds no login and shows an empty one.
    if (usuario) q.paramByName("usuario").setInteger(usuario);
    else q.paramByName("usuario").setNull();
    q.execute();
}

}  // namespace session::cobranca
