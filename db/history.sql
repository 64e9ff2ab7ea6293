-- Who changed what: one row per change of a sale (its instalments and payments too), a package,
-- a user, a client or the agency's data, written by the triggers below in the same transaction as the change. The user is the connection's
-- @vialuna_usuario and @vialuna_login, which the program sets for the session at work. The
-- changed fields are a JSON array of {campo, antes, depois}; a password is named, never stored.
CREATE TABLE IF NOT EXISTS historico (
  id         INT NOT NULL AUTO_INCREMENT,
  momento    DATETIME(3) NOT NULL,
  usuario    INT NULL,
  login      VARCHAR(50) NULL,
  tabela     VARCHAR(40) NOT NULL,
  registro   INT NULL COMMENT 'codigo (or id) of the changed row',
  contrato   INT NULL,
  pacote     INT NULL,
  acao       VARCHAR(30) NOT NULL,
  alteracoes TEXT NULL,
  PRIMARY KEY (id),
  KEY historico_contrato (contrato, id),
  KEY historico_pacote (pacote, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TRIGGER historico_contrato_ins AFTER INSERT ON contrato FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'contrato', NEW.codigo, NEW.codigo, NEW.pacote, 'criado',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'cliente', 'depois', NEW.cliente),
    JSON_OBJECT('campo', 'valor', 'depois', NEW.valor),
    JSON_OBJECT('campo', 'forma', 'depois', NEW.forma),
    JSON_OBJECT('campo', 'tamanho_camiseta', 'depois', NEW.tamanho_camiseta),
    JSON_OBJECT('campo', 'observacao', 'depois', NEW.observacao),
    JSON_OBJECT('campo', 'pago', 'depois', NEW.pago),
    JSON_OBJECT('campo', 'documentacao_ok', 'depois', NEW.documentacao_ok),
    JSON_OBJECT('campo', 'fora_estabelecimento', 'depois', NEW.fora_estabelecimento),
    JSON_OBJECT('campo', 'status', 'depois', NEW.status)), ']'));

CREATE TRIGGER historico_contrato_upd AFTER UPDATE ON contrato FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.cliente <=> NEW.cliente), JSON_OBJECT('campo', 'cliente', 'antes', OLD.cliente, 'depois', NEW.cliente), NULL),
      IF(NOT (OLD.valor <=> NEW.valor), JSON_OBJECT('campo', 'valor', 'antes', OLD.valor, 'depois', NEW.valor), NULL),
      IF(NOT (OLD.forma <=> NEW.forma), JSON_OBJECT('campo', 'forma', 'antes', OLD.forma, 'depois', NEW.forma), NULL),
      IF(NOT (OLD.tamanho_camiseta <=> NEW.tamanho_camiseta), JSON_OBJECT('campo', 'tamanho_camiseta', 'antes', OLD.tamanho_camiseta, 'depois', NEW.tamanho_camiseta), NULL),
      IF(NOT (OLD.observacao <=> NEW.observacao), JSON_OBJECT('campo', 'observacao', 'antes', OLD.observacao, 'depois', NEW.observacao), NULL),
      IF(NOT (OLD.pago <=> NEW.pago), JSON_OBJECT('campo', 'pago', 'antes', OLD.pago, 'depois', NEW.pago), NULL),
      IF(NOT (OLD.documentacao_ok <=> NEW.documentacao_ok), JSON_OBJECT('campo', 'documentacao_ok', 'antes', OLD.documentacao_ok, 'depois', NEW.documentacao_ok), NULL),
      IF(NOT (OLD.fora_estabelecimento <=> NEW.fora_estabelecimento), JSON_OBJECT('campo', 'fora_estabelecimento', 'antes', OLD.fora_estabelecimento, 'depois', NEW.fora_estabelecimento), NULL),
      IF(NOT (OLD.status <=> NEW.status), JSON_OBJECT('campo', 'status', 'antes', OLD.status, 'depois', NEW.status), NULL),
      IF(NOT (OLD.data_finalizado <=> NEW.data_finalizado), JSON_OBJECT('campo', 'data_finalizado', 'antes', OLD.data_finalizado, 'depois', NEW.data_finalizado), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'contrato', NEW.codigo, NEW.codigo, NEW.pacote, CASE WHEN OLD.status <=> NEW.status THEN 'alterado' WHEN NEW.status = 'C' THEN 'cancelado' WHEN NEW.status = 'F' THEN 'finalizado' WHEN NEW.status = 'A' THEN 'reaberto' ELSE 'alterado' END, a);
  END IF;
END;

CREATE TRIGGER historico_contrato_del AFTER DELETE ON contrato FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'contrato', OLD.codigo, OLD.codigo, OLD.pacote, 'excluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'cliente', 'antes', OLD.cliente),
    JSON_OBJECT('campo', 'valor', 'antes', OLD.valor),
    JSON_OBJECT('campo', 'forma', 'antes', OLD.forma),
    JSON_OBJECT('campo', 'tamanho_camiseta', 'antes', OLD.tamanho_camiseta),
    JSON_OBJECT('campo', 'observacao', 'antes', OLD.observacao),
    JSON_OBJECT('campo', 'pago', 'antes', OLD.pago),
    JSON_OBJECT('campo', 'documentacao_ok', 'antes', OLD.documentacao_ok),
    JSON_OBJECT('campo', 'status', 'antes', OLD.status)), ']'));

CREATE TRIGGER historico_passageiro_ins AFTER INSERT ON cliente_contrato FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'cliente_contrato', NEW.codigo, NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), 'incluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'nome', 'depois', NEW.nome),
    JSON_OBJECT('campo', 'rg', 'depois', NEW.rg),
    JSON_OBJECT('campo', 'cpf', 'depois', NEW.cpf),
    JSON_OBJECT('campo', 'nascimento', 'depois', NEW.nascimento),
    JSON_OBJECT('campo', 'camiseta', 'depois', NEW.camiseta),
    JSON_OBJECT('campo', 'local_embarque', 'depois', (SELECT l.local FROM local_embarque l WHERE l.codigo = NEW.local_embarque)),
    JSON_OBJECT('campo', 'tipo_documento', 'depois', NEW.tipo_documento),
    JSON_OBJECT('campo', 'orgao_emissor', 'depois', NEW.orgao_emissor),
    JSON_OBJECT('campo', 'autorizacao_viagem', 'depois', NEW.autorizacao_viagem),
    JSON_OBJECT('campo', 'responsavel', 'depois', NEW.responsavel)), ']'));

CREATE TRIGGER historico_passageiro_upd AFTER UPDATE ON cliente_contrato FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.nome <=> NEW.nome), JSON_OBJECT('campo', 'nome', 'antes', OLD.nome, 'depois', NEW.nome), NULL),
      IF(NOT (OLD.rg <=> NEW.rg), JSON_OBJECT('campo', 'rg', 'antes', OLD.rg, 'depois', NEW.rg), NULL),
      IF(NOT (OLD.cpf <=> NEW.cpf), JSON_OBJECT('campo', 'cpf', 'antes', OLD.cpf, 'depois', NEW.cpf), NULL),
      IF(NOT (OLD.nascimento <=> NEW.nascimento), JSON_OBJECT('campo', 'nascimento', 'antes', OLD.nascimento, 'depois', NEW.nascimento), NULL),
      IF(NOT (OLD.camiseta <=> NEW.camiseta), JSON_OBJECT('campo', 'camiseta', 'antes', OLD.camiseta, 'depois', NEW.camiseta), NULL),
      IF(NOT (OLD.contrato <=> NEW.contrato), JSON_OBJECT('campo', 'contrato', 'antes', OLD.contrato, 'depois', NEW.contrato), NULL),
      IF(NOT (OLD.local_embarque <=> NEW.local_embarque), JSON_OBJECT('campo', 'local_embarque', 'antes', (SELECT l.local FROM local_embarque l WHERE l.codigo = OLD.local_embarque), 'depois', (SELECT l.local FROM local_embarque l WHERE l.codigo = NEW.local_embarque)), NULL),
      IF(NOT (OLD.tipo_documento <=> NEW.tipo_documento), JSON_OBJECT('campo', 'tipo_documento', 'antes', OLD.tipo_documento, 'depois', NEW.tipo_documento), NULL),
      IF(NOT (OLD.orgao_emissor <=> NEW.orgao_emissor), JSON_OBJECT('campo', 'orgao_emissor', 'antes', OLD.orgao_emissor, 'depois', NEW.orgao_emissor), NULL),
      IF(NOT (OLD.autorizacao_viagem <=> NEW.autorizacao_viagem), JSON_OBJECT('campo', 'autorizacao_viagem', 'antes', OLD.autorizacao_viagem, 'depois', NEW.autorizacao_viagem), NULL),
      IF(NOT (OLD.responsavel <=> NEW.responsavel), JSON_OBJECT('campo', 'responsavel', 'antes', OLD.responsavel, 'depois', NEW.responsavel), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'cliente_contrato', NEW.codigo, NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), 'alterado', a);
  END IF;
END;

CREATE TRIGGER historico_passageiro_del AFTER DELETE ON cliente_contrato FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'cliente_contrato', OLD.codigo, OLD.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = OLD.contrato), 'excluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'nome', 'antes', OLD.nome),
    JSON_OBJECT('campo', 'rg', 'antes', OLD.rg),
    JSON_OBJECT('campo', 'cpf', 'antes', OLD.cpf),
    JSON_OBJECT('campo', 'nascimento', 'antes', OLD.nascimento),
    JSON_OBJECT('campo', 'camiseta', 'antes', OLD.camiseta),
    JSON_OBJECT('campo', 'tipo_documento', 'antes', OLD.tipo_documento),
    JSON_OBJECT('campo', 'orgao_emissor', 'antes', OLD.orgao_emissor)), ']'));

CREATE TRIGGER historico_poltrona_ins AFTER INSERT ON modeloonibus_contrato FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'modeloonibus_contrato', NEW.poltrona, NEW.contrato, NEW.pacote, 'ocupada',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'poltrona', 'depois', NEW.poltrona),
    JSON_OBJECT('campo', 'modelo_onibus', 'depois', NEW.modelo_onibus),
    JSON_OBJECT('campo', 'numero_onibus', 'depois', NEW.numero_onibus)), ']'));

CREATE TRIGGER historico_poltrona_del AFTER DELETE ON modeloonibus_contrato FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'modeloonibus_contrato', OLD.poltrona, OLD.contrato, OLD.pacote, 'liberada',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'poltrona', 'antes', OLD.poltrona),
    JSON_OBJECT('campo', 'modelo_onibus', 'antes', OLD.modelo_onibus),
    JSON_OBJECT('campo', 'numero_onibus', 'antes', OLD.numero_onibus)), ']'));

CREATE TRIGGER historico_reserva_ins AFTER INSERT ON reserva FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'reserva', NEW.id, NULL, NEW.pacote, IF(NEW.quantidade < 0, 'liberada', 'reservada'),
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'quantidade', 'depois', NEW.quantidade)), ']'));

CREATE TRIGGER historico_pacote_ins AFTER INSERT ON pacote FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote', NEW.codigo, NULL, NEW.codigo, 'criado',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'pacote', 'depois', NEW.pacote),
    JSON_OBJECT('campo', 'vagas', 'depois', NEW.vagas),
    JSON_OBJECT('campo', 'minimo_pessoas', 'depois', NEW.minimo_pessoas),
    JSON_OBJECT('campo', 'valor', 'depois', NEW.valor),
    JSON_OBJECT('campo', 'juros', 'depois', NEW.juros),
    JSON_OBJECT('campo', 'correcao', 'depois', NEW.correcao),
    JSON_OBJECT('campo', 'ativo', 'depois', NEW.ativo),
    JSON_OBJECT('campo', 'modelo_onibus', 'depois', NEW.modelo_onibus),
    JSON_OBJECT('campo', 'numero_onibus', 'depois', NEW.numero_onibus),
    JSON_OBJECT('campo', 'saida', 'depois', NEW.saida),
    JSON_OBJECT('campo', 'retorno', 'depois', NEW.retorno),
    JSON_OBJECT('campo', 'placa', 'depois', NEW.placa),
    JSON_OBJECT('campo', 'motorista', 'depois', NEW.motorista)), ']'));

CREATE TRIGGER historico_pacote_upd AFTER UPDATE ON pacote FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.pacote <=> NEW.pacote), JSON_OBJECT('campo', 'pacote', 'antes', OLD.pacote, 'depois', NEW.pacote), NULL),
      IF(NOT (OLD.vagas <=> NEW.vagas), JSON_OBJECT('campo', 'vagas', 'antes', OLD.vagas, 'depois', NEW.vagas), NULL),
      IF(NOT (OLD.minimo_pessoas <=> NEW.minimo_pessoas), JSON_OBJECT('campo', 'minimo_pessoas', 'antes', OLD.minimo_pessoas, 'depois', NEW.minimo_pessoas), NULL),
      IF(NOT (OLD.valor <=> NEW.valor), JSON_OBJECT('campo', 'valor', 'antes', OLD.valor, 'depois', NEW.valor), NULL),
      IF(NOT (OLD.juros <=> NEW.juros), JSON_OBJECT('campo', 'juros', 'antes', OLD.juros, 'depois', NEW.juros), NULL),
      IF(NOT (OLD.correcao <=> NEW.correcao), JSON_OBJECT('campo', 'correcao', 'antes', OLD.correcao, 'depois', NEW.correcao), NULL),
      IF(NOT (OLD.ativo <=> NEW.ativo), JSON_OBJECT('campo', 'ativo', 'antes', OLD.ativo, 'depois', NEW.ativo), NULL),
      IF(NOT (OLD.modelo_onibus <=> NEW.modelo_onibus), JSON_OBJECT('campo', 'modelo_onibus', 'antes', OLD.modelo_onibus, 'depois', NEW.modelo_onibus), NULL),
      IF(NOT (OLD.numero_onibus <=> NEW.numero_onibus), JSON_OBJECT('campo', 'numero_onibus', 'antes', OLD.numero_onibus, 'depois', NEW.numero_onibus), NULL),
      IF(NOT (OLD.saida <=> NEW.saida), JSON_OBJECT('campo', 'saida', 'antes', OLD.saida, 'depois', NEW.saida), NULL),
      IF(NOT (OLD.retorno <=> NEW.retorno), JSON_OBJECT('campo', 'retorno', 'antes', OLD.retorno, 'depois', NEW.retorno), NULL),
      IF(NOT (OLD.placa <=> NEW.placa), JSON_OBJECT('campo', 'placa', 'antes', OLD.placa, 'depois', NEW.placa), NULL),
      IF(NOT (OLD.motorista <=> NEW.motorista), JSON_OBJECT('campo', 'motorista', 'antes', OLD.motorista, 'depois', NEW.motorista), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote', NEW.codigo, NULL, NEW.codigo, 'alterado', a);
  END IF;
END;

CREATE TRIGGER historico_pacote_del AFTER DELETE ON pacote FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote', OLD.codigo, NULL, OLD.codigo, 'excluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'pacote', 'antes', OLD.pacote),
    JSON_OBJECT('campo', 'vagas', 'antes', OLD.vagas),
    JSON_OBJECT('campo', 'minimo_pessoas', 'antes', OLD.minimo_pessoas),
    JSON_OBJECT('campo', 'valor', 'antes', OLD.valor),
    JSON_OBJECT('campo', 'juros', 'antes', OLD.juros),
    JSON_OBJECT('campo', 'correcao', 'antes', OLD.correcao),
    JSON_OBJECT('campo', 'ativo', 'antes', OLD.ativo),
    JSON_OBJECT('campo', 'modelo_onibus', 'antes', OLD.modelo_onibus),
    JSON_OBJECT('campo', 'numero_onibus', 'antes', OLD.numero_onibus),
    JSON_OBJECT('campo', 'saida', 'antes', OLD.saida),
    JSON_OBJECT('campo', 'retorno', 'antes', OLD.retorno),
    JSON_OBJECT('campo', 'placa', 'antes', OLD.placa),
    JSON_OBJECT('campo', 'motorista', 'antes', OLD.motorista)), ']'));

CREATE TRIGGER historico_opcao_ins AFTER INSERT ON forma_pacote FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'forma_pacote', NEW.codigo, NULL, NEW.pacote, 'incluida',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'opcao', 'depois', NEW.opcao),
    JSON_OBJECT('campo', 'descricao', 'depois', NEW.descricao),
    JSON_OBJECT('campo', 'valor', 'depois', NEW.valor),
    JSON_OBJECT('campo', 'especial', 'depois', NEW.especial)), ']'));

CREATE TRIGGER historico_opcao_upd AFTER UPDATE ON forma_pacote FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.opcao <=> NEW.opcao), JSON_OBJECT('campo', 'opcao', 'antes', OLD.opcao, 'depois', NEW.opcao), NULL),
      IF(NOT (OLD.descricao <=> NEW.descricao), JSON_OBJECT('campo', 'descricao', 'antes', OLD.descricao, 'depois', NEW.descricao), NULL),
      IF(NOT (OLD.valor <=> NEW.valor), JSON_OBJECT('campo', 'valor', 'antes', OLD.valor, 'depois', NEW.valor), NULL),
      IF(NOT (OLD.especial <=> NEW.especial), JSON_OBJECT('campo', 'especial', 'antes', OLD.especial, 'depois', NEW.especial), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'forma_pacote', NEW.codigo, NULL, NEW.pacote, 'alterada', a);
  END IF;
END;

CREATE TRIGGER historico_opcao_del AFTER DELETE ON forma_pacote FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'forma_pacote', OLD.codigo, NULL, OLD.pacote, 'excluida',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'opcao', 'antes', OLD.opcao),
    JSON_OBJECT('campo', 'descricao', 'antes', OLD.descricao),
    JSON_OBJECT('campo', 'valor', 'antes', OLD.valor),
    JSON_OBJECT('campo', 'especial', 'antes', OLD.especial)), ']'));

CREATE TRIGGER historico_onibus_ins AFTER INSERT ON pacote_onibus FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote_onibus', NEW.codigo, NULL, NEW.pacote, 'incluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'modelo_onibus', 'depois', NEW.modelo_onibus),
    JSON_OBJECT('campo', 'numero_onibus', 'depois', NEW.numero_onibus),
    JSON_OBJECT('campo', 'placa', 'depois', NEW.placa),
    JSON_OBJECT('campo', 'motorista', 'depois', NEW.motorista)), ']'));

CREATE TRIGGER historico_onibus_upd AFTER UPDATE ON pacote_onibus FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.modelo_onibus <=> NEW.modelo_onibus), JSON_OBJECT('campo', 'modelo_onibus', 'antes', OLD.modelo_onibus, 'depois', NEW.modelo_onibus), NULL),
      IF(NOT (OLD.numero_onibus <=> NEW.numero_onibus), JSON_OBJECT('campo', 'numero_onibus', 'antes', OLD.numero_onibus, 'depois', NEW.numero_onibus), NULL),
      IF(NOT (OLD.placa <=> NEW.placa), JSON_OBJECT('campo', 'placa', 'antes', OLD.placa, 'depois', NEW.placa), NULL),
      IF(NOT (OLD.motorista <=> NEW.motorista), JSON_OBJECT('campo', 'motorista', 'antes', OLD.motorista, 'depois', NEW.motorista), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote_onibus', NEW.codigo, NULL, NEW.pacote, 'alterado', a);
  END IF;
END;

CREATE TRIGGER historico_onibus_del AFTER DELETE ON pacote_onibus FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote_onibus', OLD.codigo, NULL, OLD.pacote, 'excluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'modelo_onibus', 'antes', OLD.modelo_onibus),
    JSON_OBJECT('campo', 'numero_onibus', 'antes', OLD.numero_onibus),
    JSON_OBJECT('campo', 'placa', 'antes', OLD.placa),
    JSON_OBJECT('campo', 'motorista', 'antes', OLD.motorista)), ']'));

CREATE TRIGGER historico_local_ins AFTER INSERT ON local_embarque FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'local_embarque', NEW.codigo, NULL, NEW.pacote, 'incluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'ordem', 'depois', NEW.ordem),
    JSON_OBJECT('campo', 'local', 'depois', NEW.local),
    JSON_OBJECT('campo', 'endereco', 'depois', NEW.endereco),
    JSON_OBJECT('campo', 'hora', 'depois', NEW.hora)), ']'));

CREATE TRIGGER historico_local_upd AFTER UPDATE ON local_embarque FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.ordem <=> NEW.ordem), JSON_OBJECT('campo', 'ordem', 'antes', OLD.ordem, 'depois', NEW.ordem), NULL),
      IF(NOT (OLD.local <=> NEW.local), JSON_OBJECT('campo', 'local', 'antes', OLD.local, 'depois', NEW.local), NULL),
      IF(NOT (OLD.endereco <=> NEW.endereco), JSON_OBJECT('campo', 'endereco', 'antes', OLD.endereco, 'depois', NEW.endereco), NULL),
      IF(NOT (OLD.hora <=> NEW.hora), JSON_OBJECT('campo', 'hora', 'antes', OLD.hora, 'depois', NEW.hora), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'local_embarque', NEW.codigo, NULL, NEW.pacote, 'alterado', CONCAT('[', CONCAT_WS(',', JSON_OBJECT('campo', 'local', 'atual', NEW.local), SUBSTRING(a, 2, CHAR_LENGTH(a) - 2)), ']'));
  END IF;
END;

CREATE TRIGGER historico_local_del AFTER DELETE ON local_embarque FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'local_embarque', OLD.codigo, NULL, OLD.pacote, 'excluido',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'ordem', 'antes', OLD.ordem),
    JSON_OBJECT('campo', 'local', 'antes', OLD.local),
    JSON_OBJECT('campo', 'endereco', 'antes', OLD.endereco),
    JSON_OBJECT('campo', 'hora', 'antes', OLD.hora)), ']'));

CREATE TRIGGER historico_relacao_ins AFTER INSERT ON relacao_emitida FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'relacao_emitida', NEW.codigo, NULL, NEW.pacote, 'emitida',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'modelo_onibus', 'depois', NEW.modelo_onibus),
    JSON_OBJECT('campo', 'numero_onibus', 'depois', NEW.numero_onibus),
    JSON_OBJECT('campo', 'placa', 'depois', NEW.placa),
    JSON_OBJECT('campo', 'passageiros', 'depois', NEW.passageiros),
    JSON_OBJECT('campo', 'alteracoes_anteriores', 'depois', NEW.alteracoes_anteriores)), ']'));

CREATE TRIGGER historico_usuario_ins AFTER INSERT ON usuario FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'usuario', NEW.codigo, NULL, NULL, 'criado',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'login', 'depois', NEW.login),
    JSON_OBJECT('campo', 'nome', 'depois', NEW.nome),
    JSON_OBJECT('campo', 'ativo', 'depois', NEW.ativo),
    JSON_OBJECT('campo', 'supervisor', 'depois', NEW.supervisor)), ']'));

CREATE TRIGGER historico_usuario_upd AFTER UPDATE ON usuario FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.login <=> NEW.login), JSON_OBJECT('campo', 'login', 'antes', OLD.login, 'depois', NEW.login), NULL),
      IF(NOT (OLD.nome <=> NEW.nome), JSON_OBJECT('campo', 'nome', 'antes', OLD.nome, 'depois', NEW.nome), NULL),
      IF(NOT (OLD.ativo <=> NEW.ativo), JSON_OBJECT('campo', 'ativo', 'antes', OLD.ativo, 'depois', NEW.ativo), NULL),
      IF(NOT (OLD.supervisor <=> NEW.supervisor), JSON_OBJECT('campo', 'supervisor', 'antes', OLD.supervisor, 'depois', NEW.supervisor), NULL),
      IF(NOT (OLD.senha <=> NEW.senha), JSON_OBJECT('campo', 'senha'), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'usuario', NEW.codigo, NULL, NULL, 'alterado', a);
  END IF;
END;

CREATE TRIGGER historico_cliente_ins AFTER INSERT ON cliente FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'cliente', NEW.codigo, NULL, NULL, 'criado',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'nome', 'depois', NEW.nome),
    JSON_OBJECT('campo', 'rg', 'depois', NEW.rg),
    JSON_OBJECT('campo', 'cpf', 'depois', NEW.cpf)), ']'));

CREATE TRIGGER historico_cliente_upd AFTER UPDATE ON cliente FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.nome <=> NEW.nome), JSON_OBJECT('campo', 'nome', 'antes', OLD.nome, 'depois', NEW.nome), NULL),
      IF(NOT (OLD.rg <=> NEW.rg), JSON_OBJECT('campo', 'rg', 'antes', OLD.rg, 'depois', NEW.rg), NULL),
      IF(NOT (OLD.cpf <=> NEW.cpf), JSON_OBJECT('campo', 'cpf', 'antes', OLD.cpf, 'depois', NEW.cpf), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'cliente', NEW.codigo, NULL, NULL, 'alterado', a);
  END IF;
END;

CREATE TRIGGER historico_agencia_ins AFTER INSERT ON agencia FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'agencia', NEW.codigo, NULL, NULL, 'criado',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'razao_social', 'depois', NEW.razao_social),
    JSON_OBJECT('campo', 'nome_assinatura', 'depois', NEW.nome_assinatura),
    JSON_OBJECT('campo', 'nome_curto', 'depois', NEW.nome_curto),
    JSON_OBJECT('campo', 'cnpj', 'depois', NEW.cnpj),
    JSON_OBJECT('campo', 'endereco', 'depois', NEW.endereco),
    JSON_OBJECT('campo', 'cidade', 'depois', NEW.cidade),
    JSON_OBJECT('campo', 'uf', 'depois', NEW.uf),
    JSON_OBJECT('campo', 'representante', 'depois', NEW.representante),
    JSON_OBJECT('campo', 'representante_qualificacao', 'depois', NEW.representante_qualificacao),
    JSON_OBJECT('campo', 'representante_rg', 'depois', NEW.representante_rg),
    JSON_OBJECT('campo', 'representante_cpf', 'depois', NEW.representante_cpf),
    JSON_OBJECT('campo', 'representante_endereco', 'depois', NEW.representante_endereco),
    JSON_OBJECT('campo', 'testemunha1_nome', 'depois', NEW.testemunha1_nome),
    JSON_OBJECT('campo', 'testemunha1_rg', 'depois', NEW.testemunha1_rg),
    JSON_OBJECT('campo', 'testemunha2_nome', 'depois', NEW.testemunha2_nome),
    JSON_OBJECT('campo', 'testemunha2_rg', 'depois', NEW.testemunha2_rg),
    JSON_OBJECT('campo', 'pix_tipo', 'depois', NEW.pix_tipo),
    JSON_OBJECT('campo', 'pix_chave', 'depois', NEW.pix_chave),
    JSON_OBJECT('campo', 'pix_nome', 'depois', NEW.pix_nome),
    JSON_OBJECT('campo', 'pix_cidade', 'depois', NEW.pix_cidade),
    JSON_OBJECT('campo', 'whatsapp', 'depois', NEW.whatsapp),
    JSON_OBJECT('campo', 'email_remetente', 'depois', NEW.email_remetente)), ']'));

CREATE TRIGGER historico_agencia_upd AFTER UPDATE ON agencia FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.razao_social <=> NEW.razao_social), JSON_OBJECT('campo', 'razao_social', 'antes', OLD.razao_social, 'depois', NEW.razao_social), NULL),
      IF(NOT (OLD.nome_assinatura <=> NEW.nome_assinatura), JSON_OBJECT('campo', 'nome_assinatura', 'antes', OLD.nome_assinatura, 'depois', NEW.nome_assinatura), NULL),
      IF(NOT (OLD.nome_curto <=> NEW.nome_curto), JSON_OBJECT('campo', 'nome_curto', 'antes', OLD.nome_curto, 'depois', NEW.nome_curto), NULL),
      IF(NOT (OLD.cnpj <=> NEW.cnpj), JSON_OBJECT('campo', 'cnpj', 'antes', OLD.cnpj, 'depois', NEW.cnpj), NULL),
      IF(NOT (OLD.endereco <=> NEW.endereco), JSON_OBJECT('campo', 'endereco', 'antes', OLD.endereco, 'depois', NEW.endereco), NULL),
      IF(NOT (OLD.cidade <=> NEW.cidade), JSON_OBJECT('campo', 'cidade', 'antes', OLD.cidade, 'depois', NEW.cidade), NULL),
      IF(NOT (OLD.uf <=> NEW.uf), JSON_OBJECT('campo', 'uf', 'antes', OLD.uf, 'depois', NEW.uf), NULL),
      IF(NOT (OLD.representante <=> NEW.representante), JSON_OBJECT('campo', 'representante', 'antes', OLD.representante, 'depois', NEW.representante), NULL),
      IF(NOT (OLD.representante_qualificacao <=> NEW.representante_qualificacao), JSON_OBJECT('campo', 'representante_qualificacao', 'antes', OLD.representante_qualificacao, 'depois', NEW.representante_qualificacao), NULL),
      IF(NOT (OLD.representante_rg <=> NEW.representante_rg), JSON_OBJECT('campo', 'representante_rg', 'antes', OLD.representante_rg, 'depois', NEW.representante_rg), NULL),
      IF(NOT (OLD.representante_cpf <=> NEW.representante_cpf), JSON_OBJECT('campo', 'representante_cpf', 'antes', OLD.representante_cpf, 'depois', NEW.representante_cpf), NULL),
      IF(NOT (OLD.representante_endereco <=> NEW.representante_endereco), JSON_OBJECT('campo', 'representante_endereco', 'antes', OLD.representante_endereco, 'depois', NEW.representante_endereco), NULL),
      IF(NOT (OLD.testemunha1_nome <=> NEW.testemunha1_nome), JSON_OBJECT('campo', 'testemunha1_nome', 'antes', OLD.testemunha1_nome, 'depois', NEW.testemunha1_nome), NULL),
      IF(NOT (OLD.testemunha1_rg <=> NEW.testemunha1_rg), JSON_OBJECT('campo', 'testemunha1_rg', 'antes', OLD.testemunha1_rg, 'depois', NEW.testemunha1_rg), NULL),
      IF(NOT (OLD.testemunha2_nome <=> NEW.testemunha2_nome), JSON_OBJECT('campo', 'testemunha2_nome', 'antes', OLD.testemunha2_nome, 'depois', NEW.testemunha2_nome), NULL),
      IF(NOT (OLD.testemunha2_rg <=> NEW.testemunha2_rg), JSON_OBJECT('campo', 'testemunha2_rg', 'antes', OLD.testemunha2_rg, 'depois', NEW.testemunha2_rg), NULL),
      IF(NOT (OLD.pix_tipo <=> NEW.pix_tipo), JSON_OBJECT('campo', 'pix_tipo', 'antes', OLD.pix_tipo, 'depois', NEW.pix_tipo), NULL),
      IF(NOT (OLD.pix_chave <=> NEW.pix_chave), JSON_OBJECT('campo', 'pix_chave', 'antes', OLD.pix_chave, 'depois', NEW.pix_chave), NULL),
      IF(NOT (OLD.pix_nome <=> NEW.pix_nome), JSON_OBJECT('campo', 'pix_nome', 'antes', OLD.pix_nome, 'depois', NEW.pix_nome), NULL),
      IF(NOT (OLD.pix_cidade <=> NEW.pix_cidade), JSON_OBJECT('campo', 'pix_cidade', 'antes', OLD.pix_cidade, 'depois', NEW.pix_cidade), NULL),
      IF(NOT (OLD.whatsapp <=> NEW.whatsapp), JSON_OBJECT('campo', 'whatsapp', 'antes', OLD.whatsapp, 'depois', NEW.whatsapp), NULL),
      IF(NOT (OLD.email_remetente <=> NEW.email_remetente), JSON_OBJECT('campo', 'email_remetente', 'antes', OLD.email_remetente, 'depois', NEW.email_remetente), NULL),
      IF(NOT (OLD.logo <=> NEW.logo), JSON_OBJECT('campo', 'logo', 'antes', MD5(OLD.logo), 'depois', MD5(NEW.logo)), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'agencia', NEW.codigo, NULL, NULL, 'alterado', a);
  END IF;
END;

CREATE TRIGGER historico_parcela_ins AFTER INSERT ON parcela FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'parcela', NEW.numero, NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), 'incluida',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'vencimento', 'depois', NEW.vencimento),
    JSON_OBJECT('campo', 'valor', 'depois', NEW.valor)), ']'));

CREATE TRIGGER historico_parcela_upd AFTER UPDATE ON parcela FOR EACH ROW
BEGIN
  DECLARE a TEXT DEFAULT CONCAT('[', CONCAT_WS(',',
      IF(NOT (OLD.vencimento <=> NEW.vencimento), JSON_OBJECT('campo', 'vencimento', 'antes', OLD.vencimento, 'depois', NEW.vencimento), NULL),
      IF(NOT (OLD.valor <=> NEW.valor), JSON_OBJECT('campo', 'valor', 'antes', OLD.valor, 'depois', NEW.valor), NULL),
      IF(NOT (OLD.recebido <=> NEW.recebido), JSON_OBJECT('campo', 'recebido', 'antes', OLD.recebido, 'depois', NEW.recebido), NULL),
      IF(NOT (OLD.situacao <=> NEW.situacao), JSON_OBJECT('campo', 'situacao', 'antes', OLD.situacao, 'depois', NEW.situacao), NULL)), ']');
  IF a <> '[]' THEN
    INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
    VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'parcela', NEW.numero, NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), 'alterada', a);
  END IF;
END;

CREATE TRIGGER historico_parcela_del AFTER DELETE ON parcela FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'parcela', OLD.numero, OLD.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = OLD.contrato), 'excluida',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'vencimento', 'antes', OLD.vencimento),
    JSON_OBJECT('campo', 'valor', 'antes', OLD.valor)), ']'));

-- A receipt's first row is written with recibo 0 and numbered with its own codigo right after.
CREATE TRIGGER historico_pagamento_ins AFTER INSERT ON pagamento FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pagamento', IF(NEW.recibo = 0, NEW.codigo, NEW.recibo), NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), IF(NEW.estorno IS NULL, 'recebido', 'estornado'),
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'parcela', 'depois', (SELECT p.numero FROM parcela p WHERE p.codigo = NEW.parcela)),
    JSON_OBJECT('campo', 'data', 'depois', NEW.data),
    JSON_OBJECT('campo', 'valor', 'depois', NEW.valor),
    JSON_OBJECT('campo', 'multa', 'depois', NEW.multa),
    JSON_OBJECT('campo', 'juros', 'depois', NEW.juros),
    JSON_OBJECT('campo', 'multa_dispensada', 'depois', NEW.multa_dispensada),
    JSON_OBJECT('campo', 'juros_dispensado', 'depois', NEW.juros_dispensado),
    JSON_OBJECT('campo', 'forma', 'depois', NEW.forma),
    JSON_OBJECT('campo', 'desconto', 'depois', NEW.desconto),
    JSON_OBJECT('campo', 'observacao', 'depois', NEW.observacao),
    JSON_OBJECT('campo', 'motivo', 'depois', NEW.motivo)), ']'));

-- A supervisor's word on a guarded action: who gave it (his login, read now), for what.
CREATE TRIGGER historico_autorizacao_ins AFTER INSERT ON autorizacao FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'autorizacao', NEW.codigo, NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), 'autorizado',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'supervisor', 'depois', (SELECT u.login FROM usuario u WHERE u.codigo = NEW.supervisor)),
    JSON_OBJECT('campo', 'acao', 'depois', NEW.acao),
    JSON_OBJECT('campo', 'detalhe', 'depois', NEW.detalhe)), ']'));

CREATE TRIGGER historico_cancelamento_ins AFTER INSERT ON cancelamento FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'cancelamento', NEW.contrato, NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), 'acertado',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'regra', 'depois', NEW.regra),
    JSON_OBJECT('campo', 'recebido', 'depois', NEW.recebido),
    JSON_OBJECT('campo', 'multa', 'depois', NEW.multa),
    JSON_OBJECT('campo', 'reembolso', 'depois', NEW.reembolso),
    JSON_OBJECT('campo', 'credito', 'depois', NEW.credito),
    JSON_OBJECT('campo', 'forma', 'depois', NEW.forma),
    JSON_OBJECT('campo', 'data_reembolso', 'depois', NEW.data_reembolso),
    JSON_OBJECT('campo', 'motivo', 'depois', NEW.motivo)), ']'));

CREATE TRIGGER historico_credito_ins AFTER INSERT ON credito_movimento FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'credito_movimento', NEW.codigo, NEW.contrato, (SELECT c.pacote FROM contrato c WHERE c.codigo = NEW.contrato), IF(NEW.valor < 0, 'usado', 'guardado'),
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'cliente', 'depois', NEW.cliente),
    JSON_OBJECT('campo', 'valor', 'depois', NEW.valor),
    JSON_OBJECT('campo', 'recibo', 'depois', NEW.recibo)), ']'));

CREATE TRIGGER historico_regra_ins AFTER INSERT ON pacote_cancelamento FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote_cancelamento', NEW.codigo, NULL, NEW.pacote, 'incluida',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'dias', 'depois', NEW.dias),
    JSON_OBJECT('campo', 'percentual', 'depois', NEW.percentual)), ']'));

CREATE TRIGGER historico_regra_del AFTER DELETE ON pacote_cancelamento FOR EACH ROW
INSERT INTO historico (momento, usuario, login, tabela, registro, contrato, pacote, acao, alteracoes)
VALUES (NOW(3), @vialuna_usuario, @vialuna_login, 'pacote_cancelamento', OLD.codigo, NULL, OLD.pacote, 'excluida',
  CONCAT('[', CONCAT_WS(',',
    JSON_OBJECT('campo', 'dias', 'antes', OLD.dias),
    JSON_OBJECT('campo', 'percentual', 'antes', OLD.percentual)), ']'));

-- Not history: the pieces of a client's name for the search by part of it (cliente_trigrama in
-- schema.sql), written with the name in the same statement.
CREATE TRIGGER busca_cliente_ins AFTER INSERT ON cliente FOR EACH ROW
INSERT IGNORE INTO cliente_trigrama (trigrama, cliente)
SELECT SUBSTRING(NEW.nome, seq, 3), NEW.codigo FROM seq_1_to_248 WHERE seq <= CHAR_LENGTH(NEW.nome) - 2;

CREATE TRIGGER busca_cliente_upd AFTER UPDATE ON cliente FOR EACH ROW
BEGIN
  IF NOT (CAST(OLD.nome AS BINARY) <=> CAST(NEW.nome AS BINARY)) OR OLD.codigo <> NEW.codigo THEN
    DELETE FROM cliente_trigrama WHERE cliente = OLD.codigo;
    INSERT IGNORE INTO cliente_trigrama (trigrama, cliente)
    SELECT SUBSTRING(NEW.nome, seq, 3), NEW.codigo FROM seq_1_to_248 WHERE seq <= CHAR_LENGTH(NEW.nome) - 2;
  END IF;
END;

CREATE TRIGGER busca_cliente_del AFTER DELETE ON cliente FOR EACH ROW
DELETE FROM cliente_trigrama WHERE cliente = OLD.codigo;

-- Not history: the pieces of a package's name and description (pacote_trigrama in schema.sql).
CREATE TRIGGER busca_pacote_ins AFTER INSERT ON pacote FOR EACH ROW
INSERT IGNORE INTO pacote_trigrama (trigrama, pacote)
SELECT SUBSTRING(NEW.pacote, seq, 3), NEW.codigo FROM seq_1_to_248 WHERE seq <= CHAR_LENGTH(NEW.pacote) - 2
UNION ALL SELECT SUBSTRING(NEW.descricao, seq, 3), NEW.codigo FROM seq_1_to_1498 WHERE seq <= CHAR_LENGTH(NEW.descricao) - 2;

CREATE TRIGGER busca_pacote_upd AFTER UPDATE ON pacote FOR EACH ROW
BEGIN
  IF NOT (CAST(OLD.pacote AS BINARY) <=> CAST(NEW.pacote AS BINARY)) OR NOT (CAST(OLD.descricao AS BINARY) <=> CAST(NEW.descricao AS BINARY))
     OR OLD.codigo <> NEW.codigo THEN
    DELETE FROM pacote_trigrama WHERE pacote = OLD.codigo;
    INSERT IGNORE INTO pacote_trigrama (trigrama, pacote)
    SELECT SUBSTRING(NEW.pacote, seq, 3), NEW.codigo FROM seq_1_to_248 WHERE seq <= CHAR_LENGTH(NEW.pacote) - 2
    UNION ALL SELECT SUBSTRING(NEW.descricao, seq, 3), NEW.codigo FROM seq_1_to_1498 WHERE seq <= CHAR_LENGTH(NEW.descricao) - 2;
  END IF;
END;

CREATE TRIGGER busca_pacote_del AFTER DELETE ON pacote FOR EACH ROW
DELETE FROM pacote_trigrama WHERE pacote = OLD.codigo;

-- Not history: the clients and packages counted (contagem in schema.sql), a row of +1 or -1 a
-- change in the same statement; only a change of whether ativo is 'S' moves a row between counts.
CREATE TRIGGER contagem_cliente_ins AFTER INSERT ON cliente FOR EACH ROW
INSERT INTO contagem (tabela, ativo, n) VALUES ('cliente', IFNULL(NEW.ativo = 'S', 0), 1);

CREATE TRIGGER contagem_cliente_upd AFTER UPDATE ON cliente FOR EACH ROW
BEGIN
  IF IFNULL(OLD.ativo = 'S', 0) <> IFNULL(NEW.ativo = 'S', 0) THEN
    INSERT INTO contagem (tabela, ativo, n) VALUES ('cliente', IFNULL(OLD.ativo = 'S', 0), -1), ('cliente', IFNULL(NEW.ativo = 'S', 0), 1);
  END IF;
END;

CREATE TRIGGER contagem_cliente_del AFTER DELETE ON cliente FOR EACH ROW
INSERT INTO contagem (tabela, ativo, n) VALUES ('cliente', IFNULL(OLD.ativo = 'S', 0), -1);

CREATE TRIGGER contagem_pacote_ins AFTER INSERT ON pacote FOR EACH ROW
INSERT INTO contagem (tabela, ativo, n) VALUES ('pacote', IFNULL(NEW.ativo = 'S', 0), 1);

CREATE TRIGGER contagem_pacote_upd AFTER UPDATE ON pacote FOR EACH ROW
BEGIN
  IF IFNULL(OLD.ativo = 'S', 0) <> IFNULL(NEW.ativo = 'S', 0) THEN
    INSERT INTO contagem (tabela, ativo, n) VALUES ('pacote', IFNULL(OLD.ativo = 'S', 0), -1), ('pacote', IFNULL(NEW.ativo = 'S', 0), 1);
  END IF;
END;

CREATE TRIGGER contagem_pacote_del AFTER DELETE ON pacote FOR EACH ROW
INSERT INTO contagem (tabela, ativo, n) VALUES ('pacote', IFNULL(OLD.ativo = 'S', 0), -1);

-- Not history: the seats of each package (lugares_pacote in schema.sql), a row of +n or -n a
-- change in the same statement. A passenger counts while its contract has a package and a
-- status other than "C"; a contract's change of status or package moves all its passengers.
CREATE TRIGGER lugares_passageiro_ins AFTER INSERT ON cliente_contrato FOR EACH ROW
INSERT INTO lugares_pacote (pacote, vendidos, andamento)
SELECT c.pacote, 1, 0 FROM contrato c WHERE c.codigo = NEW.contrato AND c.status <> 'C' AND c.pacote IS NOT NULL;

CREATE TRIGGER lugares_passageiro_upd AFTER UPDATE ON cliente_contrato FOR EACH ROW
BEGIN
  IF NOT (OLD.contrato <=> NEW.contrato) THEN
    INSERT INTO lugares_pacote (pacote, vendidos, andamento)
    SELECT c.pacote, -1, 0 FROM contrato c WHERE c.codigo = OLD.contrato AND c.status <> 'C' AND c.pacote IS NOT NULL
    UNION ALL
    SELECT c.pacote, 1, 0 FROM contrato c WHERE c.codigo = NEW.contrato AND c.status <> 'C' AND c.pacote IS NOT NULL;
  END IF;
END;

CREATE TRIGGER lugares_passageiro_del AFTER DELETE ON cliente_contrato FOR EACH ROW
INSERT INTO lugares_pacote (pacote, vendidos, andamento)
SELECT c.pacote, -1, 0 FROM contrato c WHERE c.codigo = OLD.contrato AND c.status <> 'C' AND c.pacote IS NOT NULL;

CREATE TRIGGER lugares_contrato_ins AFTER INSERT ON contrato FOR EACH ROW
BEGIN
  IF IFNULL(NEW.status <> 'C', 0) AND NEW.pacote IS NOT NULL THEN
    INSERT INTO lugares_pacote (pacote, vendidos, andamento)
    SELECT NEW.pacote, COUNT(*), 0 FROM cliente_contrato WHERE contrato = NEW.codigo HAVING COUNT(*) > 0;
  END IF;
END;

CREATE TRIGGER lugares_contrato_upd AFTER UPDATE ON contrato FOR EACH ROW
BEGIN
  IF NOT (IFNULL(OLD.status <> 'C', 0) = IFNULL(NEW.status <> 'C', 0) AND OLD.pacote <=> NEW.pacote AND OLD.codigo = NEW.codigo) THEN
    IF IFNULL(OLD.status <> 'C', 0) AND OLD.pacote IS NOT NULL THEN
      INSERT INTO lugares_pacote (pacote, vendidos, andamento)
      SELECT OLD.pacote, -COUNT(*), 0 FROM cliente_contrato WHERE contrato = OLD.codigo HAVING COUNT(*) > 0;
    END IF;
    IF IFNULL(NEW.status <> 'C', 0) AND NEW.pacote IS NOT NULL THEN
      INSERT INTO lugares_pacote (pacote, vendidos, andamento)
      SELECT NEW.pacote, COUNT(*), 0 FROM cliente_contrato WHERE contrato = NEW.codigo HAVING COUNT(*) > 0;
    END IF;
  END IF;
END;

CREATE TRIGGER lugares_contrato_del AFTER DELETE ON contrato FOR EACH ROW
BEGIN
  IF IFNULL(OLD.status <> 'C', 0) AND OLD.pacote IS NOT NULL THEN
    INSERT INTO lugares_pacote (pacote, vendidos, andamento)
    SELECT OLD.pacote, -COUNT(*), 0 FROM cliente_contrato WHERE contrato = OLD.codigo HAVING COUNT(*) > 0;
  END IF;
END;

CREATE TRIGGER lugares_reserva_ins AFTER INSERT ON reserva FOR EACH ROW
BEGIN
  IF NEW.pacote IS NOT NULL AND IFNULL(NEW.quantidade, 0) <> 0 THEN
    INSERT INTO lugares_pacote (pacote, vendidos, andamento) VALUES (NEW.pacote, 0, NEW.quantidade);
  END IF;
END;

CREATE TRIGGER lugares_reserva_upd AFTER UPDATE ON reserva FOR EACH ROW
BEGIN
  IF NOT (OLD.pacote <=> NEW.pacote AND OLD.quantidade <=> NEW.quantidade) THEN
    IF OLD.pacote IS NOT NULL AND IFNULL(OLD.quantidade, 0) <> 0 THEN
      INSERT INTO lugares_pacote (pacote, vendidos, andamento) VALUES (OLD.pacote, 0, -OLD.quantidade);
    END IF;
    IF NEW.pacote IS NOT NULL AND IFNULL(NEW.quantidade, 0) <> 0 THEN
      INSERT INTO lugares_pacote (pacote, vendidos, andamento) VALUES (NEW.pacote, 0, NEW.quantidade);
    END IF;
  END IF;
END;

CREATE TRIGGER lugares_reserva_del AFTER DELETE ON reserva FOR EACH ROW
BEGIN
  IF OLD.pacote IS NOT NULL AND IFNULL(OLD.quantidade, 0) <> 0 THEN
    INSERT INTO lugares_pacote (pacote, vendidos, andamento) VALUES (OLD.pacote, 0, -OLD.quantidade);
  END IF;
END;

-- Not history: the digest of a bus model's picture (modelo_onibus.imagem_md5), so that the lists
-- that name the picture never read or hash its bytes.
CREATE TRIGGER resumo_imagem_ins BEFORE INSERT ON modelo_onibus FOR EACH ROW
SET NEW.imagem_md5 = MD5(NEW.imagem);

CREATE TRIGGER resumo_imagem_upd BEFORE UPDATE ON modelo_onibus FOR EACH ROW
SET NEW.imagem_md5 = MD5(NEW.imagem);
