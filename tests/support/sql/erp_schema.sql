-- The ERP tables the reminder program reads and writes, with the columns it relies on and a few that
-- an ERP plausibly has beside them. No character set is named: the tables take the database's
-- (latin1 like an old ERP, or utf8mb4). Load it into an empty database:
--   mariadb --database=erp < erp_schema.sql

CREATE TABLE cliente (
  codigo INT NOT NULL,
  razao VARCHAR(50) NOT NULL DEFAULT '',
  fantasia VARCHAR(50) NULL,
  email VARCHAR(150) NULL,
  telefone VARCHAR(20) NULL,
  ativo CHAR(1) NOT NULL DEFAULT 'S',
  opcao VARCHAR(20) NOT NULL DEFAULT 'CLIENTE',
  usuario INT NULL,
  PRIMARY KEY (codigo),
  KEY cliente_razao (razao)
) ENGINE=InnoDB;

CREATE TABLE produto (
  codigo INT NOT NULL,
  nome VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (codigo)
) ENGINE=InnoDB;

CREATE TABLE ordem_servico (
  codigo INT NOT NULL AUTO_INCREMENT,
  cliente INT NOT NULL,
  produto INT NULL,
  status CHAR(1) NOT NULL DEFAULT 'A',
  comunicadorevisao CHAR(1) NOT NULL DEFAULT 'N',
  data_abertura DATE NULL,
  data_encerrado DATE NULL,
  PRIMARY KEY (codigo),
  KEY ordem_servico_cliente (cliente)
) ENGINE=InnoDB;

CREATE TABLE parametros (
  codigo INT NOT NULL AUTO_INCREMENT,
  razao VARCHAR(50) NOT NULL DEFAULT '',
  fantasia VARCHAR(50) NULL,
  boleto INT NULL,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB;

CREATE TABLE usuario (
  codigo INT NOT NULL,
  login VARCHAR(30) NOT NULL,
  PRIMARY KEY (codigo)
) ENGINE=InnoDB;

CREATE TABLE agenda (
  codigo INT NOT NULL AUTO_INCREMENT,
  data DATE NULL,
  cliente INT NULL,
  data_agenda DATE NULL,
  hora_agenda TIME NULL,
  usuario INT NULL,
  ativo CHAR(1) NULL,
  observacao TEXT NULL,
  historico INT NULL,
  empresa INT NULL,
  PRIMARY KEY (codigo),
  KEY agenda_cliente (cliente)
) ENGINE=InnoDB;
