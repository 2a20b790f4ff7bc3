#pragma once

#include "SqlSession.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A private MariaDB server for tests, on a free port of 127.0.0.1 and its own Unix socket, with a
// fresh copy of a data folder initialised once per build tree. The account user()/password() may do
// anything on databases named "erp_..."; root (over the socket) may do anything at all.
//
// The constructor returns once the server answers, or throws std::runtime_error (with the end of the
// server's error log) after a time limit or when the server process died. The destructor stops the
// server with SIGTERM and waits, killing it after a limit; the server also dies with the test process,
// however that ends, and the next server removes the folders such a process left behind.
class MariaDbServer {
public:
    // `extraArguments` go after the defaults (e.g. "--sql-mode=NO_BACKSLASH_ESCAPES").
    explicit MariaDbServer(const QStringList& extraArguments = {});
    // Listening on `address` (another loopback address, 127.0.0.2 say) and a given port: two servers
    // of one machine behind the same port, as two containers of one name would be. The test account
    // may log in from 127.0.0.1, the source of every loopback connection.
    MariaDbServer(const QString& address, quint16 port);
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // The server shared by every test of one test binary: started on first use, stopped when the
    // binary exits. A failed start is remembered and thrown again at every later call.
    static MariaDbServer& shared();

    QString host() const { return m_address; }
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("erp"); }
    QString password() const { return QStringLiteral("secret"); }
    QString socketPath() const { return m_socketPath; }

    // A new empty database "erp_<n>" in the character set given ("latin1", "utf8mb4"), for one test.
    QString createDatabase(const QString& characterSet);
    void dropDatabase(const QString& database);

    SqlSession userSession(const QString& database = {}) const;
    SqlSession rootSession(const QString& database = {}) const;

    // The server's error log, for failure messages.
    QString errorLog() const;

    // Stops the server (as the destructor does); idempotent.
    void stop();

    // Faults of a server in use: killed at once (SIGKILL; the data stay), started again on the same
    // port and data with the same arguments, frozen (SIGSTOP) and thawed (SIGCONT).
    void kill();
    void restart();
    void freeze();
    void thaw();

private:
    // A fresh data folder, copied from the initialised one.
    void prepare();
    void start(const QStringList& extraArguments, quint16 port = 0);
    bool waitUntilReady();

    QStringList m_extraArguments;
    QString m_address = QStringLiteral("127.0.0.1");
    QString m_folder;
    QString m_socketPath;
    quint16 m_port = 0;
    pid_t m_pid = -1;
    int m_databases = 0;
};
