#pragma once

#include "PythonServerProcess.h"

#include <QString>

#include <memory>

// A TCP proxy on a free port of 127.0.0.1 to a target (tests/support/tcp_proxy.py), for the fault that
// neither end of a connection sees: blackHole() makes every connection open now stop forwarding, both
// ways, without closing either end, as a NAT or a firewall that dropped it would; connections made
// later forward as usual.
//
// The constructor returns once the proxy listens, or throws std::runtime_error. The destructor stops it.
class TcpProxy {
public:
    TcpProxy(const QString& targetHost, quint16 targetPort);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_process->port(); }

    // Returns how many connections it took, once none of them forwards any more.
    int blackHole();
    // The connections open now and still forwarding.
    int openConnections();

private:
    std::unique_ptr<PythonServerProcess> m_process;
};
