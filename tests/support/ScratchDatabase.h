#pragma once

#include "MariaDbServer.h"
#include "SqlSession.h"

#include <QString>

// A fresh, empty database for one test on a MariaDB server (the test binary's shared one by default),
// in the character set given ("latin1", "utf8mb4"), dropped with the object. The server's account
// user()/password() may do anything in it; sql() is a root session on it. Throws std::runtime_error.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString& characterSet = QStringLiteral("utf8mb4"),
        MariaDbServer& server = MariaDbServer::shared());
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    MariaDbServer& server() const { return m_server; }
    const QString& name() const { return m_name; }
    SqlSession& sql() { return m_session; }
    // A new root session, after the server was restarted.
    void reconnect() { m_session = m_server.rootSession(m_name); }

private:
    MariaDbServer& m_server;
    QString m_name;
    SqlSession m_session;
};
