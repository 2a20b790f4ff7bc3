#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

struct st_mysql;

namespace platform {

class DbQuery;

// One connection to a MariaDB/MySQL server through the client library, in auto-commit mode. The
// settings are taken at Connect; the queries built on the connection are closed when it disconnects.
//
// Text crosses as UTF-8: the connection's character set is utf8mb4 (the client library's default, set
// explicitly so that no build or configuration of the library can change it), and the server converts
// to and from each column's own character set. The connection never reconnects by itself: once the
// server is gone every statement fails until the next Connect. It always speaks TCP to the host and
// port it is given (the library would otherwise take "localhost" to mean its default Unix socket and
// ignore the port), refuses the server's requests to read local files and runs one statement per call.
class DbConnection {
public:
    // Limits on the waits of the client library. Connecting (TCP and the server's greeting) must
    // fail in about 15 s when a host does not answer. A read or a write that waits longer than a
    // minute means a server that stopped answering: the program runs unattended, and a mail server's
    // reply is given no longer either. The client library tries a timed-out read once only.
    static constexpr std::chrono::seconds defaultConnectTimeout {15};
    static constexpr std::chrono::seconds defaultReadTimeout {60};
    static constexpr std::chrono::seconds defaultWriteTimeout {60};

    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    void setHostName(const QString& hostName) { m_hostName = hostName; }
    const QString& hostName() const { return m_hostName; }
    void setPort(int port) { m_port = port; }
    int port() const { return m_port; }
    void setDatabase(const QString& database) { m_database = database; }
    const QString& database() const { return m_database; }
    void setUser(const QString& user) { m_user = user; }
    const QString& user() const { return m_user; }
    void setPassword(const QString& password) { m_password = password; }

    // Takes effect at the next Connect. Each limit is rounded to whole seconds, at least one.
    void setTimeouts(std::chrono::seconds connect, std::chrono::seconds read, std::chrono::seconds write);

    // Connects with the current settings; does nothing when already connected. Raises DbError with
    // the client library's text (wrong password, unknown database, unreachable server, a timeout),
    // or ours for a port outside 0..65535 (0 is the library's default port, 3306).
    void Connect();
    // Closes every open query of the connection, then the connection. Does nothing when not connected.
    void Disconnect();
    bool Connected() const { return m_mysql != nullptr; }
    // Asks the server whether the connection still stands (it closes one idle past its wait_timeout,
    // and forgets every connection when it restarts). False when not connected or the server does not
    // answer within the read limit; the connection is then of no more use, and Connect needs a
    // Disconnect first.
    bool Ping();
    // Whether the server answered the connection's last round trip (a statement, a ping or the
    // connection itself), no longer than `within` ago: a question it has just answered tells as much as
    // a ping. A round trip that failed, even with an answer such as a refused statement, clears it.
    bool answeredWithin(std::chrono::milliseconds within) const;

    // The text as an SQL string expression to be written between other SQL text: the quote
    // character, the text escaped for the connection's character set and the server's current
    // escaping mode (NO_BACKSLASH_ESCAPES included), and the quote again. Whatever the text holds, the
    // server reads the expression as exactly that text. The one case a quoted literal cannot carry, a
    // NUL character while backslashes are not escapes, becomes a CONCAT of literals and CHAR(0).
    // `quote` is '"' or '\''. Raises DbError when not connected.
    QString quoted(const QString& text, QChar quote = QLatin1Char('"')) const;

    // Whether the server currently takes a backslash in a string literal as an escape (the session's
    // sql_mode lacks NO_BACKSLASH_ESCAPES), as it reported with its last reply. Raises when not connected.
    bool backslashEscapes() const;

private:
    friend class DbQuery;

    // For the queries: the live handle (raises DbError naming `who` when not connected), and the
    // library's last error as a DbError.
    st_mysql* handle(const QString& who) const;
    [[noreturn]] void raiseLastError() const;
    void answered() const { m_answeredAt = std::chrono::steady_clock::now(); }
    void attach(DbQuery* query);
    void detach(DbQuery* query);

    QString m_hostName;
    int m_port = 0;
    QString m_database;
    QString m_user;
    QString m_password;
    std::chrono::seconds m_connectTimeout = defaultConnectTimeout;
    std::chrono::seconds m_readTimeout = defaultReadTimeout;
    std::chrono::seconds m_writeTimeout = defaultWriteTimeout;
    st_mysql* m_mysql = nullptr;
    // When the last round trip was answered; none since a failure.
    mutable std::optional<std::chrono::steady_clock::time_point> m_answeredAt;
    QList<DbQuery*> m_queries;
};

} // namespace platform
