/*
 * Reads a package with its passengers and writes them as a PDF listing, in one run or in a section
 * per bus. FontesPacote prepares the two queries, and the caller must set "pacote" on both before
 * lerPacote opens them and copies the rows into a DocumentoPacote as text. separaPorOnibus may
 * then add sections, taken from the boarding list's reading and not from these queries.
 * gerarRelatorioPacote prints the sections when there are some, and the plain list otherwise.
 */
#include "reports/relatorio_pacote.h"
#include "reports/campos.h"

#include <algorithm>

#include "db/dataset.h"
#include "reports/lista_embarque.h"
#include "reports/textos.h"
#include "session/main_module.h"

namespace reports {
namespace {

using pdf::Align;
using pdf::Band;
using pdf::TextBox;

}  // namespace

// Defines the SQL and the fields but opens nothing. Both datasets are marked read-only, as they
// serve only the printing.
FontesPacote::FontesPacote(const std::shared_ptr<db::Pool>& conexao)
    : qpacoteimpressao(conexao, "qpacoteimpressao"), qclientepacote(conexao, "qclientepacote") {
    qpacoteimpressao.setSql("select *\nfrom pacote\nwhere codigo = :pacote");
    session::addCamposPacote(qpacoteimpressao);
    qpacoteimpressao.setReadOnly(true);

    db::Dataset& c = qclientepacote;
    // Gives one row per passenger, with the package's columns repeated on each. Cancelled
    // contracts (status 'C') are left out of both the rows and the vendido count, whose inner
    // alias c is separate from the outer one. A birth date of 1899/12/30 becomes an empty text,
    // while 1980-05-07 becomes "07/05/1980". The order by name is the order of the plain listing.
    c.setSql("select pacote.codigo, pacote.data, pacote.pacote, pacote.descricao, pacote.detalhes, "
             "pacote.minimo_pessoas, pacote.`vagas`, pacote.valor, c.nome, c.rg, c.cpf,\n"
             "case when c.nascimento = '1899/12/30' then '' else DATE_FORMAT(c.nascimento, '%d/%m/%Y') end as "
             "dtnascimento, cliente.nome as nomecontratante,\n(select count(*) from contrato join cliente_contrato c "
             "on c.contrato = contrato.codigo where contrato.pacote = pacote.codigo and contrato.status <> \"C\") as "
             "vendido\nfrom pacote left outer join contrato on contrato.pacote = pacote.codigo\n"
             "left outer join cliente_contrato c on c.contrato = contrato.codigo left outer join cliente on "
             "cliente.codigo = contrato.cliente\nwhere pacote.codigo = :pacote and contrato.status <> 'C' order by c.nome");
    c.addKey("codigo");
    c.addDate("data");
    c.addText("pacote", 250);
    c.addText("descricao", 1500);
    c.addText("detalhes", 500);
    c.addInteger("minimo_pessoas");
    c.addInteger("vagas");
    c.addDecimal("valor", 2);
    // From here on the fields come from joined tables or are computed, not columns of pacote,
    // hence the read-only marks.
    c.addText("nome", 150).setReadOnly().setNeverWritten();
    c.addText("nomecontratante", 250).setReadOnly().setNeverWritten();
    c.addText("rg", 30).setReadOnly().setNeverWritten();
    c.addText("cpf", 30).setReadOnly().setNeverWritten();
    // MySQL's count(*) is a 64-bit integer, so the field is declared as one.
    c.addInt64("vendido").setReadOnly();
    c.addText("dtnascimento", 10).setReadOnly();
    c.setReadOnly(true);
}

// A dataset that is already open is used with the rows it holds, so a new "pacote" value takes
// effect only if the dataset was closed first. When the package is not found, temPacote stays
// false and its texts stay empty.
DocumentoPacote lerPacote(db::Dataset& qpacote, db::Dataset& qclientepacote) {
    DocumentoPacote d;
    if (!qpacote.active()) qpacote.open();
    if (!qpacote.isEmpty()) {
        qpacote.first();
        d.temPacote = true;
        d.codigo = texto(qpacote, "codigo");
        const db::Field& data = qpacote.fieldByName("data");
        // A NULL date is passed on as nullopt and never read with asDate; the price below is
        // treated the same way.
        d.data = textoData(data.isNull() ? std::nullopt : std::optional<db::Date>(data.asDate()));
        d.pacote = texto(qpacote, "pacote");
        d.vagas = texto(qpacote, "vagas");
        d.minimo_pessoas = texto(qpacote, "minimo_pessoas");
        const db::Field& valor = qpacote.fieldByName("valor");
        d.valor = textoDinheiro(valor.isNull() ? std::nullopt : std::optional<db::Decimal>(valor.asDecimal()));
    }
    if (!qclientepacote.active()) qclientepacote.open();
    d.passageiros.reserve(qclientepacote.recordCount());
    // The values fill PassageiroPacote by position: name, RG, CPF, birth date. A change in that
    // struct's order has to be repeated here and in separaPorOnibus.
    for (qclientepacote.first(); !qclientepacote.eof(); qclientepacote.next())
        d.passageiros.push_back({texto(qclientepacote, "nome"), texto(qclientepacote, "rg"),
                                 texto(qclientepacote, "cpf"), texto(qclientepacote, "dtnascimento")});
    return d;
}

// Clears earlier sections first, so calling it again does not duplicate them. With no bus or just
// one, porOnibus stays empty, which tells gerarRelatorioPacote to print the plain list.
void separaPorOnibus(DocumentoPacote& d, const std::shared_ptr<db::Pool>& conexao, std::int32_t pacote) {
    d.porOnibus.clear();
    const std::vector<session::Onibus> onibus = session::onibusDoPacote(*conexao, pacote);
    if (onibus.size() < 2) return;
    db::Date hoje;
    // The same onibus vector is passed to the reading, so each passenger's onibus value can be
    // compared with an index into it. hoje is there only for the call; nothing below uses it.
    const std::vector<ContratoEmbarque> contratos = lerPassageirosEmbarque(conexao, pacote, hoje, onibus, {});
    // Runs one step past the last bus to add the section for passengers without a seat: with two
    // buses v is 0, 1, 2 and o is 0, 1, -1.
    for (int v = 0; v <= static_cast<int>(onibus.size()); ++v) {
        const int o = v < static_cast<int>(onibus.size()) ? v : -1;
        DocumentoPacote::Secao s;
        if (o >= 0) {
            s.titulo = session::rotuloOnibus(onibus[static_cast<std::size_t>(o)], static_cast<std::size_t>(o) + 1);
            if (!onibus[static_cast<std::size_t>(o)].motorista.empty())
                s.titulo += " — motorista " + onibus[static_cast<std::size_t>(o)].motorista;
        } else {
            s.titulo = "Sem poltrona";
        }
        // Scans all the contracts for each section and takes those whose onibus equals o, where -1
        // means no seat.
        for (const ContratoEmbarque& c : contratos)
            for (const PassageiroEmbarque& p : c.passageiros)
                if (p.onibus == o) s.passageiros.push_back({p.nome, p.rg, p.cpf, textoData(p.nascimento)});
        // Passengers arrive grouped by contract, so they are sorted by name here. The comparison
        // is by bytes, not by the database's collation, and equal names keep their reading order.
        std::stable_sort(s.passageiros.begin(), s.passageiros.end(),
                         [](const PassageiroPacote& a, const PassageiroPacote& b) { return a.nome < b.nome; });
        // The section without seats is dropped when nobody is in it, whereas a bus with no
        // passengers keeps its title and shows a count of 0.
        if (o < 0 && s.passageiros.empty()) continue;
        d.porOnibus.push_back(std::move(s));
    }
}

void gerarRelatorioPacote(const DocumentoPacote& d, const std::filesystem::path& arquivo, const pdf::Info& info) {
    pdf::PageSetup pagina;  // margins of 10 mm
    pagina.footer = 6;
    pdf::Document doc(arquivo, pagina, info);
    const pdf::Font arial9{kArial, 9};
    const pdf::Font arial10{kArial, 10};
    const pdf::Font arial10b{kArial, 10, true};

    Band titulo;
    titulo.height = 24;
    titulo.texts = {pdf::box(0, 14.0, 190, 5, "LISTAGEM DE PASSAGEIROS DO PACOTE", arial10b, Align::Center)};
    doc.place(titulo);

    // Without a package this whole band is skipped, column captions included; the title and the
    // closing count are still printed.
    if (d.temPacote) {
        Band pacote;
        pacote.height = 32;
        // The last four boxes are the column captions and follow the x positions used in escreve.
        // At 28.0 with height 4 they end at 32, the band's height, so the first row comes directly
        // below them.
        pacote.texts = {
            pdf::box(0, 0.1, 14, 5, "Código:", arial10),
            pdf::box(15.9, 0.1, 17, 5, d.codigo, arial10),
            pdf::box(34.3, 0.1, 11, 5, "Data:", arial10),
            pdf::box(46.2, 0.1, 21, 5, d.data, arial10),
            pdf::box(0, 6.9, 190, 5, "Pacote: " + d.pacote, arial10),
            pdf::box(0, 13.0, 21, 5, "Vagas: " + d.vagas, arial10),
            pdf::box(24.2, 13.0, 27, 5, "Mínimo: " + d.minimo_pessoas, arial10),
            pdf::box(55.0, 13.0, 11, 5, "Valor:", arial10),
            pdf::box(66.6, 13.0, 26, 5, d.valor, arial10, Align::Right),
            pdf::box(1.0, 28.0, 61, 4, "Nome", arial9),
            pdf::box(63.8, 28.0, 24, 4, "RG", arial9),
            pdf::box(92.5, 28.0, 23, 4, "CPF", arial9),
            pdf::box(121.0, 28.0, 26, 4, "NASCIMENTO", arial9),
        };
        // The column headings stay with the first passenger.
        doc.place(pacote, d.passageiros.empty() ? 0 : 4);
    }

    // The row height of 4 is also the figure given to place with the headings above and the
    // section titles below, so these change together.
    const auto escreve = [&](const PassageiroPacote& p) {
        Band linha;
        linha.height = 4;
        linha.grow = true;
        linha.texts = {pdf::box(0, 0, 62, 4, p.nome, arial9), pdf::box(63.8, 0, 24, 4, p.rg, arial9),
                       pdf::box(92.0, 0, 24, 4, p.cpf, arial9), pdf::box(121.0, 0, 26, 4, p.dtnascimento, arial9)};
        doc.place(linha);
    };
    // Counts the rows printed, not the rows of the query: sections of 40, 38 and 2 passengers give
    // 80.
    std::size_t linhas = 0;
    if (d.porOnibus.empty()) {
        for (const PassageiroPacote& p : d.passageiros) escreve(p);
        linhas = d.passageiros.size();
    }
    // Does nothing when there are no sections, so a passenger is printed either from the plain
    // list or from the sections, never from both.
    for (const DocumentoPacote::Secao& s : d.porOnibus) {
        Band titulo;
        titulo.height = 8;
        // The count covers this section alone, as in "Sem poltrona (3)".
        titulo.texts = {pdf::box(0, 2.5, 190, 5, s.titulo + " (" + std::to_string(s.passageiros.size()) + ")", arial10b)};
        // A section's title stays with its first passenger.
        doc.place(titulo, s.passageiros.empty() ? 0 : 4);
        for (const PassageiroPacote& p : s.passageiros) escreve(p);
        linhas += s.passageiros.size();
    }

    Band fim;
    fim.height = 15;
    fim.texts = {pdf::box(0.1, 3.7, 27, 5, "Qtde registros:", arial10b),
                 pdf::box(29.0, 3.7, 20, 5, std::to_string(linhas), arial10b)};
    // Vertical alignment is set on the finished boxes because the calls to pdf::box above do not
    // give it.
    for (TextBox& t : fim.texts) t.valign = pdf::VAlign::Middle;
    doc.place(fim);
    doc.finish();
}

}  // namespace reports
