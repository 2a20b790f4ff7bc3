#include "db/DbConnection.h"

#include "db/DbError.h"
#include "db/DbQuery.h"

#include <QByteArray>

#include <mysql.h>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {
void initialiseLibrary()
{
    // mysql_init would do it on first use, but not thread-safely; do it once, explicitly.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

unsigned int wholeSeconds(std::chrono::seconds limit)
{
    return static_cast<unsigned int>(std::max<std::chrono::seconds::rep>(limit.count(), 1));
}

void setOption(MYSQL* mysql, mysql_option option, const void* value)
{
    if (mysql_options(mysql, option, value) != 0)
        throw DbError(QString::fromUtf8(mysql_error(mysql)), mysql_errno(mysql));
}
} // namespace

DbConnection::DbConnection() = default;

DbConnection::~DbConnection()
{
    Disconnect();
    for (DbQuery* query : std::as_const(m_queries))
        query->m_connection = nullptr;
}

void DbConnection::setTimeouts(
    std::chrono::seconds connect, std::chrono::seconds read, std::chrono::seconds write)
{
    m_connectTimeout = connect;
    m_readTimeout = read;
    m_writeTimeout = write;
}

void DbConnection::Connect()
{
    if (Connected())
        return;
    if (m_port < 0 || m_port > 65535)
        throw DbError(
            bilingual("DbConnection", "Invalid port number %1: a port lies between 0 and 65535").arg(m_port));

    initialiseLibrary();
    MYSQL* mysql = mysql_init(nullptr);
    if (mysql == nullptr)
        throw DbError(bilingual("DbConnection", "The database client could not allocate a connection"));
    try {
        const unsigned int connectTimeout = wholeSeconds(m_connectTimeout);
        const unsigned int readTimeout = wholeSeconds(m_readTimeout);
        const unsigned int writeTimeout = wholeSeconds(m_writeTimeout);
        const unsigned int protocol = MYSQL_PROTOCOL_TCP;
        const unsigned int localInfile = 0;
        const my_bool reconnect = 0;
        setOption(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
        setOption(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
        setOption(mysql, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
        setOption(mysql, MYSQL_OPT_PROTOCOL, &protocol);
        setOption(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
        setOption(mysql, MYSQL_OPT_RECONNECT, &reconnect);
        setOption(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    } catch (...) {
        mysql_close(mysql);
        throw;
    }

    const QByteArray host = m_hostName.toUtf8();
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    const QByteArray database = m_database.toUtf8();
    // No CLIENT_MULTI_STATEMENTS: a statement text can never carry a second statement.
    if (mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(),
            database.isEmpty() ? nullptr : database.constData(), static_cast<unsigned int>(m_port), nullptr,
            0)
        == nullptr) {
        DbError error(
            DbError::inWords(QString::fromUtf8(mysql_error(mysql)), mysql_errno(mysql)), mysql_errno(mysql));
        mysql_close(mysql);
        throw error;
    }
    m_mysql = mysql;
    answered();
}

void DbConnection::Disconnect()
{
    if (!Connected())
        return;
    for (DbQuery* query : std::as_const(m_queries))
        query->Close();
    mysql_close(m_mysql);
    m_mysql = nullptr;
    m_answeredAt.reset();
}

bool DbConnection::Ping()
{
    const bool answers = Connected() && mysql_ping(m_mysql) == 0;
    if (answers)
        answered();
    else
        m_answeredAt.reset();
    return answers;
}

bool DbConnection::answeredWithin(std::chrono::milliseconds within) const
{
    return Connected() && m_answeredAt && std::chrono::steady_clock::now() - *m_answeredAt <= within;
}

bool DbConnection::backslashEscapes() const
{
    MYSQL* mysql = handle(QStringLiteral("DbConnection"));
    unsigned int status = 0;
    if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0)
        raiseLastError();
    return (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

QString DbConnection::quoted(const QString& text, QChar quote) const
{
    if (quote != QLatin1Char('"') && quote != QLatin1Char('\''))
        throw DbError(
            bilingual("DbConnection", "A string literal is quoted with \" or ', not %1").arg(quote));
    MYSQL* mysql = handle(QStringLiteral("DbConnection"));
    if (backslashEscapes()) {
        // The library escapes NUL, both quotes, the backslash, CR, LF and Ctrl-Z, and knows the
        // connection's character set.
        const QByteArray from = text.toUtf8();
        QByteArray to(from.size() * 2 + 1, Qt::Uninitialized);
        const unsigned long length = mysql_real_escape_string(
            mysql, to.data(), from.constData(), static_cast<unsigned long>(from.size()));
        if (length == static_cast<unsigned long>(-1))
            raiseLastError();
        to.truncate(static_cast<qsizetype>(length));
        return quote + QString::fromUtf8(to) + quote;
    }
    // Without backslash escapes the only way to write the quote inside its literal is to double it
    // (the library's own escaping doubles only the single quote, whatever the literal's quote).
    // UTF-8 never holds a quote's byte inside another character, so doubling in UTF-16 is the same.
    const QString doubled = QString(text).replace(quote, QString(2, quote));
    if (!doubled.contains(QChar(0)))
        return quote + doubled + quote;
    // A raw NUL ends the statement in the server's parser.
    const QStringList parts = doubled.split(QChar(0));
    QString concat = QStringLiteral("CONCAT(");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            concat += QStringLiteral(", CHAR(0 USING utf8mb4), ");
        concat += quote + parts.at(i) + quote;
    }
    return concat + QLatin1Char(')');
}

MYSQL* DbConnection::handle(const QString& who) const
{
    if (!Connected())
        throw DbError(bilingual("DbConnection", "%1: the database connection is not open").arg(who));
    return m_mysql;
}

void DbConnection::raiseLastError() const
{
    m_answeredAt.reset();
    throw DbError(QString::fromUtf8(mysql_error(m_mysql)), mysql_errno(m_mysql));
}

void DbConnection::attach(DbQuery* query)
{
    m_queries.append(query);
}

void DbConnection::detach(DbQuery* query)
{
    m_queries.removeOne(query);
}

} // namespace platform
