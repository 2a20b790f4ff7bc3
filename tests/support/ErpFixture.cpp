#include "ErpFixture.h"

#include <QFile>

#include <stdexcept>

#ifndef REMETRON_ERP_SCHEMA
#define REMETRON_ERP_SCHEMA ""
#endif

namespace {
QString readSchema()
{
    QFile file(ErpFixture::schemaPath());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("ErpFixture: cannot read " + ErpFixture::schemaPath().toStdString());
    return QString::fromUtf8(file.readAll());
}

QString number(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("NULL");
}
} // namespace

ErpFixture::ErpFixture(Charset charset, MariaDbServer& server)
    : m_database(characterSetName(charset), server)
{
    sql().execute(readSchema());
}

QString ErpFixture::schemaPath()
{
    return QString::fromUtf8(REMETRON_ERP_SCHEMA);
}

QString ErpFixture::characterSetName(Charset charset)
{
    return charset == Charset::Latin1 ? QStringLiteral("latin1") : QStringLiteral("utf8mb4");
}

void ErpFixture::addCustomer(const Customer& customer)
{
    SqlSession& s = sql();
    s.execute(QStringLiteral("INSERT INTO cliente (codigo, razao, email, ativo, opcao, usuario) "
                             "VALUES (%1, %2, %3, %4, %5, %6)")
            .arg(QString::number(customer.codigo), s.quote(customer.razao), s.quote(customer.email),
                s.quote(customer.ativo), s.quote(customer.opcao), number(customer.usuario)));
}

void ErpFixture::addProduct(int codigo, const QString& nome)
{
    sql().execute(QStringLiteral("INSERT INTO produto (codigo, nome) VALUES (%1, %2)")
            .arg(codigo)
            .arg(sql().quote(nome)));
}

int ErpFixture::addOrder(const Order& order)
{
    SqlSession& s = sql();
    QString closed = QStringLiteral("NULL");
    if (order.closedDaysAgo)
        closed = QStringLiteral("CURRENT_DATE - INTERVAL %1 DAY").arg(*order.closedDaysAgo);
    else if (order.closedOn)
        closed = s.quote(order.closedOn->toString(Qt::ISODate));
    s.execute(QStringLiteral("INSERT INTO ordem_servico (cliente, produto, status, comunicadorevisao, "
                             "data_abertura, data_encerrado) VALUES (%1, %2, %3, %4, %5, %5)")
            .arg(QString::number(order.cliente), number(order.produto), s.quote(order.status),
                s.quote(order.comunicadorevisao), closed));
    return s.value(QStringLiteral("SELECT LAST_INSERT_ID()")).toInt();
}

void ErpFixture::addParametros(
    const QString& razao, const std::optional<QString>& fantasia, std::optional<int> boleto)
{
    SqlSession& s = sql();
    s.execute(QStringLiteral("INSERT INTO parametros (razao, fantasia, boleto) VALUES (%1, %2, %3)")
            .arg(s.quote(razao), s.quote(fantasia), number(boleto)));
}

void ErpFixture::addUser(int codigo, const QString& login, const QString& email)
{
    sql().execute(QStringLiteral("INSERT INTO usuario (codigo, login) VALUES (%1, %2)")
            .arg(codigo)
            .arg(sql().quote(login)));
    addCustomer({.codigo = 900000 + codigo,
        .razao = login,
        .email = email,
        .opcao = QStringLiteral("FUNCIONARIO"),
        .usuario = codigo});
}

void ErpFixture::addCustomerWithOrder(int codigo, const QString& razao, const std::optional<QString>& email,
    int produto, const QString& nome, std::optional<int> closedDaysAgo)
{
    addCustomer({.codigo = codigo, .razao = razao, .email = email});
    if (count(QStringLiteral("produto"), QStringLiteral("codigo = %1").arg(produto)) == 0)
        addProduct(produto, nome);
    addOrder({.cliente = codigo, .produto = produto, .closedDaysAgo = closedDaysAgo});
}

int ErpFixture::count(const QString& table, const QString& where)
{
    return sql().value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toInt();
}

QString ErpFixture::erpIdentity()
{
    sql().execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS remetron_erp_identity (id TINYINT NOT NULL PRIMARY KEY, erp_id CHAR(36) "
        "CHARACTER SET ascii NOT NULL, created_at BIGINT NOT NULL) CHARACTER SET utf8mb4; "
        "INSERT IGNORE INTO remetron_erp_identity VALUES (1, UUID(), UNIX_TIMESTAMP())"));
    return sql().value(QStringLiteral("SELECT erp_id FROM remetron_erp_identity WHERE id = 1"));
}

QDate ErpFixture::today()
{
    return QDate::fromString(sql().value(QStringLiteral("SELECT CURRENT_DATE")), Qt::ISODate);
}
