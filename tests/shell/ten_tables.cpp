/*
 * Fills a database with fixed rows and takes a row count and checksum of every table that
 * db::schemaTables() lists, so that two states of the data can be compared by equality. The filler
 * runs its inserts on one connection, in an order where rows named by a literal number mostly
 * exist already. Those numbers, such as usuario 1 or pacote 1, hold only if the tables start empty
 * and number their rows from 1. The figures are read on a connection of their own, and both
 * functions share nothing but the settings passed in.
 */
#include "tests/shell/ten_tables.h"

#include "db/connection.h"
#include "db/schema.h"

namespace vtest {

void fillTenTables(const config::Database& settings) {
    db::Connection c(settings);
    c.execute("insert into usuario (data, login, senha, ativo, nome, supervisor) values "
              "('2024-01-02', 'CHEFE', '$argon2id$v=19$m=65536,t=2,p=1$abc$def', 'S', 'Chefe', 'S'), "
              "('2024-01-03', 'VENDEDOR', 'senha antiga', 'N', 'João Vendedor', 'N')");
    // The first row carries accents, double quotes and a semicolon inside one value, so anything
    // that cuts SQL at semicolons without tracking quotes would break it. The second leaves its
    // optional columns NULL, which must stay distinct from empty text.
    c.execute("insert into cliente (data, usuario, nome, endereco, numero, cidade, uf, nascimento, cpf, ativo, "
              "nacionalidade) values ('2024-02-01', 1, 'JOSÉ DA CONCEIÇÃO', 'Rua \"Um\"; casa 2', 12, 'São Paulo', "
              "'SP', '1970-05-06', '123.456.789-09', 'S', 'Brasileira'), (NULL, NULL, 'MARIA', NULL, NULL, NULL, "
              "NULL, NULL, NULL, 'N', NULL)");
    // Code 0 stands for no bus model: it must come back as 0, not as a new number.
    c.execute("set session sql_mode = concat(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')");
    // The mode set above lasts only for this session, so this insert has to run on the same
    // connection and after it. unhex passes the picture's bytes without quoting or character set
    // conversion getting in the way.
    c.execute("insert into modelo_onibus (codigo, descricao, lugares, imagem) values (0, 'NENHUM', 0, NULL), "
              "(1, 'LEITO', 44, unhex('00FF10270D0A5C27225A1A'))");
    // C++ turns \r\n into a real carriage return and line feed, so the stored text holds both
    // bytes.
    c.execute("insert into clausulas (ordem, descricao, data) values (1, 'Cláusula primeira.\r\nSegunda linha.', "
              "'2024-01-01')");
    c.execute("insert into pacote (data, usuario, pacote, descricao, vagas, ativo, valor, modelo_onibus, juros, "
              "correcao, clausula1, numero_onibus) values ('2024-03-01', 1, 'EXCURSÃO À BAHIA', 'Praias', 44, 'S', "
              "1234.50, 1, 2.5, 10.125, 'Extra', 1)");
    c.execute("insert into forma_pacote (pacote, opcao, descricao, valor, especial) values (1, 1, 'À vista', "
              "1234.50, 'N'), (1, 2, '10x', 1300.00, 'S')");
    // The two quantities cancel out: 3 + (-3) = 0 seats reserved on balance.
    c.execute("insert into reserva (data, pacote, usuario, quantidade) values ('2024-03-02', 1, 1, 3), "
              "('2024-03-02', 1, 1, -3)");
    // The 32-character processo is the id of the processo_servidor row inserted next, which ties
    // the hold to that process.
    c.execute("insert into reserva_aberta (pacote, usuario, quantidade, processo, sessao, criado_em) values (1, 1, 2, "
              "'0123456789abcdef0123456789abcdef', 7, '2024-03-02 10:11:12')");
    // The fractions .125 and .500 show whether milliseconds survive; whole seconds would hide
    // their loss.
    c.execute("insert into processo_servidor (id, maquina, pid, iniciado_em, sinal_em) values "
              "('0123456789abcdef0123456789abcdef', 'servidor', 4242, '2024-03-02 08:00:00.125', "
              "'2024-03-02 10:11:12.500')");
    // Contract 1 is worth 2469.00, which is 2 x 1234.50, the price of payment form 1 for the two
    // passengers added below. Contract 2 is worth 0 and has NULL in its optional columns.
    c.execute("insert into contrato (pacote, cliente, data, valor, status, data_finalizado, forma, usuario, pago, "
              "documentacao_ok, observacao) values (1, 1, '2024-03-02', 2469.00, 'F', '2024-03-03', 1, 1, 'S', 'N', "
              "'Linha 1\r\nLinha 2'), (1, 2, '2024-03-04', 0, 'C', NULL, 2, 2, 'N', 'N', NULL)");
    c.execute("insert into cliente_contrato (contrato, nome, rg, cpf, nascimento, camiseta) values "
              "(1, 'JOSÉ DA CONCEIÇÃO', '12.345.678-9', '123.456.789-09', '1970-05-06', 'G'), "
              "(1, 'ANA', NULL, NULL, '1899-12-30', 'P')");
    c.execute("insert into modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, "
              "usuario, hora) values (1, 1, 1, 1, 1, '2024-03-03', 1, '10:11:12'), (1, 2, 1, 1, 1, '2024-03-03', 1, "
              "'10:11:13')");
    c.execute("insert into embarque (passageiro, pacote, momento, usuario) values (1, 1, '2024-03-10 06:30:00', 1)");
    c.execute("insert into trava (nome, versao) values ('usuario', 3)");
    c.execute("insert into pacote_onibus (pacote, modelo_onibus, numero_onibus, placa, motorista) values (1, 1, 2, "
              "'ABC1D23', 'JOÃO')");
    c.execute("insert into local_embarque (pacote, ordem, local, endereco, hora) values (1, 1, 'RODOVIÁRIA', "
              "'Av. Cruzeiro do Sul, 1800', '05:30')");
    c.execute("insert into marca_gravacao (marca, feita_em, resultado) values (repeat('a', 32), '2024-03-02 10:00:00', 1)");
    // An instalment paid in part: 1500.00 due less 500.00 received leaves 1000.00 open. The
    // pagamento row below carries the same 500.00, so keep the two in step.
    c.execute("insert into parcela (contrato, numero, vencimento, valor, recebido, aberta) values (1, 1, '2024-03-05', "
              "1500.00, 500.00, 1)");
    c.execute("insert into pagamento (recibo, contrato, parcela, data, valor, forma, usuario, momento) values (1, 1, 1, "
              "'2024-03-02', 500.00, 'Cartão de crédito', 1, '2024-03-02 10:00:00')");
    c.execute("insert into agencia (codigo, razao_social, cnpj, cidade, uf, pix_tipo, pix_chave, logo) values (1, "
              "'TURISMO BOA VIAGEM LTDA', '11.222.333/0001-81', 'Campinas', 'SP', 'CNPJ', '11222333000181', "
              "x'89504e47')");
    c.execute("insert into lembrete (parcela, contrato, canal, destino, momento, usuario) values (1, 1, 'WhatsApp', "
              "'5511990000001', '2024-03-04 09:30:00', 1)");
    // The cancellation below, 40 days ahead, lies beyond the 31-day step and carries its 10.00
    // percent.
    c.execute("insert into pacote_cancelamento (pacote, dias, percentual) values (1, 31, 10.00), (1, 21, 20.00)");
    c.execute("insert into cancelamento (contrato, data, momento, usuario, dias, regra, percentual, multa_regra, valor, "
              "recebido, encargos, em_aberto, multa, reembolso, credito, forma, data_reembolso, motivo, autorizado_por) "
              "values (2, '2024-03-05', '2024-03-05 11:00:00', 2, 40, 'Cancelamento a 40 dias da saída', 10.00, 0, 0, "
              "0, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL)");
    // The balance equals the sum of this client's movements, here the single 150.00 inserted next.
    c.execute("insert into credito (cliente, saldo, versao) values (2, 150.00, 1)");
    c.execute("insert into credito_movimento (cliente, contrato, recibo, valor, momento, usuario) values (2, 2, NULL, "
              "150.00, '2024-03-05 11:00:00', 2)");
    c.execute("insert into autorizacao (momento, contrato, usuario, supervisor, acao, detalhe) values "
              "('2024-03-05 11:00:00', 2, 2, 1, 'cancelamento', 'multa abaixo da proposta')");
    // passageiros is 1 to agree with the single relacao_emitida_passageiro row that follows.
    c.execute("insert into relacao_emitida (pacote, modelo_onibus, numero_onibus, placa, motorista, momento, usuario, "
              "passageiros) values (1, 1, 1, 'ABC1D23', 'JOÃO', '2024-03-09 18:00:00', 1, 1)");
    c.execute("insert into relacao_emitida_passageiro (relacao, numero, passageiro, nome, documento, poltrona) values "
              "(1, 1, 1, 'ANA', NULL, 1)");
}

std::map<std::string, TableFigures> tableFigures(const config::Database& settings) {
    db::Connection c(settings);
    std::map<std::string, TableFigures> out;
    // The list comes from the schema, so a table added there is measured without a change here.
    for (const auto& table : db::schemaTables()) {
        TableFigures f;
        // count(*) returns one row even for an empty table, so [0][0] exists.
        f.rows = std::stoll(c.query("select count(*) from " + table.name)[0][0].value_or("0"));
        // The table name is joined in unquoted because an identifier can't be a bound value. The
        // checksum catches changed contents that leave the row count the same.
        const auto sum = c.query("checksum table " + table.name);
        // Column 0 is the table's name and column 1 its checksum. No result row gives an empty
        // string and an SQL NULL gives "NULL", so the two cases stay apart.
        f.checksum = sum.empty() ? "" : sum[0][1].value_or("NULL");
        out[table.name] = f;
    }
    return out;
}

}  // namespace vtest
