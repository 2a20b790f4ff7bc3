#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct st_mysql;

// A test's own line to a MariaDB server, independent of the program's database client: it seeds
// tables and reads back what the program wrote. Text crosses as utf8mb4. Every failure throws
// std::runtime_error with the client library's text and the statement.
class SqlSession {
public:
    static SqlSession overTcp(const QString& host, quint16 port, const QString& user, const QString& password,
        const QString& database = {});
    static SqlSession overSocket(const QString& socketPath, const QString& user, const QString& password,
        const QString& database = {});

    SqlSession(SqlSession&& other) noexcept;
    SqlSession& operator=(SqlSession&& other) noexcept;
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;
    ~SqlSession();

    // Runs one or more statements separated by ';' and discards their results.
    void execute(const QString& sql);
    // The rows of a selection, each column as text; SQL NULL is a null QString (isNull()).
    QList<QStringList> rows(const QString& sql);
    // The first column of the first row; throws when there is no row.
    QString value(const QString& sql);
    // The text as a single-quoted SQL literal, escaped for this session.
    QString quote(const QString& text) const;
    // The same for a value that may be absent: NULL when it is.
    QString quote(const std::optional<QString>& text) const
    {
        return text ? quote(*text) : QStringLiteral("NULL");
    }

private:
    explicit SqlSession(st_mysql* mysql);
    [[noreturn]] void fail(const QString& sql) const;

    st_mysql* m_mysql = nullptr;
};
