#include "SqlSession.h"

#include <QByteArray>

#include <mysql.h>

#include <stdexcept>
#include <utility>

namespace {
MYSQL* connect(const QString& host, unsigned int port, const QString& socketPath, const QString& user,
    const QString& password, const QString& database)
{
    MYSQL* mysql = mysql_init(nullptr);
    if (mysql == nullptr)
        throw std::runtime_error("mysql_init failed");
    const unsigned int timeout = 30;
    const unsigned int protocol = socketPath.isEmpty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray hostText = host.toUtf8();
    const QByteArray socketText = socketPath.toUtf8();
    const QByteArray userText = user.toUtf8();
    const QByteArray passwordText = password.toUtf8();
    const QByteArray databaseText = database.toUtf8();
    if (mysql_real_connect(mysql, socketPath.isEmpty() ? hostText.constData() : nullptr, userText.constData(),
            passwordText.constData(), database.isEmpty() ? nullptr : databaseText.constData(), port,
            socketPath.isEmpty() ? nullptr : socketText.constData(), CLIENT_MULTI_STATEMENTS)
        == nullptr) {
        const std::string error = mysql_error(mysql);
        mysql_close(mysql);
        throw std::runtime_error("test session cannot connect: " + error);
    }
    return mysql;
}
} // namespace

SqlSession SqlSession::overTcp(
    const QString& host, quint16 port, const QString& user, const QString& password, const QString& database)
{
    return SqlSession(connect(host, port, {}, user, password, database));
}

SqlSession SqlSession::overSocket(
    const QString& socketPath, const QString& user, const QString& password, const QString& database)
{
    return SqlSession(connect({}, 0, socketPath, user, password, database));
}

SqlSession::SqlSession(st_mysql* mysql)
    : m_mysql(mysql)
{
}

SqlSession::SqlSession(SqlSession&& other) noexcept
    : m_mysql(std::exchange(other.m_mysql, nullptr))
{
}

SqlSession& SqlSession::operator=(SqlSession&& other) noexcept
{
    std::swap(m_mysql, other.m_mysql);
    return *this;
}

SqlSession::~SqlSession()
{
    if (m_mysql != nullptr)
        mysql_close(m_mysql);
}

void SqlSession::fail(const QString& sql) const
{
    throw std::runtime_error(
        std::string("test session: ") + mysql_error(m_mysql) + "\nin: " + sql.toStdString());
}

void SqlSession::execute(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        fail(sql);
    for (;;) {
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
        else if (mysql_field_count(m_mysql) != 0)
            fail(sql);
        const int more = mysql_next_result(m_mysql);
        if (more > 0)
            fail(sql);
        if (more < 0)
            break;
    }
}

QList<QStringList> SqlSession::rows(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        fail(sql);
    MYSQL_RES* result = mysql_store_result(m_mysql);
    if (result == nullptr)
        fail(sql);
    QList<QStringList> out;
    const unsigned int columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        QStringList values;
        for (unsigned int i = 0; i < columns; ++i)
            values.append(row[i] == nullptr ? QString()
                                            : QString::fromUtf8(row[i], static_cast<qsizetype>(lengths[i])));
        out.append(values);
    }
    mysql_free_result(result);
    while (mysql_next_result(m_mysql) == 0) {
        if (MYSQL_RES* extra = mysql_store_result(m_mysql))
            mysql_free_result(extra);
    }
    return out;
}

QString SqlSession::value(const QString& sql)
{
    const QList<QStringList> all = rows(sql);
    if (all.isEmpty() || all.first().isEmpty())
        throw std::runtime_error("test session: no row from: " + sql.toStdString());
    return all.first().first();
}

QString SqlSession::quote(const QString& text) const
{
    const QByteArray from = text.toUtf8();
    QByteArray to(from.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long length = mysql_real_escape_string(
        m_mysql, to.data(), from.constData(), static_cast<unsigned long>(from.size()));
    to.truncate(static_cast<qsizetype>(length));
    return QLatin1Char('\'') + QString::fromUtf8(to) + QLatin1Char('\'');
}
