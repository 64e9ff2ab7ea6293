-- An agency's database as the earlier system left it: the ten tables with their original column
-- types, latin1, some tables on MyISAM, no keys beyond codigo, plain passwords, a seat sold twice
-- (two seats, in fact), "no date" stored as 1899-12-30, a bus model 0 and a column of the
-- agency's own. Loaded statement by statement ("; " at the end of a line ends one).

CREATE TABLE usuario (
  codigo     INT NOT NULL AUTO_INCREMENT,
  data       DATE,
  login      VARCHAR(50),
  senha      VARCHAR(30),
  ativo      CHAR(1),
  email      VARCHAR(100),
  nome       VARCHAR(100),
  celular    VARCHAR(30),
  supervisor CHAR(1),
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE cliente (
  codigo        INT NOT NULL AUTO_INCREMENT,
  data          DATE,
  usuario       INT,
  nome          VARCHAR(250),
  endereco      VARCHAR(250),
  numero        INT,
  bairro        VARCHAR(250),
  cidade        VARCHAR(250),
  uf            CHAR(2),
  cep           CHAR(20),
  telefone      CHAR(20),
  celular       VARCHAR(20),
  email         VARCHAR(250),
  estadocivil   VARCHAR(50),
  profissao     VARCHAR(250),
  sexo          CHAR(1),
  nascimento    DATE,
  rg            VARCHAR(30),
  cpf           VARCHAR(30),
  ativo         CHAR(1),
  complemento   VARCHAR(500),
  ssp           VARCHAR(10),
  nacionalidade VARCHAR(50),
  PRIMARY KEY (codigo)
) ENGINE=MyISAM DEFAULT CHARSET=latin1;

CREATE TABLE modelo_onibus (
  codigo    INT NOT NULL AUTO_INCREMENT,
  descricao VARCHAR(150),
  lugares   INT,
  imagem    BLOB,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE clausulas (
  codigo    INT NOT NULL AUTO_INCREMENT,
  ordem     INT,
  descricao VARCHAR(2000),
  data      DATE,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE pacote (
  codigo         INT NOT NULL AUTO_INCREMENT,
  data           DATE,
  usuario        INT,
  pacote         VARCHAR(250),
  descricao      VARCHAR(1500),
  vagas          INT,
  ativo          CHAR(1),
  detalhes       VARCHAR(500),
  minimo_pessoas INT,
  valor          DECIMAL(15,2),
  modelo_onibus  INT,
  juros          DECIMAL(15,3),
  correcao       DECIMAL(15,3),
  clausula1      VARCHAR(2000),
  clausula2      VARCHAR(2000),
  clausula3      VARCHAR(2000),
  clausula4      VARCHAR(2000),
  numero_onibus  INT,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE forma_pacote (
  codigo    INT NOT NULL AUTO_INCREMENT,
  pacote    INT NOT NULL,
  opcao     INT,
  descricao VARCHAR(250),
  valor     DECIMAL(15,2),
  especial  CHAR(1),
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE reserva (
  data       DATE,
  pacote     INT,
  usuario    INT,
  quantidade INT
) ENGINE=MyISAM DEFAULT CHARSET=latin1;

CREATE TABLE contrato (
  codigo           INT NOT NULL AUTO_INCREMENT,
  pacote           INT,
  cliente          INT,
  data             DATE,
  valor            DECIMAL(15,2),
  status           CHAR(1),
  data_finalizado  DATE,
  forma            INT,
  usuario          INT,
  tamanho_camiseta CHAR(20),
  pago             CHAR(1),
  documentacao_ok  CHAR(1),
  observacao       VARCHAR(1000),
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE cliente_contrato (
  codigo     INT NOT NULL AUTO_INCREMENT,
  contrato   INT,
  nome       VARCHAR(150),
  rg         VARCHAR(30),
  cpf        VARCHAR(30),
  nascimento DATE,
  camiseta   VARCHAR(20),
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

-- "obs" is the agency's own column, filled by hand; NOT NULL without a default.
CREATE TABLE modeloonibus_contrato (
  contrato      INT,
  poltrona      INT,
  modelo_onibus INT,
  pacote        INT,
  numero_onibus INT,
  data          DATE,
  usuario       INT,
  hora          TIME,
  obs           VARCHAR(40) NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

INSERT INTO usuario (codigo, data, login, senha, ativo, email, nome, celular, supervisor) VALUES
  (1, '2019-03-01', 'ADMIN', 'admin', 'S', 'admin@agencia.com.br', 'ADMINISTRADOR', NULL, 'S'),
  (2, NULL, 'MARIA', 'Maçã#2019', 'S', 'maria@agencia.com.br', 'MARIA DA CONCEIÇÃO', '(11) 98765-4321', 'N'),
  (3, '1899-12-30', 'JOSE', 'antiga', 'N', NULL, 'JOSÉ ANTÔNIO', NULL, 'N');

INSERT INTO cliente (codigo, data, usuario, nome, endereco, numero, bairro, cidade, uf, cep, telefone, celular,
                     email, estadocivil, profissao, sexo, nascimento, rg, cpf, ativo, complemento, ssp,
                     nacionalidade) VALUES
  (1, '2020-01-15', NULL, 'JOÃO DA SILVA', 'Rua das Acácias', 120, 'Jardim São Luís', 'São Paulo', 'SP',
   '05845-000', '(11) 5555-1234', '(11) 91234-5678', 'joao@exemplo.com', 'Casado', 'Mecânico', 'M',
   '1970-06-01', '12.345.678-9', '111.444.777-35', 'S', 'Casa 2', 'SSP', 'Brasileira'),
  (2, '2020-02-20', NULL, 'ANA LÚCIA PEÇANHA', 'Av. Brasília', 7, 'Centro', 'Ribeirão Preto', 'SP',
   '14010-000', NULL, NULL, NULL, 'Solteira', 'Professora', 'F', '1899-12-30', '98.765.432-1',
   '529.982.247-25', 'S', NULL, 'SSP', 'Brasileira'),
  (3, NULL, NULL, 'CÉLIA GONÇALVES', NULL, NULL, NULL, 'Curitiba', 'PR', NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, 'N', NULL, NULL, NULL);

INSERT INTO modelo_onibus (codigo, descricao, lugares, imagem) VALUES
  (1, 'LEITO 44 LUGARES', 44, 0x89504E470D0A1A0A0000FF00C3A9),
  (2, 'EXECUTIVO ÔNIBUS 46', 46, NULL);
-- The row "no bus model", kept by the agency under code 0.
UPDATE modelo_onibus SET codigo = 0 WHERE codigo = 2;

INSERT INTO clausulas (codigo, ordem, descricao, data) VALUES
  (1, 1, 'O passageiro deverá apresentar documento de identificação no embarque.', '2018-07-01'),
  (2, 2, 'Não há reembolso após o início da viagem; crianças até 5 anos não pagam.', '1899-12-30');

INSERT INTO pacote (codigo, data, usuario, pacote, descricao, vagas, ativo, detalhes, minimo_pessoas, valor,
                    modelo_onibus, juros, correcao, clausula1, clausula2, clausula3, clausula4,
                    numero_onibus) VALUES
  (1, '2023-04-01', 1, 'APARECIDA - FERIADO DE OUTUBRO', 'Transporte, café da manhã e seguro-viagem', 44, 'S',
   'Saída às 5h da Praça da Sé', 20, 350.00, 1, 2.000, 10.500, 'Cláusula extra um', NULL, '', 'Fim', 1),
  (2, '2023-05-01', 1, 'GRAMADO - NATAL LUZ', 'Hotel 3 noites', 46, 'N', NULL, 30, NULL, 0, 0.000, 0.000,
   NULL, NULL, NULL, NULL, 2);

INSERT INTO forma_pacote (codigo, pacote, opcao, descricao, valor, especial) VALUES
  (1, 1, 1, 'À vista', 350.00, 'N'),
  (2, 1, 2, '3x sem juros (cartão)', 360.00, 'S'),
  (3, 2, 1, 'Entrada + 5 parcelas', 1890.90, 'N');

INSERT INTO reserva (data, pacote, usuario, quantidade) VALUES
  ('2023-05-10', 1, 2, 3), ('2023-05-10', 1, 2, -3), ('2023-05-11', 1, 1, 2), ('2023-05-11', 1, 1, 2);

INSERT INTO contrato (codigo, pacote, cliente, data, valor, status, data_finalizado, forma, usuario,
                      tamanho_camiseta, pago, documentacao_ok, observacao) VALUES
  (1, 1, 1, '2023-05-10', 700.00, 'F', '2023-05-12', 1, 2, 'M', 'S', 'S', 'Prefere janela; cadeirante'),
  (2, 1, 2, '2023-05-10', 360.00, 'A', NULL, 2, 2, 'GG', 'N', 'N', NULL),
  (3, 1, 3, '2023-05-11', 350.00, 'A', NULL, 1, 1, NULL, 'N', 'S', 'Ônibus 2');

INSERT INTO cliente_contrato (codigo, contrato, nome, rg, cpf, nascimento, camiseta) VALUES
  (1, 1, 'JOÃO DA SILVA', '12.345.678-9', '111.444.777-35', '1970-06-01', 'M'),
  (2, 1, 'MÁRCIA DA SILVA', NULL, NULL, '1899-12-30', 'P'),
  (3, 2, 'ANA LÚCIA PEÇANHA', '98.765.432-1', '529.982.247-25', NULL, 'GG'),
  (4, 3, 'CÉLIA GONÇALVES', NULL, NULL, '1899-12-30', NULL);

-- Seat 12 of vehicle 1 went to contract 1 at 09:15 and to contract 2 at 08:40 the same day:
-- contract 2 was first. Seat 13 went to contract 1 on 11 May and to contract 3 on an unknown
-- date (1899-12-30). The same seat 12 on vehicle 2 is another seat.
INSERT INTO modeloonibus_contrato (contrato, poltrona, modelo_onibus, pacote, numero_onibus, data, usuario,
                                   hora, obs) VALUES
  (1, 12, 1, 1, 1, '2023-05-10', 2, '09:15:00', 'janela'),
  (2, 12, 1, 1, 1, '2023-05-10', 2, '08:40:00', ''),
  (1, 13, 1, 1, 1, '2023-05-11', 2, '10:00:00', 'corredor'),
  (3, 13, 1, 1, 1, '1899-12-30', 1, NULL, 'marcada à mão'),
  (3, 14, 1, 1, 1, '2023-05-11', 1, '11:30:00', ''),
  (3, 12, 1, 1, 2, '2023-05-11', 1, '11:31:00', '');
