-- Vialuna database: ten tables, the open seat holds of the running servers, the check-ins at
-- the bus door, the contracts' instalments and payments, cancellations, credits and the
-- supervisors' authorisations. Safe to run again: nothing here drops or changes data.
-- Every connection of the program sets a sql_mode without ANSI_QUOTES, since the
-- statements write string literals in double quotes.

CREATE TABLE IF NOT EXISTS usuario (
  codigo     INT NOT NULL AUTO_INCREMENT,
  data       DATE NULL,
  login      VARCHAR(50) NULL,
  senha      VARCHAR(255) NULL COMMENT 'salted password hash (argon2id); a plain password only until its first sign-in',
  ativo      CHAR(1) NULL COMMENT 'S active, N inactive',
  email      VARCHAR(100) NULL,
  nome       VARCHAR(100) NULL,
  celular    VARCHAR(30) NULL,
  supervisor CHAR(1) NULL COMMENT 'S supervisor, N ordinary user',
  PRIMARY KEY (codigo),
  KEY usuario_login (login)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS cliente (
  codigo        INT NOT NULL AUTO_INCREMENT,
  data          DATE NULL COMMENT 'registration date',
  usuario       INT NULL,
  nome          VARCHAR(250) NULL,
  endereco      VARCHAR(250) NULL,
  numero        INT NULL,
  bairro        VARCHAR(250) NULL,
  cidade        VARCHAR(250) NULL,
  uf            CHAR(2) NULL,
  cep           VARCHAR(20) NULL,
  telefone      VARCHAR(20) NULL,
  celular       VARCHAR(20) NULL,
  email         VARCHAR(250) NULL,
  estadocivil   VARCHAR(50) NULL,
  profissao     VARCHAR(250) NULL,
  sexo          CHAR(1) NULL,
  nascimento    DATE NULL,
  rg            VARCHAR(30) NULL,
  cpf           VARCHAR(30) NULL COMMENT '999.999.999-99',
  ativo         CHAR(1) NULL COMMENT 'S active, N inactive',
  complemento   VARCHAR(500) NULL,
  ssp           VARCHAR(10) NULL,
  nacionalidade VARCHAR(50) NULL,
  PRIMARY KEY (codigo),
  KEY cliente_nome (nome, codigo, ativo),
  KEY cliente_cidade (cidade, nome, codigo, ativo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS modelo_onibus (
  codigo    INT NOT NULL AUTO_INCREMENT COMMENT '0 stands for no bus model',
  descricao VARCHAR(150) NULL,
  lugares   INT NULL,
  imagem    LONGBLOB NULL COMMENT 'seat-map picture, the uploaded file bytes',
  imagem_md5 CHAR(32) NULL COMMENT 'md5 of imagem, kept by the resumo_imagem_* triggers: lists name the picture without reading it',
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS clausulas (
  codigo    INT NOT NULL AUTO_INCREMENT,
  ordem     INT NULL,
  descricao VARCHAR(2000) NULL,
  data      DATE NULL,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS pacote (
  codigo         INT NOT NULL AUTO_INCREMENT,
  data           DATE NULL COMMENT 'creation date',
  usuario        INT NULL COMMENT 'user who created it',
  pacote         VARCHAR(250) NULL COMMENT 'package name',
  descricao      VARCHAR(1500) NULL,
  vagas          INT NULL,
  ativo          CHAR(1) NULL COMMENT 'S active, N inactive',
  detalhes       VARCHAR(500) NULL,
  minimo_pessoas INT NULL,
  valor          DECIMAL(15,2) NULL,
  modelo_onibus  INT NULL COMMENT '0 for none',
  juros          DECIMAL(15,3) NULL COMMENT 'interest, percent per month',
  correcao       DECIMAL(15,3) NULL COMMENT 'fine, percent',
  clausula1      VARCHAR(2000) NULL,
  clausula2      VARCHAR(2000) NULL,
  clausula3      VARCHAR(2000) NULL,
  clausula4      VARCHAR(2000) NULL,
  numero_onibus  INT NULL COMMENT 'vehicle number',
  saida          DATETIME NULL COMMENT 'departure, date and time; NULL until someone fills it',
  retorno        DATETIME NULL COMMENT 'return, date and time; never before the departure',
  placa          VARCHAR(10) NULL COMMENT 'plate of the first vehicle (modelo_onibus, numero_onibus)',
  motorista      VARCHAR(100) NULL COMMENT 'driver of the first vehicle',
  versao         BIGINT NOT NULL DEFAULT 0 COMMENT 'raised by every write that checks the seats, vehicles or boarding points, so that two of them conflict on any node of a cluster',
  PRIMARY KEY (codigo),
  KEY pacote_ativo (ativo),
  KEY pacote_nome (pacote, codigo, ativo),
  KEY pacote_saida (ativo, saida)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS forma_pacote (
  codigo    INT NOT NULL AUTO_INCREMENT,
  pacote    INT NOT NULL,
  opcao     INT NULL COMMENT 'option number shown to the user',
  descricao VARCHAR(250) NULL COMMENT 'payment condition',
  valor     DECIMAL(15,2) NULL COMMENT 'price per passenger',
  especial  CHAR(1) NULL COMMENT 'S special, N ordinary',
  PRIMARY KEY (codigo),
  KEY forma_pacote_pacote (pacote)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Append-only ledger of seats held (+) and released (-); the held count is the sum, read from
-- reserva_pacote alone.
CREATE TABLE IF NOT EXISTS reserva (
  id         INT NOT NULL AUTO_INCREMENT,
  data       DATE NULL,
  pacote     INT NULL,
  usuario    INT NULL,
  quantidade INT NULL,
  PRIMARY KEY (id),
  KEY reserva_pacote (pacote, quantidade)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- contrato_pacote holds the status, so a package's sold seats are counted from the index alone;
-- codigo before it keeps a package's contracts in their numbers' order. contrato_data gives the
-- sales of a period, standing and cancelled, without reading the rows; contrato_status the
-- cancelled contracts' numbers.
CREATE TABLE IF NOT EXISTS contrato (
  codigo           INT NOT NULL AUTO_INCREMENT COMMENT 'contract number',
  pacote           INT NULL,
  cliente          INT NULL,
  data             DATE NULL COMMENT 'contract date, never changed',
  valor            DECIMAL(15,2) NULL,
  status           CHAR(1) NULL COMMENT 'A open, F finished, C cancelled',
  data_finalizado  DATE NULL COMMENT 'NULL while open or cancelled',
  forma            INT NULL COMMENT 'forma_pacote.codigo',
  usuario          INT NULL COMMENT 'user who created it',
  tamanho_camiseta VARCHAR(20) NULL,
  pago             CHAR(1) NULL,
  documentacao_ok  CHAR(1) NULL,
  observacao       VARCHAR(1000) NULL,
  versao           BIGINT NOT NULL DEFAULT 0 COMMENT 'raised by every write that checks the contract (its seats, its money), so that two of them conflict on any node of a cluster',
  fora_estabelecimento CHAR(1) NULL COMMENT 'S: sold away from the agency premises (the client may withdraw within 7 days without penalty)',
  PRIMARY KEY (codigo),
  KEY contrato_pacote (pacote, codigo, status),
  KEY contrato_cliente (cliente),
  KEY contrato_data (data, status, valor),
  KEY contrato_status (status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS cliente_contrato (
  codigo     INT NOT NULL AUTO_INCREMENT,
  contrato   INT NULL,
  nome       VARCHAR(150) NULL,
  rg         VARCHAR(30) NULL,
  cpf        VARCHAR(30) NULL,
  nascimento DATE NULL COMMENT 'NULL or 1899-12-30 for none',
  camiseta   VARCHAR(20) NULL,
  local_embarque INT NULL COMMENT 'local_embarque.codigo where the passenger boards; NULL: the first of the package',
  tipo_documento VARCHAR(30) NULL DEFAULT 'RG' COMMENT 'RG, CNH, Passaporte, Certidão de nascimento or RNE/CRNM (NULL: RG); rg holds its number',
  orgao_emissor  VARCHAR(20) NULL COMMENT 'issuing body of the document, such as SSP/SP',
  autorizacao_viagem CHAR(1) NULL DEFAULT 'N' COMMENT 'S: the travel authorisation of a child under 16 was shown',
  responsavel    VARCHAR(150) NULL COMMENT 'who travels as the child guardian',
  PRIMARY KEY (codigo),
  KEY cliente_contrato_contrato (contrato),
  KEY cliente_contrato_local (local_embarque)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per seat taken; the unique key refuses a seat sold twice.
CREATE TABLE IF NOT EXISTS modeloonibus_contrato (
  id            INT NOT NULL AUTO_INCREMENT,
  contrato      INT NULL,
  poltrona      INT NULL COMMENT '1 to 56',
  modelo_onibus INT NULL,
  pacote        INT NULL,
  numero_onibus INT NULL,
  data          DATE NULL,
  usuario       INT NULL,
  hora          TIME NULL,
  passageiro    INT NULL COMMENT 'cliente_contrato.codigo of who sits here (NULL: the whole contract)',
  PRIMARY KEY (id),
  UNIQUE KEY modeloonibus_contrato_poltrona (pacote, modelo_onibus, numero_onibus, poltrona),
  UNIQUE KEY modeloonibus_contrato_passageiro (passageiro),
  KEY modeloonibus_contrato_contrato (contrato)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- vialuna --setup also keeps modeloonibus_contrato_conflito (db/schema_upgrade.cpp): the seat
-- rows it moved out of modeloonibus_contrato because another contract held the seat first. The
-- program never reads it, so it is not one of the tables above.

-- The seat holds not yet turned into a contract nor released: one row per +N row of reserva
-- that waits for its -N. processo names the server process that holds it (processo_servidor),
-- so the holds of a process that died can be released by another one.
CREATE TABLE IF NOT EXISTS reserva_aberta (
  id         INT NOT NULL AUTO_INCREMENT,
  pacote     INT NOT NULL,
  usuario    INT NULL,
  quantidade INT NOT NULL,
  processo   VARCHAR(40) NOT NULL,
  sessao     BIGINT NULL COMMENT 'the session number of the log',
  criado_em  DATETIME NULL,
  PRIMARY KEY (id),
  KEY reserva_aberta_processo (processo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The running server processes: each renews sinal_em (the database's UTC) every few seconds while
-- it runs. The open holds of a process silent for longer than its lease go back to their
-- packages (session/seat_holds.h).
CREATE TABLE IF NOT EXISTS processo_servidor (
  id          VARCHAR(40) NOT NULL,
  maquina     VARCHAR(255) NULL,
  pid         INT NULL,
  iniciado_em DATETIME(3) NULL,
  sinal_em    DATETIME(3) NOT NULL,
  liberacoes  INT NOT NULL DEFAULT 0 COMMENT 'holds of this process released by another one: that write also writes this row, so that it conflicts with a renewal on any node of a cluster',
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Check-in at the bus door: one row per passenger (cliente_contrato.codigo) who boarded. The
-- primary key makes a second mark of the same passenger change nothing; undoing deletes the row.
CREATE TABLE IF NOT EXISTS embarque (
  passageiro INT NOT NULL COMMENT 'cliente_contrato.codigo',
  pacote     INT NOT NULL,
  momento    DATETIME NOT NULL COMMENT 'database time of the check-in',
  usuario    INT NULL COMMENT 'user who checked the passenger in',
  PRIMARY KEY (passageiro),
  KEY embarque_pacote (pacote)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A contract's schedule: the down payment (numero 0) and the instalments 1 to n. recebido is
-- the principal settled (paid, or forgiven by a discount), net of reversals; aberta is 1 while
-- valor > recebido and the instalment is not cancelled, kept by the statement that changes
-- recebido, so the open instalments of a month are read from the index parcela_aberta alone.
-- situacao 'C': closed, what it had open cancelled with its contract (session/financeiro.h).
CREATE TABLE IF NOT EXISTS parcela (
  codigo     INT NOT NULL AUTO_INCREMENT,
  contrato   INT NOT NULL,
  numero     INT NOT NULL COMMENT '0 the down payment, then 1 to n',
  vencimento DATE NOT NULL,
  valor      DECIMAL(15,2) NOT NULL,
  recebido   DECIMAL(15,2) NOT NULL DEFAULT 0,
  aberta     TINYINT NOT NULL DEFAULT 1,
  situacao   CHAR(1) NULL COMMENT 'C cancelled with its contract; NULL open or paid',
  PRIMARY KEY (codigo),
  UNIQUE KEY parcela_numero (contrato, numero),
  KEY parcela_aberta (aberta, vencimento, contrato, numero, valor, recebido)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Money received: one row per instalment a receipt paid (rows of one receipt share recibo).
-- Never deleted nor changed: a reversal is a row of its own with the amounts negated, estorno
-- naming the row it reverses (once: unique), its reason, user and moment. valor is principal
-- paid; desconto principal forgiven with it (both settle the instalment); multa and juros were
-- charged; the waived ones were proposed and let go. forma 'Crédito' is paid from the client's
-- credit (credito), no money of the day.
CREATE TABLE IF NOT EXISTS pagamento (
  codigo           INT NOT NULL AUTO_INCREMENT,
  recibo           INT NOT NULL COMMENT 'codigo of the first row of its receipt',
  contrato         INT NOT NULL,
  parcela          INT NULL COMMENT 'parcela.codigo; NULL: none',
  data             DATE NOT NULL,
  valor            DECIMAL(15,2) NOT NULL,
  multa            DECIMAL(15,2) NOT NULL DEFAULT 0,
  juros            DECIMAL(15,2) NOT NULL DEFAULT 0,
  multa_dispensada DECIMAL(15,2) NOT NULL DEFAULT 0,
  juros_dispensado DECIMAL(15,2) NOT NULL DEFAULT 0,
  desconto         DECIMAL(15,2) NOT NULL DEFAULT 0,
  forma            VARCHAR(30) NOT NULL COMMENT 'PIX, Dinheiro, Cartão de crédito, ...',
  usuario          INT NULL,
  momento          DATETIME NOT NULL,
  observacao       VARCHAR(500) NULL,
  estorno          INT NULL COMMENT 'pagamento.codigo this row reverses',
  motivo           VARCHAR(500) NULL COMMENT 'reason of a reversal',
  PRIMARY KEY (codigo),
  UNIQUE KEY pagamento_estorno (estorno),
  KEY pagamento_contrato (contrato, recibo),
  KEY pagamento_recibo (recibo),
  KEY pagamento_data (data)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Every three-character piece of each client's name, kept by the busca_cliente_* triggers of
-- history.sql: a search by part of a name reads the clients that hold the typed text's pieces
-- instead of every name. Compared by the name's collation, so that case and accents count as
-- little as in the name's LIKE, which still decides.
CREATE TABLE IF NOT EXISTS cliente_trigrama (
  trigrama CHAR(3) NOT NULL,
  cliente  INT NOT NULL,
  PRIMARY KEY (trigrama, cliente),
  KEY cliente_trigrama_cliente (cliente)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The same for the packages: every three-character piece of each package's name and of its
-- description (busca_pacote_* triggers), for the search by part of either.
CREATE TABLE IF NOT EXISTS pacote_trigrama (
  trigrama CHAR(3) NOT NULL,
  pacote   INT NOT NULL,
  PRIMARY KEY (trigrama, pacote),
  KEY pacote_trigrama_pacote (pacote)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- How many clients and packages there are, active or not, so that a search without a text
-- (the "de N" of its grid) reads a few rows instead of counting the whole table. Kept by the
-- contagem_* triggers of history.sql as rows of +1 and -1 in the writing transaction itself, so
-- a count sees what the rest of its snapshot sees and no two writers share a row; a server folds
-- the oldest rows into one a group from time to time (db/counts.h). ativo is 1 when the row's
-- ativo = 'S', compared as the search compares it.
CREATE TABLE IF NOT EXISTS contagem (
  id     BIGINT NOT NULL AUTO_INCREMENT,
  tabela VARCHAR(16) NOT NULL,
  ativo  TINYINT NOT NULL,
  n      INT NOT NULL,
  PRIMARY KEY (id),
  KEY contagem_tabela (tabela, ativo, n)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The seats of each package, kept like contagem: sold (vendidos: the passengers of its contracts
-- whose status is not "C") and held (andamento: the sum of its reserva rows), as rows of +n and
-- -n written by the lugares_* triggers of history.sql in the writing transaction itself, folded
-- from time to time into one row a package (db/counts.h). A package's counts are the sums of
-- its rows: a page of packages reads a few index entries a package, not its contracts.
CREATE TABLE IF NOT EXISTS lugares_pacote (
  id        BIGINT NOT NULL AUTO_INCREMENT,
  pacote    INT NOT NULL,
  vendidos  INT NOT NULL,
  andamento INT NOT NULL,
  PRIMARY KEY (id),
  KEY lugares_pacote_pacote (pacote, vendidos, andamento)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Rules that check a whole table rather than one row (a login no other user has, the last
-- active supervisor): one row each, named after its table. A write under such a rule first
-- raises its row's versao, so that two of them queue on one server and conflict on any two
-- nodes of a Galera cluster. The row 'vialuna --setup' says which set-up is at work (dono) and
-- when it last said so (sinal_em, database time): one at a time (db/setup_claim.h).
CREATE TABLE IF NOT EXISTS trava (
  nome     VARCHAR(40) NOT NULL,
  versao   BIGINT NOT NULL DEFAULT 0,
  dono     VARCHAR(300) NULL COMMENT 'the vialuna --setup at work: machine, pid and a random mark',
  sinal_em DATETIME(3) NULL COMMENT 'its last sign of life',
  PRIMARY KEY (nome)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The vehicles of a package after its first, which is the package's own modelo_onibus and
-- numero_onibus (with its placa and motorista): a seat is on the vehicle of its modelo_onibus and
-- numero_onibus, so no two vehicles of a package share both.
CREATE TABLE IF NOT EXISTS pacote_onibus (
  codigo        INT NOT NULL AUTO_INCREMENT,
  pacote        INT NOT NULL,
  modelo_onibus INT NOT NULL,
  numero_onibus INT NOT NULL,
  placa         VARCHAR(10) NULL,
  motorista     VARCHAR(100) NULL,
  PRIMARY KEY (codigo),
  UNIQUE KEY pacote_onibus_veiculo (pacote, modelo_onibus, numero_onibus)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Where a package picks its passengers up, in the order of the trip (ordem); a passenger boards
-- at the one cliente_contrato.local_embarque names, else at the first.
CREATE TABLE IF NOT EXISTS local_embarque (
  codigo   INT NOT NULL AUTO_INCREMENT,
  pacote   INT NOT NULL,
  ordem    INT NOT NULL,
  local    VARCHAR(150) NULL,
  endereco VARCHAR(250) NULL,
  hora     TIME NULL,
  PRIMARY KEY (codigo),
  KEY local_embarque_pacote (pacote, ordem)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The agency's own data, one row (codigo 1): what the contract and the other papers print, the
-- PIX key its codes carry, its WhatsApp number and the sender of its e-mails. vialuna --setup
-- writes the row from the VIALUNA_AGENCIA_* settings the first time (session/agencia.h).
CREATE TABLE IF NOT EXISTS agencia (
  codigo                     INT NOT NULL,
  razao_social               VARCHAR(150) NULL,
  nome_assinatura            VARCHAR(150) NULL,
  nome_curto                 VARCHAR(60) NULL,
  cnpj                       VARCHAR(18) NULL,
  endereco                   VARCHAR(255) NULL,
  cidade                     VARCHAR(60) NULL,
  uf                         CHAR(2) NULL,
  representante              VARCHAR(150) NULL,
  representante_qualificacao VARCHAR(255) NULL,
  representante_rg           VARCHAR(40) NULL,
  representante_cpf          VARCHAR(14) NULL,
  representante_endereco     VARCHAR(255) NULL,
  testemunha1_nome           VARCHAR(150) NULL,
  testemunha1_rg             VARCHAR(60) NULL,
  testemunha2_nome           VARCHAR(150) NULL,
  testemunha2_rg             VARCHAR(60) NULL,
  logo                       MEDIUMBLOB NULL COMMENT 'the uploaded picture; NULL: the installation file',
  pix_tipo                   VARCHAR(10) NULL,
  pix_chave                  VARCHAR(77) NULL,
  pix_nome                   VARCHAR(25) NULL,
  pix_cidade                 VARCHAR(15) NULL,
  whatsapp                   VARCHAR(20) NULL,
  email_remetente            VARCHAR(120) NULL,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Reminders sent about an instalment: when, how (WhatsApp, E-mail), by whom and to where
-- (session/cobranca.h). A second one the same day is asked about first.
CREATE TABLE IF NOT EXISTS lembrete (
  id       INT NOT NULL AUTO_INCREMENT,
  parcela  INT NOT NULL COMMENT 'parcela.codigo',
  contrato INT NOT NULL,
  canal    VARCHAR(10) NOT NULL,
  destino  VARCHAR(250) NULL COMMENT 'the mobile number or e-mail address',
  momento  DATETIME NOT NULL,
  usuario  INT NULL,
  PRIMARY KEY (id),
  KEY lembrete_parcela (parcela, momento)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A package's cancellation rule: from `dias` days before the departure on, the penalty is
-- `percentual` of the contract's value (the tier of the most days the cancellation reaches; below
-- the last one, the last one's). A package without rows has the usual tiers (session/cancelamento.h).
CREATE TABLE IF NOT EXISTS pacote_cancelamento (
  codigo     INT NOT NULL AUTO_INCREMENT,
  pacote     INT NOT NULL,
  dias       INT NOT NULL,
  percentual DECIMAL(5,2) NOT NULL,
  PRIMARY KEY (codigo),
  UNIQUE KEY pacote_cancelamento_dias (pacote, dias)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- How a contract's cancellation settled its money, one row a contract cancelled since this table
-- came: the penalty retained out of the principal received, and the rest refunded (money going
-- out on data_reembolso, in forma, by usuario: the cash of that day shows it) or kept as the
-- client's credit. The open instalments it cancelled are parcela rows with situacao 'C'.
CREATE TABLE IF NOT EXISTS cancelamento (
  contrato       INT NOT NULL,
  data           DATE NOT NULL,
  momento        DATETIME NOT NULL,
  usuario        INT NULL,
  dias           INT NULL COMMENT 'days from the cancellation to the departure; NULL without one',
  regra          VARCHAR(500) NOT NULL COMMENT 'the rule the proposal applied, as shown',
  percentual     DECIMAL(5,2) NOT NULL DEFAULT 0,
  multa_regra    DECIMAL(15,2) NOT NULL DEFAULT 0 COMMENT 'the penalty of the rule on the contract value',
  valor          DECIMAL(15,2) NOT NULL DEFAULT 0 COMMENT 'the contract value',
  recebido       DECIMAL(15,2) NOT NULL DEFAULT 0 COMMENT 'principal received, net of reversals',
  encargos       DECIMAL(15,2) NOT NULL DEFAULT 0 COMMENT 'fine and interest paid for lateness, not refunded',
  em_aberto      DECIMAL(15,2) NOT NULL DEFAULT 0 COMMENT 'what the cancelled instalments had open',
  multa          DECIMAL(15,2) NOT NULL DEFAULT 0 COMMENT 'penalty retained',
  reembolso      DECIMAL(15,2) NOT NULL DEFAULT 0,
  credito        DECIMAL(15,2) NOT NULL DEFAULT 0,
  forma          VARCHAR(30) NULL COMMENT 'how the refund was paid',
  data_reembolso DATE NULL,
  motivo         VARCHAR(500) NULL,
  autorizado_por INT NULL COMMENT 'the supervisor who authorised a penalty other than the rule',
  PRIMARY KEY (contrato),
  KEY cancelamento_reembolso (data_reembolso)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A client's credit for another trip: the balance, written by every movement (so two uses at
-- once queue, and conflict on any node of a cluster), and the movements: + kept at a
-- cancellation, - used as a payment (recibo), + again when that payment is reversed.
CREATE TABLE IF NOT EXISTS credito (
  cliente INT NOT NULL,
  saldo   DECIMAL(15,2) NOT NULL DEFAULT 0,
  versao  BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (cliente)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS credito_movimento (
  codigo   INT NOT NULL AUTO_INCREMENT,
  cliente  INT NOT NULL,
  contrato INT NOT NULL,
  recibo   INT NULL,
  valor    DECIMAL(15,2) NOT NULL,
  momento  DATETIME NOT NULL,
  usuario  INT NULL,
  PRIMARY KEY (codigo),
  KEY credito_movimento_cliente (cliente, codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Who authorised what: the guarded actions on a contract's money (waivers, discounts, receipts
-- dated other than today, a new schedule over payments or late instalments, reversals, a
-- cancellation's penalty other than the rule), the user who did them and the supervisor who
-- gave his word (himself when signed in). Written in the action's own transaction.
CREATE TABLE IF NOT EXISTS autorizacao (
  codigo     INT NOT NULL AUTO_INCREMENT,
  momento    DATETIME NOT NULL,
  contrato   INT NULL,
  usuario    INT NULL,
  supervisor INT NOT NULL,
  acao       VARCHAR(40) NOT NULL,
  detalhe    VARCHAR(500) NULL,
  PRIMARY KEY (codigo),
  KEY autorizacao_contrato (contrato, codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Marks of the writes whose outcome must be known for sure (a receipt): a row written in the
-- write's own transaction, so that after a connection lost during its COMMIT the program looks
-- the mark up to learn whether it committed, and a request made again with the same mark is
-- known as done (db::transactOnce). A week old, the servers' lease renewals delete them.
CREATE TABLE IF NOT EXISTS marca_gravacao (
  marca     CHAR(32) NOT NULL,
  feita_em  DATETIME(3) NOT NULL,
  resultado BIGINT NULL COMMENT 'what the write made: the receipt number',
  PRIMARY KEY (marca),
  KEY marca_gravacao_feita_em (feita_em)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The passenger list of a bus as issued ("Emitir" on "Relação de passageiros"): when, by whom,
-- the vehicle as it was named, and how many passengers it held; the latest issue of a bus (its
-- modelo_onibus and numero_onibus) of a package is the one the changes since are counted against.
-- alteracoes_anteriores keeps the count the issue started again (NULL: the first issue).
CREATE TABLE IF NOT EXISTS relacao_emitida (
  codigo        INT NOT NULL AUTO_INCREMENT,
  pacote        INT NOT NULL,
  modelo_onibus INT NOT NULL,
  numero_onibus INT NOT NULL,
  placa         VARCHAR(10) NULL,
  motorista     VARCHAR(100) NULL,
  momento       DATETIME NOT NULL COMMENT 'database time of the issue',
  usuario       INT NULL,
  passageiros   INT NOT NULL,
  alteracoes_anteriores INT NULL COMMENT 'passengers added or replaced since the issue before',
  PRIMARY KEY (codigo),
  KEY relacao_emitida_onibus (pacote, modelo_onibus, numero_onibus, codigo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The passengers of an issued list, in its order, as it printed them.
CREATE TABLE IF NOT EXISTS relacao_emitida_passageiro (
  relacao    INT NOT NULL COMMENT 'relacao_emitida.codigo',
  numero     INT NOT NULL COMMENT 'the line of the list',
  passageiro INT NOT NULL COMMENT 'cliente_contrato.codigo',
  nome       VARCHAR(150) NULL,
  documento  VARCHAR(30) NULL,
  poltrona   INT NULL,
  PRIMARY KEY (relacao, numero)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
