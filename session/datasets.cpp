// The session's named datasets: statements, parameters, fields and how each one writes.
#include <initializer_list>

#include "db/values.h"
#include "session/main_module.h"

namespace session {
namespace {

std::string lines(std::initializer_list<const char*> list) {
    std::string out;
    for (const char* line : list) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

constexpr const char* kDate = "dd/mm/yyyy";
constexpr const char* kMoney = "#,##0.00";
constexpr const char* kDateMask = "!99/99/0000;1;_";
constexpr const char* kCpfMask = "999\\.999\\.999\\-99;1;_";

}  // namespace

void TUniMainModule::declareDatasets() {
    qpacote.setSql(lines({
        "select pacote.* ,",
        "coalesce((select sum(quantidade)",
        "from reserva where reserva.pacote = pacote.codigo), 0) as andamento,",
        "coalesce((select count(*) from contrato",
        "join cliente_contrato c on c.contrato = contrato.codigo",
        "where contrato.pacote = pacote.codigo  and contrato.status <> \"C\"), 0) as vendidos",
        "from pacote",
    }));
    qpacote.addKey("codigo");
    qpacote.addDate("data").setDisplayFormat(kDate);
    qpacote.addInteger("usuario");
    qpacote.addText("pacote", 250);
    qpacote.addText("descricao", 1500);
    qpacote.addInteger("vagas");
    qpacote.addFixedText("ativo", 1);
    qpacote.addText("detalhes", 500);
    qpacote.addInteger("minimo_pessoas");
    qpacote.addDecimal("valor", 2).setDisplayFormat(kMoney);
    qpacote.addLookup("nomeusuario", 50, "usuario", qusuarios, "codigo", "login");
    qpacote.addInt64("vendidos").setReadOnly().setNeverWritten();
    qpacote.addExactDecimal("andamento", 32).setReadOnly().setNeverWritten();
    qpacote.addInteger("modelo_onibus");
    qpacote.addDecimal("juros", 3).setDisplayFormat(kMoney);
    qpacote.addDecimal("correcao", 3).setDisplayFormat(kMoney);
    qpacote.addText("clausula1", 2000);
    qpacote.addText("clausula2", 2000);
    qpacote.addText("clausula3", 2000);
    qpacote.addText("clausula4", 2000);
    qpacote.addInteger("numero_onibus");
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
    qusuarios.addText("descativo", 3).setReadOnly().setNeverWritten();
    qusuarios.addText("celular", 30);
    qusuarios.addFixedText("supervisor", 1);
    qusuarios.setUpdateTable("usuario");

    qcliente.setSql(lines({
        "select *",
        "from cliente",
    }));
    qcliente.addKey("codigo");
    qcliente.addDate("data").setDisplayFormat(kDate).setEditMask(kDateMask);
    qcliente.addInteger("usuario");
    qcliente.addText("nome", 250);
    qcliente.addText("endereco", 250);
    qcliente.addInteger("numero");
    qcliente.addText("bairro", 250);
    qcliente.addText("cidade", 250);
    qcliente.addFixedText("uf", 2);
    qcliente.addText("cep", 20);
    qcliente.addText("telefone", 20);
    qcliente.addText("celular", 20);
    qcliente.addText("email", 250);
    qcliente.addText("estadocivil", 50);
    qcliente.addText("profissao", 250);
    qcliente.addFixedText("sexo", 1);
    qcliente.addDate("nascimento").setDisplayFormat(kDate).setEditMask(kDateMask);
    qcliente.addText("rg", 30);
    qcliente.addText("cpf", 30).setEditMask(kCpfMask);
    qcliente.addFixedText("ativo", 1);
    qcliente.addText("complemento", 500);
    qcliente.addText("ssp", 10);
    qcliente.addText("nacionalidade", 50);
    qcliente.setUpdateTable("cliente");

    qcontrato.setSql(lines({
        "select cliente.nome,",
        "cliente.endereco,",
        "cliente.numero,",
        "cliente.bairro,",
        "cliente.cidade,",
        "cliente.uf,",
        "cliente.cep,",
        "cliente.telefone,",
        "cliente.celular,",
        "cliente.email,",
        "cliente.estadocivil,",
        "cliente.profissao,",
        "cliente.sexo,",
        "cliente.nascimento,",
        "cliente.rg,",
        "cliente.cpf,",
        "cliente.complemento,",
        "cliente.nacionalidade,",
        "cliente.ssp,",
        "contrato.*,",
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
    qcontrato.addText("nome", 250);
    qcontrato.addText("celular", 20);
    qcontrato.addKey("codigo");
    qcontrato.addInteger("pacote");
    qcontrato.addInteger("cliente");
    qcontrato.addDate("data").setDisplayFormat(kDate);
    qcontrato.addDecimal("valor", 2).setDisplayFormat(kMoney);
    qcontrato.addFixedText("status", 1);
    qcontrato.addDate("data_finalizado").setDisplayFormat(kDate);
    qcontrato.addInteger("forma");
    qcontrato.addText("stuacao", 10);
    qcontrato.addText("descforma", 250);
    qcontrato.addInteger("usuario");
    qcontrato.addText("login", 50);
    qcontrato.addText("endereco", 250);
    qcontrato.addInteger("numero");
    qcontrato.addText("bairro", 250);
    qcontrato.addText("cidade", 250);
    qcontrato.addFixedText("uf", 2);
    qcontrato.addText("cep", 20);
    qcontrato.addText("telefone", 20);
    qcontrato.addText("email", 250);
    qcontrato.addText("estadocivil", 50);
    qcontrato.addText("profissao", 250);
    qcontrato.addFixedText("sexo", 1);
    qcontrato.addDate("nascimento");
    qcontrato.addText("rg", 30);
    qcontrato.addText("cpf", 30);
    qcontrato.addText("complemento", 500);
    qcontrato.addText("nacionalidade", 50);
    qcontrato.addText("ssp", 10);
    qcontrato.addText("tamanho_camiseta", 20);
    qcontrato.addFixedText("pago", 1);
    qcontrato.addFixedText("documentacao_ok", 1);
    qcontrato.addInteger("modelo_onibus");
    qcontrato.addText("descmodeloonibus", 150);
    qcontrato.addInteger("numero_onibus");
    qcontrato.addText("observacao", 1000);
    qcontrato.setReadOnly(true);
    // A package's contracts by number, only the page the grid shows read: packages grow.
    qcontrato.setPageReading(50, "codigo");

    qforma_pacote.setSql(lines({
        "select *",
        "from forma_pacote",
        "where pacote = :pacote",
    }));
    qforma_pacote.addKey("codigo");
    qforma_pacote.addInteger("pacote").setRequired();
    qforma_pacote.addInteger("opcao");
    qforma_pacote.addText("descricao", 250);
    qforma_pacote.addDecimal("valor", 2).setDisplayFormat(kMoney);
    qforma_pacote.addFixedText("especial", 1);
    qforma_pacote.setUpdateTable("forma_pacote");
    qforma_pacote.setCachedUpdates(true);

    qlistapacote.setSql(lines({
        "select *",
        "from pacote",
        "where ativo = 'S'",
        "order by pacote",
    }));
    qlistapacote.addKey("codigo");
    qlistapacote.addDate("data");
    qlistapacote.addInteger("usuario");
    qlistapacote.addText("pacote", 250);
    qlistapacote.addText("descricao", 1500);
    qlistapacote.addInteger("vagas");
    qlistapacote.addFixedText("ativo", 1);
    qlistapacote.addText("detalhes", 500);
    qlistapacote.addInteger("minimo_pessoas");
    qlistapacote.addDecimal("valor", 2);
    qlistapacote.addInteger("modelo_onibus");
    qlistapacote.addDecimal("juros", 3).setDisplayFormat(kMoney);
    qlistapacote.addDecimal("correcao", 3).setDisplayFormat(kMoney);
    qlistapacote.addText("clausula1", 2000);
    qlistapacote.addText("clausula2", 2000);
    qlistapacote.addText("clausula3", 2000);
    qlistapacote.addText("clausula4", 2000);
    qlistapacote.setReadOnly(true);

    qcliente_contrato.setSql(lines({
        "select cliente_contrato.*,",
        "case when nascimento = '1899/12/30' then '' else DATE_FORMAT(nascimento, '%d/%m/%Y') end as dtnascimento",
        "from cliente_contrato",
        "where contrato = :contrato",
    }));
    qcliente_contrato.addKey("codigo");
    qcliente_contrato.addInteger("contrato");
    qcliente_contrato.addText("nome", 150);
    qcliente_contrato.addText("rg", 30);
    qcliente_contrato.addText("cpf", 30);
    qcliente_contrato.addDate("nascimento");
    qcliente_contrato.addText("dtnascimento", 10).setReadOnly().setNeverWritten();
    qcliente_contrato.addText("camiseta", 20);
    qcliente_contrato.addCount("totqtde", "codigo");
    qcliente_contrato.setUpdateTable("cliente_contrato");
    qcliente_contrato.setCachedUpdates(true);

    // The month's name of the contract's date, from the one list of names.
    std::string monthNames = "elt(month(contrato.data)";
    for (int m = 1; m <= 12; ++m) monthNames += ", '" + db::monthName(m) + "'";
    monthNames += ") as mes";
    contratoimpressao.setSql(lines({
        "select",
        "pacote.pacote, pacote.descricao, pacote.vagas,",
        "pacote.detalhes, pacote.minimo_pessoas,pacote.juros, pacote.correcao,",
        "pacote.clausula1,pacote.clausula2,pacote.clausula3,pacote.clausula4,",
        "cliente.nome,",
        "cliente.endereco,",
        "cliente.numero,",
        "cliente.bairro,",
        "cliente.cidade,",
        "cliente.uf,",
        "cliente.cep,",
        "cliente.telefone,",
        "cliente.celular,",
        "cliente.email,",
        "cliente.estadocivil,",
        "cliente.profissao,",
        "cliente.sexo,",
        "cliente.nascimento,",
        "cliente.rg,",
        "cliente.cpf,",
        "cliente.complemento,",
        "cliente.nacionalidade,",
        "cliente.ssp,",
        "contrato.*,",
        "case when contrato.status = \"A\" then \"Aberto\"",
        "     when contrato.status = \"F\" then \"Finalizado\"",
        "     when contrato.status = \"C\" then \"Cancelado\" end as stuacao,",
        "     f.descricao as descforma, usuario.login,",
        monthNames.c_str(),
        "from contrato",
        "left outer join pacote on pacote.codigo = contrato.pacote",
        "left outer join cliente on cliente.codigo = contrato.cliente",
        "left outer join forma_pacote f on f.codigo = contrato.forma",
        "left outer join usuario on usuario.codigo = contrato.usuario",
        "where contrato.codigo = :contrato",
    }));
    contratoimpressao.addText("pacote", 250);
    contratoimpressao.addText("descricao", 1500);
    contratoimpressao.addInteger("vagas");
    contratoimpressao.addText("detalhes", 500);
    contratoimpressao.addInteger("minimo_pessoas");
    contratoimpressao.addText("nome", 250);
    contratoimpressao.addText("endereco", 250);
    contratoimpressao.addInteger("numero");
    contratoimpressao.addText("bairro", 250);
    contratoimpressao.addText("cidade", 250);
    contratoimpressao.addFixedText("uf", 2);
    contratoimpressao.addText("cep", 20);
    contratoimpressao.addText("telefone", 20);
    contratoimpressao.addText("celular", 20);
    contratoimpressao.addText("email", 250);
    contratoimpressao.addText("estadocivil", 50);
    contratoimpressao.addText("profissao", 250);
    contratoimpressao.addFixedText("sexo", 1);
    contratoimpressao.addDate("nascimento").setDisplayFormat(kDate);
    contratoimpressao.addText("rg", 30);
    contratoimpressao.addText("cpf", 30);
    contratoimpressao.addText("complemento", 500);
    contratoimpressao.addText("nacionalidade", 50);
    contratoimpressao.addText("ssp", 10);
    contratoimpressao.addKey("codigo");
    contratoimpressao.addInteger("pacote_1");
    contratoimpressao.addInteger("cliente");
    contratoimpressao.addDate("data").setDisplayFormat(kDate);
    contratoimpressao.addDecimal("valor", 2).setDisplayFormat(kMoney);
    contratoimpressao.addFixedText("status", 1);
    contratoimpressao.addDate("data_finalizado");
    contratoimpressao.addInteger("forma");
    contratoimpressao.addInteger("usuario");
    contratoimpressao.addText("stuacao", 10);
    contratoimpressao.addText("descforma", 250);
    contratoimpressao.addText("login", 50);
    contratoimpressao.addText("mes", 9);
    contratoimpressao.addDecimal("juros", 3);
    contratoimpressao.addDecimal("correcao", 3);
    contratoimpressao.addText("clausula1", 2000);
    contratoimpressao.addText("clausula2", 2000);
    contratoimpressao.addText("clausula3", 2000);
    contratoimpressao.addText("clausula4", 2000);
    contratoimpressao.addText("tamanho_camiseta", 20);
    contratoimpressao.addFixedText("pago", 1);
    contratoimpressao.addFixedText("documentacao_ok", 1);
    contratoimpressao.setReadOnly(true);

    qpacoteimpressao.setSql(lines({
        "select *",
        "from pacote",
        "where codigo = :pacote",
    }));
    qpacoteimpressao.addKey("codigo");
    qpacoteimpressao.addDate("data").setDisplayFormat(kDate);
    qpacoteimpressao.addInteger("usuario");
    qpacoteimpressao.addText("pacote", 250);
    qpacoteimpressao.addText("descricao", 1500);
    qpacoteimpressao.addInteger("vagas");
    qpacoteimpressao.addFixedText("ativo", 1);
    qpacoteimpressao.addText("detalhes", 500);
    qpacoteimpressao.addInteger("minimo_pessoas");
    qpacoteimpressao.addDecimal("valor", 2).setDisplayFormat(kMoney);
    qpacoteimpressao.setReadOnly(true);

    qclientepacote.setSql(lines({
        "select pacote.codigo, pacote.data, pacote.pacote, pacote.descricao, pacote.detalhes,",
        "pacote.minimo_pessoas, pacote.`vagas`, pacote.valor,",
        " c.nome, c.rg, c.cpf,",
        " case when c.nascimento = '1899/12/30' then '' else DATE_FORMAT(c.nascimento, '%d/%m/%Y') end as dtnascimento,",
        " cliente.nome as nomecontratante,",
        "(select count(*) from contrato",
        "join cliente_contrato c on c.contrato = contrato.codigo",
        "where contrato.pacote = pacote.codigo  and contrato.status <> \"C\") as vendido",
        "from pacote",
        "left outer join contrato on contrato.pacote = pacote.codigo",
        "left outer join cliente_contrato c on c.contrato = contrato.codigo",
        "left outer join cliente on cliente.codigo = contrato.cliente",
        "where pacote.codigo = :pacote and contrato.status <> 'C'",
        "order by c.nome",
    }));
    qclientepacote.addKey("codigo");
    qclientepacote.addDate("data");
    qclientepacote.addText("pacote", 250);
    qclientepacote.addText("descricao", 1500);
    qclientepacote.addText("detalhes", 500);
    qclientepacote.addInteger("minimo_pessoas");
    qclientepacote.addInteger("vagas");
    qclientepacote.addDecimal("valor", 2);
    qclientepacote.addText("nome", 150).setReadOnly().setNeverWritten();
    qclientepacote.addText("nomecontratante", 250).setReadOnly().setNeverWritten();
    qclientepacote.addText("rg", 30).setReadOnly().setNeverWritten();
    qclientepacote.addText("cpf", 30).setReadOnly().setNeverWritten();
    qclientepacote.addInt64("vendido").setReadOnly();
    qclientepacote.addText("dtnascimento", 10).setReadOnly();
    qclientepacote.setReadOnly(true);

    // The picture's digest, not its bytes: a screen that draws it reads it by imagemModelo.
    qmodeloonibus.setSql(std::string("select ") + kModeloOnibusColunas + "\nfrom modelo_onibus\nwhere codigo <> 0\norder by descricao");
    qmodeloonibus.addKey("codigo");
    qmodeloonibus.addText("descricao", 150);
    qmodeloonibus.addInteger("lugares");
    qmodeloonibus.addText("imagem_md5", 32).setReadOnly().setNeverWritten();
    qmodeloonibus.setUpdateTable("modelo_onibus");

    qclausula.setSql("select * from clausulas");
    qclausula.addKey("codigo");
    qclausula.addInteger("ordem");
    qclausula.addText("descricao", 2000);
    qclausula.addDate("data");
    qclausula.setUpdateTable("clausulas");

    // qauxapaga, qinsere and qverificareserva: the seat map sets their statements.
    qverificareserva.setReadOnly(true);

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
    qexcel.setReadOnly(true);

    qpoltronascontrato.setSql(lines({
        "select poltrona",
        "from modeloonibus_contrato",
        "where contrato = :contrato",
    }));
    qpoltronascontrato.addInteger("poltrona");
    qpoltronascontrato.setReadOnly(true);
}

}  // namespace session
