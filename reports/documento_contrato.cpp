/*
 * Turns a travel contract into its printed PDF. FontesContrato prepares the contract and seat
 * queries, lerContrato copies the rows into a plain DocumentoContrato, and gerarContrato draws
 * from that copy alone, so no dataset is needed while the pages are made. The contract number,
 * amount paid, cancelled mark and passenger-by-seat map are not filled by lerContrato; its caller
 * sets them before drawing. The drawing order is the reading order: heading, seats, opening
 * paragraph, passengers, clauses, signatures.
 */
#include "reports/documento_contrato.h"
#include "reports/campos.h"

#include "db/dataset.h"
#include "reports/textos.h"
#include "session/main_module.h"

namespace reports {
namespace {

using pdf::Align;
using pdf::Band;
using pdf::Paragraph;
using pdf::Span;
using pdf::TextBox;

// Liberation Serif has the same character widths as Times New Roman, so lines break at the same
// places with either font.
const std::string kTimes = "Times New Roman,Liberation Serif";
constexpr pdf::Color kCinza = pdf::rgb(128, 128, 128);
constexpr pdf::Color kCinzaEscuro = pdf::rgb(51, 51, 51);

// The printed form of a field: empty for a NULL.
std::optional<db::Decimal> decimal(const db::Dataset& ds, const char* campo) {
    const db::Field& f = ds.fieldByName(campo);
    // A NULL stays distinct from zero here, and the text functions that take the optional decide
    // how to print it. The type is spelled out because std::nullopt needs an optional in the other
    // branch to convert to.
    return f.isNull() ? std::nullopt : std::optional<db::Decimal>(f.asDecimal());
}

std::optional<db::Date> data(const db::Dataset& ds, const char* campo) {
    const db::Field& f = ds.fieldByName(campo);
    return f.isNull() ? std::nullopt : std::optional<db::Date>(f.asDate());
}

// A dataset that is already open is used with the rows it holds and is not read again. For a
// closed one, the caller must have set its parameters, such as :contrato, beforehand.
void abre(db::Dataset& ds) {
    if (!ds.active()) ds.open();
}

// Short forms for the runs of text in the clauses: R leaves both style flags at their defaults, B
// sets the first, BU sets both. A run that needs the second flag alone, or a colour, is written as
// a full Span.
Span R(std::string t) { return Span{std::move(t)}; }
Span B(std::string t) { return Span{std::move(t), true}; }
Span BU(std::string t) { return Span{std::move(t), true, true}; }

// Adds the colour that pdf::box does not take. Positions and sizes are in millimetres from the
// corner of the band the box is put in.
TextBox caixa(double left, double top, double width, double height, std::string text, pdf::Font font,
              pdf::Color color = pdf::kBlack, Align align = Align::Left) {
    TextBox t = pdf::box(left, top, width, height, std::move(text), std::move(font), align);
    t.color = color;
    return t;
}

// The heading band. Its right-hand boxes share one right edge at 199.3 (167.3 + 32, 163.3 + 36,
// 179.3 + 20), and the seat numbers that gerarContrato places next end there too (186.3 + 13).
// "Poltrona(s)" sits at the bottom of the band, from 27 to 31, so the numbers follow right under
// their label; another band in between would part them.
Band titulo(const DocumentoContrato& d, const std::shared_ptr<const pdf::Picture>& logo) {
    const pdf::Font arial8{kArial, 8};
    Band b;
    b.height = 31;
    b.pictures.push_back({0, 0.3, 52, 31, logo});
    // One line each: a longer text would run into its neighbours.
    for (TextBox t : {caixa(52, 0.4, 148, 4, d.qcontrato.pacote, arial8, kCinza, Align::Center),
                      caixa(167.3, 4.4, 32, 4, "Contrato: " + d.contrato, arial8, kCinza, Align::Right),
                      caixa(163.3, 8.9, 36, 4, "Emissor: " + d.qcontrato.login, arial8, kCinza, Align::Right),
                      caixa(163.3, 13.9, 36, 4, "Data: " + d.hoje.text(), arial8, kCinza, Align::Right),
                      caixa(179.3, 27.0, 20, 4, "Poltrona(s)", arial8, kCinza, Align::Right)}) {
        t.singleLine = true;
        b.texts.push_back(std::move(t));
    }
    b.texts.push_back(caixa(52, 14.1, 148, 13, "INSTRUMENTO PARTICULAR DE \nPRESTAÇÃO DE SERVIÇOS",
                            pdf::Font{kArial, 12, true}, pdf::kBlack, Align::Center));
    // Shares its height with "Poltrona(s)": it ends at 52 + 120 = 172, before that label starts at
    // 179.3.
    if (d.cancelado)
        b.texts.push_back(caixa(52, 27.0, 120, 4, "CONTRATO CANCELADO", pdf::Font{kArial, 8, true}, pdf::rgb(204, 0, 0),
                                Align::Center));
    return b;
}

// Builds one long sentence out of fixed text and values. The blanks and commas around a value are
// in the literals beside it, so a span that is added or removed must keep them. An empty value
// leaves its label standing: without a phone number the text still says "fone" and goes on to the
// next item.
Paragraph abertura(const DadosContrato& c, const config::Agency& a) {
    Paragraph p;
    p.firstLineIndent = 10.2;
    p.spans = {
        R("Pelo presente instrumento particular de prestação de serviços, que entre si celebram, de um lado, como "),
        BU("Prestadora"), R(" "),
        B(a.legalName),
        R(", pessoa jurídica de direito privado, inscrita no CNPJ do Ministério da Fazenda sob nº "), R(a.cnpj),
        R(", sediada na "), R(a.address),
        R(", neste ato representada por "), B(a.representative),
        R(", "), R(a.representativeQualification),
        R(", portador da Carteira de Identidade RG nº "), R(a.representativeRg),
        R(", inscrito no CPF do Ministério da Fazenda sob nº  "), R(a.representativeCpf),
        R(", residente e domiciliado na "), R(a.representativeAddress),
        R(" e, de outro lado, como "),
        BU("Contratante"), B(" "), B(c.nome),
        R(", nacionalidade"), B(":"), R(" "), R(c.nacionalidade),
        R(", estado civil"), B(":"), R(" "), R(c.estadocivil),
        R(", profissão"), B(":"), R(" "), R(c.profissao),
        R(", sexo"), B(":"), R(" ("), R(c.sexo), R(")"),
        R(", data de nascimento"), B(":"), R(" "), R(c.nascimento),
        R(", portador(a) da Carteira de Identidade RG nº "), R(c.rg), R(" SSP-"), R(c.ssp),
        R(", inscrito no CPF do Ministério da Fazenda sob nº "), R(c.cpf),
        R(", residente e domiciliado(a) na "), R(c.endereco), R(", nº "), R(c.numero), R(" "), R(c.complemento),
        R(", bairro "), R(c.bairro), R(", na cidade de "), R(c.cidade), R(", Estado "), R(c.uf), R(", CEP: "), R(c.cep),
        R(", fone "), R(c.telefone), R(", celular/whatsapp "), R(c.celular), R(", e-mail "), R(c.email), R(". "),
    };
    return p;
}

Paragraph paragrafo(std::vector<Span> spans) {
    Paragraph p;
    p.spans = std::move(spans);
    return p;
}

// Returns the clauses in printing order. The legal wording is fixed here; the package supplies its
// description, schedule, minimum number of people, rates and four free texts, and the agency
// supplies its names and the court's city.
std::vector<Paragraph> clausulas(const DocumentoContrato& d, const config::Agency& a) {
    const DadosContrato& c = d.qcontrato;
    std::vector<Paragraph> ps;
    const auto add = [&ps](std::vector<Span> spans) { ps.push_back(paragrafo(std::move(spans))); };

    add({R("Ajustam entre si as seguintes cláusulas:")});
    // Changes the paragraph just added, so it has to stay right behind its add call. A reference
    // kept from an earlier add would not do, as the vector may move its elements when it grows.
    ps.back().lineSpacing = 1.5;
    add({BU("Cláusula Primeira"), R(" – "), BU("OBJETO"),
         R(". A prestadora obriga-se a prestar para o(a) tomador(a) os seguintes serviços profissionais, mediante "
           "retribuição: "),
         B(c.pacote + " "), R("englobando"), B(": "), R(c.descricao), R(".")});
    // The package's free texts clausula1 to clausula4 come after the fixed text of the first,
    // second, third and fourth clause in turn. There is no test for empty ones: a package without
    // such a text still adds a paragraph with an empty span.
    add({R(c.clausula1)});
    add({BU("Cláusula Segunda"), R(" – "), BU("PREÇO E FORMA DE PAGAMENTO"),
         R(". Em remuneração pelos serviços acima descritos as partes ajustam o seguinte valor e respectivo plano de "
           "pagamento"),
         B(": " + d.valorpago + "   " + c.descforma), R(".")});
    // Here correcao is the fine and juros the monthly interest. With "2" in correcao and "1" in
    // juros the sentence reads "multa de 2% sobre o valor da parcela em atraso mais juros de 1% ao
    // mês". Both arrive as finished text without the percent sign, which the literals add.
    add({B("Parágrafo Único – "), BU("ATRASO NO PAGAMENTO"),
         R(". Escolhendo o tomador a opção de parcelado, caso ocorra atraso no pagamento das parcelas, incidirá multa "
           "de "),
         R(c.correcao), R("% sobre o valor da parcela em atraso mais juros de "), R(c.juros),
         R("% ao mês, a título de cláusula penal moratória e caso haja cheque devolvido a "), R(a.shortName),
         R(" cobrará a título de taxa administrativa R$ 7,00 (sete reais) por devolução."),
         B(" NÃO SERÃO ACEITOS CHEQUES DE PESSOA JURÍDICA SOMENTE PESSOA FÍSICA MEDIANTE CONSULTA (RESPONSÁVEL DO "
           "ALUNO).")});
    add({R(c.clausula2)});
    add({BU("Cláusula Terceira"), R(" – "), BU("PRAZO DE DURAÇÃO"),
         R(". Este contrato de prestação de serviços durará o tempo necessário e suficiente para que a prestadora "
           "execute os serviços descritos na cláusula primeira, sendo que a execução está programada para acontecer "
           "da seguinte forma"),
         B(": " + c.detalhes + ".")});
    // Sets only the second style flag, a combination that R, B and BU do not offer.
    add({Span{c.clausula3, false, true}});
    add({BU("Cláusula Quarta"), R(" – "), BU("OBRIGAÇÕES DA PRESTADORA"), R(". São obrigações da prestadora"),
         B(":")});
    add({B("a)"), R(" operacionalizar o pacote acima descrito somente se houver "),
         B("o número mínimo de " + c.minimo_pessoas),
         R(" pagantes. Assim, caso esse número mínimo não seja atingido, reserva para si a prestadora o direito de: "),
         B("1)"), R(" "), B("TROCAR O MEIO DE TRANSPORTE POR MICRO-ÔNIBUS"), R(" "), B("2)"),
         R(" ou cancelar a realização do pacote acima descrito, cabendo à prestadora o dever de devolver integralmente "
           "o valor pago pelo(a) contratante; "),
         B("3) "),
         R("também poderá ser cobrado valor adicional do pacote para a sua viabilização, caso tomador não aceite a "
           "cobrança do valor adicional terá reembolso integral.")});
    add({B("b)"), R(" acomodar os passageiros em hotel de categoria similar ou superior ao contratado, caso ocorra "
                    "algum fato imprevisível que possa comprometer a execução dos serviços assim como contratado.")});
    add({B("c)"), R(" a prestadora fica autorizada a fazer fotos/filmagem de todos os alunos durante a viagem para "
                    "posterior veiculação (link de fotos para os pais, redes sociais, impressos, banners, etc.).")});
    add({R(c.clausula4)});
    add({BU("Cláusula Quinta"), R(" – "), BU("OBRIGAÇÕES DO(A) CONTRATANTE"), R(". São obrigações do contratante"),
         B(":")});
    add({B("a)"), R(" pagar pontualmente o preço nas condições acima estipuladas;")});
    add({B("b) "), R("comparecer no dia, hora e local previamente estabelecidos para a perfeita execução do contrato;")});
    add({B("c)"), R(" respeitar as normas estipuladas pela prestadora durante todo o período de duração da viagem;")});
    add({B("d)"), R(" arcar com as seguintes despesas"), B(":"),
         R(" telefonemas, lavanderia, frigobar, paradas durante o traslado,  refeições, ingressos e traslados que não "
           "estejam mencionados no roteiro e contrato, além de despesas médicas e com medicamentos e despesas outras "
           "(ex: taxi) que possam surgir em razão do estado de saúde do contratante. ")});
    add({B("e)"), R(" ser solidariamente responsável por este compromisso, caso celebre este instrumento como "
                    "representante de uma terceira pessoa.")});
    add({B("f) "),
         R("fica o contratante responsável pelos dados corretos referente a nome do passageiro (conforme rg) e o número "
           "de documento de identidade, sendo que os mesmos serão conferidos no ato do embarque e caso haja algum erro "
           "quanto a grafia ou número de documento o contratante ficará impossibilitado de viajar sem direito a "
           "restituição de valores.")});
    add({BU("Cláusula Sexta"), R(" – "), BU("DESISTÊNCIA (ARREPENDIMENTO)"),
         R(". O(a) contratante poderá desistir da viagem, desde que não iniciada a execução dos serviços prestados, "),
         BU("POR ESCRITO"), R(", desde que pague uma multa compensatória no seguinte valor"), B(":")});
    // The periods of this scale adjoin: 30 days or more, 29 to 7, 6 to 2, then the last 48 hours.
    // Moving one limit means moving its neighbour, in figures and in words.
    add({B("a)"), R(" 25% (vinte e cinco por cento) do valor do contrato, caso a desistência ocorra com 30 (trinta) ou "
                    "mais dias antes do início da viagem;")});
    add({B("b)"), R(" 50% (cinquenta por cento) do valor do contrato, caso a desistência ocorra entre 29 (vinte e "
                    "nove) a 7 (sete) dias antes do início da viagem;")});
    add({B("d)"), R(" 75% (setenta e cinco por cento) do valor do contrato, caso a desistência ocorra entre 6 (seis) a "
                    "2 (dois) dias antes do início da viagem.")});
    add({R("e) 100% (cem por cento) do valor do contrato, caso a desistência ocorra dentro das 48 horas que anteceda o "
           "início do serviço conforme cláusula terceira. ")});
    add({B("Parágrafo Primeiro: "), R("Considera-se iniciada a execução da viagem a partir do horário marcado para a "
                                      "apresentação, nos termos da Cláusula Terceira.")});
    add({BU("Cláusula Sétima"), R(" – "), BU("ABANDONO"),
         R(". Não haverá devolução do valor pago pelo(a) contratante, nem mesmo qualquer abatimento no preço, caso "
           "o(a) tomador(a) abandone a viagem em qualquer etapa.")});
    add({BU("Cláusula Oitava"), R(" – "), BU("RESOLUTÓRIA EXPRESSA"),
         R(". O descumprimento das obrigações descritas na Cláusula Quinta pelo(a) contratante, bem como o não "
           "pagamento do preço, após devidamente constituído em mora, importam na rescisão do contrato, de pleno "
           "direito, independentemente de qualquer interpelação judicial.")});
    // The helpers carry no colour, so the dark grey heading is spelled out span by span; the rest
    // of the clause goes back to R.
    add({Span{"Cláusula Nona", true, true, kCinzaEscuro}, Span{" – ", false, false, kCinzaEscuro},
         Span{"FORO", true, true, kCinzaEscuro}, Span{".", false, false, kCinzaEscuro},
         R(" As partes elegem expressamente, de comum acordo, o foro da Comarca de "), R(a.city), R(" – "), R(a.state),
         R(" para dirimir os eventuais litígios que possam decorrer deste contrato.")});
    add({R("E, por estarem assim de pleno acordo com as cláusulas deste instrumento, assinam o presente em 2 (duas) "
           "vias de igual teor e forma, juntamente com duas testemunhas.")});
    // A paragraph without spans, which stands between the closing sentence and the line with place
    // and date.
    add({});
    add({R(linhaLocalData(a.city, a.state, c.data, c.mes))});
    return ps;
}

// Signature block in one band, so all its boxes are positioned against the same top. The last
// boxes end at 39 + 11 = 50, inside the height of 51. The right-hand column ends at 117 + 82 =
// 199, just within the 200 usable millimetres.
Band assinaturas(const DadosContrato& c, const config::Agency& a) {
    const pdf::Font negrito{kTimes, 12, true};
    // The line to sign on is the top border of the box, and the name is printed beneath it. A box
    // 11 high takes two lines, such as a witness's name and identification.
    const auto linha = [&](double left, double top, double width, double height, std::string text) {
        TextBox t = caixa(left, top, width, height, std::move(text), negrito, pdf::kBlack, Align::Center);
        t.topLine = true;
        return t;
    };
    Band b;
    b.height = 51;
    b.texts = {
        linha(0, 8.8, 80, 5, c.nome),
        linha(117.0, 8.8, 82, 11, a.signatureName + "\nPrestadora"),
        caixa(0, 24.0, 29, 5, "Testemunhas:", negrito),
        linha(0, 39.0, 80, 11, a.witness1Name + "\n" + a.witness1Id),
        linha(117.0, 39.0, 82, 11, a.witness2Name + "\n" + a.witness2Id),
    };
    return b;
}

}  // namespace

// The outer joins keep the contract's row even when its package, client, payment form or user is
// not found; their columns are then NULL and print as empty text. The fields declared below must
// match the names the statement returns.
FontesContrato::FontesContrato(const std::shared_ptr<db::Pool>& conexao)
    : contratoimpressao(conexao, "contratoimpressao"), qpoltronascontrato(conexao, "qpoltronascontrato") {
    // The month's name of the contract's date, from the one list of names.
    std::string meses = "elt(month(contrato.data)";
    // MySQL's elt counts from 1, so the names must go in from month 1 to 12: a date in March gives
    // month 3 and picks the third one. The bracket opened above stays open here and is closed by
    // ") as mes" in the statement.
    for (int m = 1; m <= 12; ++m) meses += ", '" + db::monthName(m) + "'";
    contratoimpressao.setSql(
        "select pacote.pacote, pacote.descricao, pacote.vagas, pacote.detalhes, pacote.minimo_pessoas, pacote.juros, "
        "pacote.correcao, pacote.clausula1, pacote.clausula2, pacote.clausula3, pacote.clausula4,\n" +
        std::string(session::kColunasCliente) + ", contrato.*,\ncase when contrato.status = \"A\" then \"Aberto\" "
        "when contrato.status = \"F\" then \"Finalizado\" when contrato.status = \"C\" then \"Cancelado\" end as "
        "stuacao,\nf.descricao as descforma, usuario.login, " + meses + ") as mes\nfrom contrato\n"
        "left outer join pacote on pacote.codigo = contrato.pacote left outer join cliente on cliente.codigo = "
        "contrato.cliente\nleft outer join forma_pacote f on f.codigo = contrato.forma left outer join usuario on "
        "usuario.codigo = contrato.usuario\nwhere contrato.codigo = :contrato");
    db::Dataset& c = contratoimpressao;
    c.addText("pacote", 250);
    c.addText("descricao", 1500);
    c.addInteger("vagas");
    c.addText("detalhes", 500);
    c.addInteger("minimo_pessoas");
    session::addCamposCliente(c);
    c.addKey("codigo");
    // The code of the package, from contrato.*. The plain name pacote is already taken by the
    // package's own title, the first column selected.
    c.addInteger("pacote_1");
    c.addInteger("cliente");
    c.addDate("data").setDisplayFormat("dd/mm/yyyy");
    c.addDecimal("valor", 2).setDisplayFormat("#,##0.00");
    c.addFixedText("status", 1);
    c.addDate("data_finalizado");
    c.addInteger("forma");
    c.addInteger("usuario");
    c.addText("stuacao", 10);
    c.addText("descforma", 250);
    c.addText("login", 50);
    c.addText("mes", 9);
    c.addDecimal("juros", 3);
    c.addDecimal("correcao", 3);
    session::addClausulas(c);
    c.addText("tamanho_camiseta", 20);
    c.addFixedText("pago", 1);
    c.addFixedText("documentacao_ok", 1);
    c.setReadOnly(true);

    qpoltronascontrato.setSql("select poltrona\nfrom modeloonibus_contrato\nwhere contrato = :contrato");
    qpoltronascontrato.addInteger("poltrona");
    qpoltronascontrato.setReadOnly(true);
}

// Reads any three datasets that have the fields named here, opening those that are closed. If the
// contract is not found, its part of the result keeps its default values and no error is raised;
// seats and passengers are read all the same. The cursors are moved, and the seat and passenger
// datasets end up past their last row.
DocumentoContrato lerContrato(db::Dataset& qcontrato, db::Dataset& qclientecontrato, db::Dataset& qpoltronacontrato) {
    DocumentoContrato d;
    d.hoje = db::Date::today();

    abre(qcontrato);
    if (!qcontrato.isEmpty()) {
        qcontrato.first();
        DadosContrato& c = d.qcontrato;
        // Each pair ties a field to the member that receives its text, so a further text field
        // needs one more pair. Numbers such as minimo_pessoas are copied as text too.
        for (auto [campo, destino] : std::initializer_list<std::pair<const char*, std::string*>>{
                 {"pacote", &c.pacote},         {"descricao", &c.descricao},
                 {"detalhes", &c.detalhes},     {"minimo_pessoas", &c.minimo_pessoas},
                 {"nome", &c.nome},             {"endereco", &c.endereco},
                 {"numero", &c.numero},         {"bairro", &c.bairro},
                 {"cidade", &c.cidade},         {"uf", &c.uf},
                 {"cep", &c.cep},               {"telefone", &c.telefone},
                 {"celular", &c.celular},       {"email", &c.email},
                 {"estadocivil", &c.estadocivil}, {"profissao", &c.profissao},
                 {"sexo", &c.sexo},             {"rg", &c.rg},
                 {"cpf", &c.cpf},               {"complemento", &c.complemento},
                 {"nacionalidade", &c.nacionalidade}, {"ssp", &c.ssp},
                 {"login", &c.login},           {"descforma", &c.descforma},
                 {"mes", &c.mes},               {"clausula1", &c.clausula1},
                 {"clausula2", &c.clausula2},   {"clausula3", &c.clausula3},
                 {"clausula4", &c.clausula4},
             })
            *destino = texto(qcontrato, campo);
        // These need more than the plain field text: the birth date and the two rates are
        // formatted, while the contract's date stays a date because linhaLocalData writes it out
        // later together with mes.
        c.nascimento = textoData(data(qcontrato, "nascimento"));
        c.correcao = textoTaxa(decimal(qcontrato, "correcao"));
        c.juros = textoTaxa(decimal(qcontrato, "juros"));
        c.data = data(qcontrato, "data");
    }

    abre(qpoltronacontrato);
    for (qpoltronacontrato.first(); !qpoltronacontrato.eof(); qpoltronacontrato.next())
        d.qpoltronacontrato.push_back(texto(qpoltronacontrato, "poltrona"));

    abre(qclientecontrato);
    for (qclientecontrato.first(); !qclientecontrato.eof(); qclientecontrato.next())
        d.qclientecontrato.push_back({texto(qclientecontrato, "nome"), texto(qclientecontrato, "rg"),
                                      texto(qclientecontrato, "cpf"), texto(qclientecontrato, "dtnascimento"),
                                      texto(qclientecontrato, "camiseta")});
    return d;
}

void gerarContrato(const DocumentoContrato& d, const config::Agency& agencia,
                   const std::shared_ptr<const pdf::Picture>& logo, const std::filesystem::path& arquivo,
                   const pdf::Info& info) {
    // The 210 mm of an A4 page less 5 on each side leave 200, the width the fixed positions in
    // titulo and assinaturas are made for. Wider margins would push their right-hand boxes over
    // the edge.
    pdf::PageSetup pagina;
    pagina.left = 5;
    pagina.right = 5;
    pagina.top = 5;
    pagina.bottom = 10;
    pdf::Document doc(arquivo, pagina, info);
    const double largura = doc.width();
    const pdf::Font arial8{kArial, 8};
    const pdf::Font times10{kTimes, 10};
    const pdf::Font times12{kTimes, 12};

    doc.place(titulo(d, logo));

    if (d.cancelado) doc.stamp("CANCELADO");
    for (const std::string& poltrona : d.qpoltronacontrato) {
        Band b;
        b.height = 4;
        // The passenger who sits there, when the seat was given to one, beside the number.
        if (const auto quem = d.passageiroDaPoltrona.find(poltrona); quem != d.passageiroDaPoltrona.end()) {
            // The name's box ends at 96.3 + 90 = 186.3, exactly where the number's box begins. The
            // map is searched by the seat's text, so its keys must be written as the field prints
            // them: "7" does not find "07".
            TextBox nome = caixa(96.3, 0, 90, 4, quem->second, arial8, kCinza, Align::Right);
            nome.singleLine = true;
            b.texts.push_back(std::move(nome));
        }
        b.texts.push_back(caixa(186.3, 0, 13, 4, poltrona, arial8, kCinza, Align::Right));
        doc.place(b);
    }

    // The opening paragraph fills its 71 mm block, the column headings at its bottom; a longer
    // one pushes the headings down, to the next page if need be.
    const int paginaInicial = doc.pages();
    const double inicio = doc.cursor();
    doc.skip(pdf::kGapY);
    doc.flow({abertura(d.qcontrato, agencia), paragrafo({R("Passageiros:")})}, times12, Align::Justify, pdf::kGapX,
             largura - 2 * pdf::kGapX);
    // Example: if the text ends 40 below inicio, 27 more are skipped, and the headings, 4 high,
    // close the block at 67 + 4 = 71. The page test comes first because after a page break the
    // cursor counts on another page and cannot be compared with inicio.
    if (doc.pages() == paginaInicial && doc.cursor() < inicio + 67) doc.skip(inicio + 67 - doc.cursor());
    Band cabecalho;
    cabecalho.height = 4;
    cabecalho.texts = {caixa(0, 0, 76.0, 4, "Nome", times10), caixa(76.9, 0, 31.0, 4, "Documento", times10),
                       caixa(109.7, 0, 35.0, 4, "CPF", times10), caixa(146.4, 0, 27.0, 4, "Nascimento", times10),
                       caixa(176.3, 0, 21.0, 4, "Camiseta", times10)};
    // The headings stay with the first passenger.
    doc.place(cabecalho, d.qclientecontrato.empty() ? 0 : 5);

    for (const PassageiroContrato& p : d.qclientecontrato) {
        Band b;
        // The room asked for beside the headings is this same 5; a taller row needs that figure
        // changed as well.
        b.height = 5;
        b.grow = true;
        // The left edges and widths repeat those of the headings, so a column has to be moved in
        // both places.
        b.texts = {caixa(0, 0.2, 76.0, 4, p.nome, times10), caixa(76.9, 0.2, 31.0, 4, p.rg, times10),
                   caixa(109.7, 0.2, 35.0, 4, p.cpf, times10), caixa(146.4, 0.2, 27.0, 4, p.dtnascimento, times10),
                   caixa(176.3, 0.2, 21.0, 4, p.camiseta, times10)};
        doc.place(b);
    }

    doc.skip(pdf::kGapY);
    doc.flow(clausulas(d, agencia), times12, Align::Justify, pdf::kGapX, largura - 2 * pdf::kGapX);

    // The signatures follow the last clause, and finish comes after everything has been placed.
    doc.place(assinaturas(d.qcontrato, agencia));
    doc.finish();
}

// A relative logo path counts from the application's folder, not from the working directory,
// unless no folder is set. With appDir "/srv/app" and no logo configured the result is
// "/srv/app/files/logo.jpg"; "img/a.png" becomes "/srv/app/img/a.png"; an absolute path is taken
// as it is.
std::shared_ptr<const pdf::Picture> logoDaAgencia(const config::Settings& settings) {
    const std::filesystem::path pasta = settings.appDir.empty() ? "." : settings.appDir;
    std::filesystem::path arquivo = settings.agency.logo.empty() ? "files/logo.jpg" : settings.agency.logo;
    if (arquivo.is_relative()) arquivo = pasta / arquivo;
    return pdf::Picture::load(arquivo);
}

// Picture bytes take precedence over the configured file. When there are none, or fromBytes gives
// no picture for them, the file is loaded instead, so unreadable bytes do not by themselves leave
// the document without a logo.
std::shared_ptr<const pdf::Picture> logoDaAgencia(const config::Settings& settings, const std::string& bytes) {
    if (!bytes.empty())
        if (auto p = pdf::Picture::fromBytes(bytes)) return p;
    return logoDaAgencia(settings);
}

}  // namespace reports
