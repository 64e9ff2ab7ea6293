// The session's named datasets: statements, parameters, fields and how each one writes.
#include <initializer_list>

#include "db/values.h"
#include "session/main_module.h"

namespace session {
namespace {

// The line break keeps the last word of one piece apart from the first of the next, so the pieces
// need no trailing space.
std::string lines(std::initializer_list<const char*> list) {
    std::string out;
    for (const char* line : list) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

constexpr const char* kDate = "dd/mm/yyyy";
// Minutes are written nn, because mm already stands for the month.
constexpr const char* kDateTime = "dd/mm/yyyy hh:nn";
constexpr const char* kMoney = "#,##0.00";
constexpr const char* kDateMask = "!99/99/0000;1;_";
// In the C++ source each backslash is doubled; the mask itself holds a single one before each dot
// and the dash.
constexpr const char* kCpfMask = "999\\.999\\.999\\-99;1;_";

}  // namespace

// Each column carries its table's name because the statements that use this list join other tables
// with columns such as `nome` or `cpf`. The names must stay in step with `addCamposCliente`. A
// const at namespace scope is internal to its file unless an extern declaration, as in colunas.h,
// comes before it.
const char* const kColunasCliente =
    "cliente.nome, cliente.endereco, cliente.numero, cliente.bairro, cliente.cidade, cliente.uf, cliente.cep, "
    "cliente.telefone, cliente.celular, cliente.email, cliente.estadocivil, cliente.profissao, cliente.sexo, "
    "cliente.nascimento, cliente.rg, cliente.cpf, cliente.complemento, cliente.nacionalidade, cliente.ssp";

// Declares no key, so the dataset that calls this adds its own, as `qcliente` does with `codigo`.
// A column added here must also enter `kColunasCliente`, or the datasets that select by that list
// will lack it.
void addCamposCliente(db::Dataset& ds) {
    ds.addText("nome", 250);
    ds.addText("endereco", 250);
    ds.addInteger("numero");
    ds.addText("bairro", 250);
    ds.addText("cidade", 250);
    ds.addFixedText("uf", 2);
    ds.addText("cep", 20);
    ds.addText("telefone", 20);
    ds.addText("celular", 20);
    ds.addText("email", 250);
    ds.addText("estadocivil", 50);
    ds.addText("profissao", 250);
    ds.addFixedText("sexo", 1);
    ds.addDate("nascimento").setDisplayFormat(kDate);
    ds.addText("rg", 30);
    ds.addText("cpf", 30);
    ds.addText("complemento", 500);
    ds.addText("nacionalidade", 50);
    ds.addText("ssp", 10);
}

// Brings the key along, so a caller must not add `codigo` again. The package's remaining columns
// are declared by whoever needs them, as `qpacote` does below.
void addCamposPacote(db::Dataset& ds) {
    ds.addKey("codigo");
    ds.addDate("data").setDisplayFormat(kDate);
    ds.addInteger("usuario");
    ds.addText("pacote", 250);
    ds.addText("descricao", 1500);
    ds.addInteger("vagas");
    ds.addFixedText("ativo", 1);
    ds.addText("detalhes", 500);
    ds.addInteger("minimo_pessoas");
    ds.addDecimal("valor", 2).setDisplayFormat(kMoney);
}

void addClausulas(db::Dataset& ds) {
    for (const char* clausula : {"clausula1", "clausula2", "clausula3", "clausula4"}) ds.addText(clausula, 2000);
}

// Sets up statements and fields only; no dataset is opened here and parameters such as `:pacote`
// get their values elsewhere. Datasets that are edited name the one table they write with
// `setUpdateTable`, and those for display or export are read-only. Columns that come from a join
// or an expression are marked never written, since the update table has no such column.
void TUniMainModule::declareDatasets() {
    // `andamento` adds up the reserved quantities and `vendidos` counts passengers, not contracts:
    // a contract with three passengers adds 3, a cancelled one nothing. The coalesce is needed for
    // the sum, which is null when a package has no reservation. The double-quoted "C" is a string
    // only while MySQL's ANSI_QUOTES mode is off.
    qpacote.setSql(lines({
        "select pacote.* ,",
        "coalesce((select sum(quantidade)",
        "from reserva where reserva.pacote = pacote.codigo), 0) as andamento,",
        "coalesce((select count(*) from contrato",
        "join cliente_contrato c on c.contrato = contrato.codigo",
        "where contrato.pacote = pacote.codigo  and contrato.status <> \"C\"), 0) as vendidos",
        "from pacote",
    }));
    addCamposPacote(qpacote);
    // Shows the login of the user whose code is in `usuario`. `qusuarios` is passed by reference
    // here and receives its `codigo` and `login` fields further down.
    qpacote.addLookup("nomeusuario", 50, "usuario", qusuarios, "codigo", "login");
    // MySQL's count(*) is a 64-bit integer, while sum() over exact numbers is a DECIMAL, hence the
    // two different field types.
    qpacote.addInt64("vendidos").setReadOnly().setNeverWritten();
    qpacote.addExactDecimal("andamento", 32).setReadOnly().setNeverWritten();
    qpacote.addInteger("modelo_onibus");
    // Both rates keep three decimals although the format shows two, so the value on screen may
    // differ from the stored one. `session::cobranca::lista` reads them with three as well.
    qpacote.addDecimal("juros", 3).setDisplayFormat(kMoney);
    qpacote.addDecimal("correcao", 3).setDisplayFormat(kMoney);
    addClausulas(qpacote);
    qpacote.addInteger("numero_onibus");
    qpacote.addDateTime("saida").setDisplayFormat(kDateTime);
    qpacote.addDateTime("retorno").setDisplayFormat(kDateTime);
    qpacote.addText("placa", 10);
    qpacote.addText("motorista", 100);
    qpacote.setUpdateTable("pacote");

    // qaux: the scratch query; each user sets its whole statement.

    qusuarios.setSql(lines({
        "select *, case when ativo = \"S\" then \"SIM\" ELSE \"NÃO\" END AS descativo",
        "from usuario",
        "where ativo = \"S\"",
        "order by login",
    }));
    qusuarios.addKey("codigo");
    qusuarios.addDate("data");
    qusuarios.addText("login", 50);
    // The column holds a salted hash, longer than any typed password.
    qusuarios.addText("senha", 255);
    qusuarios.addFixedText("ativo", 1);
    qusuarios.addText("email", 100);
    qusuarios.addText("nome", 100);
    // Comes from the case expression, not from the table, so it must stay out of updates to
    // `usuario`.
    qusuarios.addText("descativo", 3).setReadOnly().setNeverWritten();
    qusuarios.addText("celular", 30);
    qusuarios.addFixedText("supervisor", 1);
    qusuarios.setUpdateTable("usuario");

    // Has no filter: opening it as it stands covers the whole client table, active or not.
    qcliente.setSql(lines({
        "select *",
        "from cliente",
    }));
    qcliente.addKey("codigo");
    qcliente.addDate("data").setDisplayFormat(kDate).setEditMask(kDateMask);
    qcliente.addInteger("usuario");
    addCamposCliente(qcliente);
    // The masks are set after `addCamposCliente`, because `fieldByName` needs the fields to exist.
    // They belong to this dataset alone; the shared declaration stays free of them.
    qcliente.fieldByName("nascimento").setEditMask(kDateMask);
    qcliente.fieldByName("cpf").setEditMask(kCpfMask);
    qcliente.addFixedText("ativo", 1);
    qcliente.setUpdateTable("cliente");

    // What the contracts screen shows of a contract and what its handlers and the contract
    // editor read (the client's name and mobile; the rest of the client is the editor's own).
    qcontrato.setSql(lines({
        "select cliente.nome, cliente.celular,",
        "contrato.codigo, contrato.pacote, contrato.cliente, contrato.data, contrato.valor, contrato.status,",
        "contrato.data_finalizado, contrato.forma, contrato.usuario, contrato.pago, contrato.documentacao_ok,",
        "contrato.observacao,",
        "case when contrato.status = \"A\" then \"Aberto\"",
        "     when contrato.status = \"F\" then \"Finalizado\"",
        "     when contrato.status = \"C\" then \"Cancelado\" end as stuacao,",
        "     f.descricao as descforma, usuario.login,",
        "pacote.modelo_onibus, m.descricao as descmodeloonibus,",
        "pacote.numero_onibus",
        "from contrato",
        "left outer join cliente on cliente.codigo = contrato.cliente",
        "left outer join forma_pacote f on f.codigo = contrato.forma",
        "left outer join usuario on usuario.codigo = contrato.usuario",
        "left outer join pacote on pacote.codigo = contrato.pacote",
        "left outer join modelo_onibus m on m.codigo = pacote.modelo_onibus",
        "where contrato.pacote = :pacote",
        "and case when :mostracancelado = \"S\" then true else contrato.status <> \"C\" end",
    }));
    // The left joins keep a contract whose client, payment form, user or bus model is missing,
    // with nulls in those columns. Any value of `:mostracancelado` other than "S", null included,
    // hides the cancelled contracts.
    qcontrato.addKey("codigo");
    qcontrato.addInteger("pacote");
    qcontrato.addInteger("cliente");
    qcontrato.addDate("data").setDisplayFormat(kDate);
    qcontrato.addDecimal("valor", 2).setDisplayFormat(kMoney);
    qcontrato.addFixedText("status", 1);
    qcontrato.addDate("data_finalizado").setDisplayFormat(kDate);
    qcontrato.addInteger("forma");
    // The name follows the alias in the statement letter by letter; changing one means changing
    // the other and every reader of the field. The longest text, "Finalizado", takes exactly ten
    // characters, and a status other than A, F or C gives null.
    qcontrato.addText("stuacao", 10);
    qcontrato.addText("descforma", 250);
    qcontrato.addInteger("usuario");
    qcontrato.addText("login", 50);
    qcontrato.addText("nome", 250);
    qcontrato.addText("celular", 20);
    qcontrato.addFixedText("pago", 1);
    qcontrato.addFixedText("documentacao_ok", 1);
    qcontrato.addInteger("modelo_onibus");
    qcontrato.addText("descmodeloonibus", 150);
    qcontrato.addInteger("numero_onibus");
    qcontrato.addText("observacao", 1000);
    // The rows mix columns of six tables, so there is no single table to write back to; changes to
    // a contract need a statement of their own.
    qcontrato.setReadOnly(true);
    // A package's contracts by number, only the page the grid shows read: packages grow.
    qcontrato.setPageReading(50, "codigo");

    qforma_pacote.setSql(lines({
        "select *",
        "from forma_pacote",
        "where pacote = :pacote",
    }));
    qforma_pacote.addKey("codigo");
    // A payment form must carry its package: a row stored without one would never come back
    // through `where pacote = :pacote`.
    qforma_pacote.addInteger("pacote").setRequired();
    qforma_pacote.addInteger("opcao");
    qforma_pacote.addText("descricao", 250);
    qforma_pacote.addDecimal("valor", 2).setDisplayFormat(kMoney);
    qforma_pacote.addFixedText("especial", 1);
    qforma_pacote.setUpdateTable("forma_pacote");
    // Edits are cached here, as in the passengers, buses and boarding places below; `qpacote` and
    // `qcliente` only name their update table.
    qforma_pacote.setCachedUpdates(true);

    // The contracts screen's box shows the active packages' names and keys on their codes: that
    // is all it reads (whole rows, clauses and descriptions, were some 1 KB a package).
    qlistapacote.setSql(lines({
        "select codigo, pacote",
        "from pacote",
        "where ativo = 'S'",
        "order by pacote",
    }));
    // Only these two columns are selected, so a new field here needs its column in the statement
    // too.
    qlistapacote.addKey("codigo");
    qlistapacote.addText("pacote", 250);
    qlistapacote.setReadOnly(true);

    qcliente_contrato.setSql(lines({
        "select cliente_contrato.*,",
        "case when nascimento = '1899/12/30' then '' else DATE_FORMAT(nascimento, '%d/%m/%Y') end as dtnascimento",
        "from cliente_contrato",
        "where contrato = :contrato",
    }));
    // `nascimento` holds 30/12/1899 when no birth date was given, and the statement turns that day
    // into empty text. A null date stays null, because the comparison is then not true and
    // DATE_FORMAT of null is null.
    qcliente_contrato.addKey("codigo");
    qcliente_contrato.addInteger("contrato");
    qcliente_contrato.addText("nome", 150);
    qcliente_contrato.addText("rg", 30);
    qcliente_contrato.addText("cpf", 30);
    qcliente_contrato.addDate("nascimento");
    // A formatted copy for display, ten characters as in 20/05/1980; the date that is edited and
    // stored is `nascimento`.
    qcliente_contrato.addText("dtnascimento", 10).setReadOnly().setNeverWritten();
    qcliente_contrato.addText("camiseta", 20);
    qcliente_contrato.addInteger("local_embarque");
    qcliente_contrato.addText("tipo_documento", 30);
    qcliente_contrato.addText("orgao_emissor", 20);
    qcliente_contrato.addText("autorizacao_viagem", 1);
    qcliente_contrato.addText("responsavel", 150);
    // The name is looked up among the rows of `qlocal_embarque`, which holds the boarding places
    // of one package only. It has to be on the same package as the contract, or the codes find no
    // name.
    qcliente_contrato.addLookup("nomeembarque", 150, "local_embarque", qlocal_embarque, "codigo", "local");
    qcliente_contrato.addCount("totqtde", "codigo");
    qcliente_contrato.setUpdateTable("cliente_contrato");
    qcliente_contrato.setCachedUpdates(true);

    // The picture's digest, not its bytes: a screen that draws it reads it by imagemModelo.
    qmodeloonibus.setSql(std::string("select ") + kModeloOnibusColunas + "\nfrom modelo_onibus\nwhere codigo <> 0\norder by descricao");
    // Row 0 is left out by the statement, so a bus model with code 0 never appears in this list.
    // `kModeloOnibusColunas` has to supply each of the columns declared here.
    qmodeloonibus.addKey("codigo");
    qmodeloonibus.addText("descricao", 150);
    qmodeloonibus.addInteger("lugares");
    // An MD5 digest written in hexadecimal has 32 characters. It is derived from the picture, so
    // an update of the model must not try to store it.
    qmodeloonibus.addText("imagem_md5", 32).setReadOnly().setNeverWritten();
    qmodeloonibus.setUpdateTable("modelo_onibus");

    // The statement does not sort; `ordem` is only read as a field.
    qclausula.setSql("select * from clausulas");
    qclausula.addKey("codigo");
    qclausula.addInteger("ordem");
    qclausula.addText("descricao", 2000);
    qclausula.addDate("data");
    qclausula.setUpdateTable("clausulas");

    // Gives one row per passenger, with the contract's and client's columns repeated. A contract
    // of 1000.00 with three passengers therefore shows its value on three rows, and adding up the
    // column would give 3000.00. A contract without passengers still gets one row, with null
    // passenger columns. A package without contracts gives none, because a null status fails the
    // `<> 'C'` test.
    qexcel.setSql(lines({
        "select",
        "usuario.login as nomeoperador,",
        "cliente.nome as nomecliente,",
        "cliente.cpf, cliente.rg, cliente.telefone, cliente.celular,",
        "cliente.nascimento, cliente.nacionalidade, cliente.cidade, cliente.bairro, cliente.uf, cliente.cep,",
        "cliente.endereco, cliente.numero,",
        "cc.nome as nomepassageiro, cc.rg rg_passageiro, cc.cpf cpf_passageiro, cc.nascimento nascimento_passageiro, "
        "cc.camiseta,",
        "pacote.pacote as descpacote,",
        "fp.descricao as descforma_pagto,",
        "contrato.valor, contrato.data_finalizado, contrato.pago, contrato.documentacao_ok, contrato.observacao",
        "from pacote",
        "left outer join contrato on contrato.pacote = pacote.codigo",
        "left outer join cliente on cliente.codigo = contrato.cliente",
        "left outer join forma_pacote fp on fp.codigo = contrato.forma",
        "left outer join usuario on usuario.codigo = contrato.usuario",
        "left outer join cliente_contrato cc on cc.contrato = contrato.codigo",
        "where pacote.codigo = :pacote and contrato.status <> 'C'",
        // The contract and passenger codes break ties, so that one package exports the same way every time.
        "order by pacote.descricao, cliente.nome, contrato.codigo, cc.codigo",
    }));
    // The field names are the aliases of the statement. The passenger's rg, cpf and birth date
    // need theirs, since the client's columns have the same names.
    qexcel.addText("nomeoperador", 50);
    qexcel.addText("nomecliente", 250);
    qexcel.addText("cpf", 30);
    qexcel.addText("rg", 30);
    qexcel.addText("telefone", 20);
    qexcel.addText("celular", 20);
    qexcel.addDate("nascimento").setDisplayFormat(kDate);
    qexcel.addText("nacionalidade", 50);
    qexcel.addText("cidade", 250);
    qexcel.addText("bairro", 250);
    qexcel.addFixedText("uf", 2);
    qexcel.addText("cep", 20);
    qexcel.addText("endereco", 250);
    qexcel.addInteger("numero");
    qexcel.addText("nomepassageiro", 150);
    qexcel.addText("rg_passageiro", 30);
    qexcel.addText("cpf_passageiro", 30);
    qexcel.addDate("nascimento_passageiro");
    qexcel.addFixedText("camiseta", 20);
    qexcel.addText("descforma_pagto", 250);
    qexcel.addText("descpacote", 250);
    qexcel.addDecimal("valor", 2).setDisplayFormat(kMoney);
    qexcel.addDate("data_finalizado").setDisplayFormat(kDate);
    qexcel.addFixedText("pago", 1);
    qexcel.addFixedText("documentacao_ok", 1);
    qexcel.addText("observacao", 1000);
    // No key and no update table are declared: the contract and passenger codes serve the sort but
    // are not selected, so a row cannot be traced back for writing.
    qexcel.setReadOnly(true);

    qonibus_pacote.setSql(lines({
        "select o.codigo, o.pacote, o.modelo_onibus, o.numero_onibus, o.placa, o.motorista, m.descricao as descmodelo,",
        "m.lugares",
        "from pacote_onibus o left outer join modelo_onibus m on m.codigo = o.modelo_onibus",
        "where o.pacote = :pacote",
        "order by o.codigo",
    }));
    // The left join keeps a bus whose model no longer exists; its description and seat count are
    // then null.
    qonibus_pacote.addKey("codigo");
    qonibus_pacote.addInteger("pacote").setRequired();
    qonibus_pacote.addInteger("modelo_onibus").setRequired();
    qonibus_pacote.addInteger("numero_onibus").setRequired();
    qonibus_pacote.addText("placa", 10);
    qonibus_pacote.addText("motorista", 100);
    // These two belong to `modelo_onibus`. Changing the model of a bus means writing
    // `modelo_onibus` in `pacote_onibus`, never these copies.
    qonibus_pacote.addText("descmodelo", 150).setReadOnly().setNeverWritten();
    qonibus_pacote.addInteger("lugares").setReadOnly().setNeverWritten();
    qonibus_pacote.setUpdateTable("pacote_onibus");
    qonibus_pacote.setCachedUpdates(true);

    qlocal_embarque.setSql(lines({
        "select codigo, pacote, ordem, local, endereco, hora",
        "from local_embarque",
        "where pacote = :pacote",
        "order by ordem, codigo",
    }));
    // `codigo` settles equal positions: two places with `ordem` 1 and codes 7 and 9 come out as 7,
    // then 9, each time the list is read.
    qlocal_embarque.addKey("codigo");
    qlocal_embarque.addInteger("pacote").setRequired();
    // Required because the list is sorted by it; MySQL would put a null position ahead of every
    // number.
    qlocal_embarque.addInteger("ordem").setRequired();
    qlocal_embarque.addText("local", 150);
    qlocal_embarque.addText("endereco", 250);
    // A time of day without a date, shown to the minute only.
    qlocal_embarque.addTime("hora").setDisplayFormat("hh:nn");
    qlocal_embarque.setUpdateTable("local_embarque");
    qlocal_embarque.setCachedUpdates(true);
}

}  // namespace session
