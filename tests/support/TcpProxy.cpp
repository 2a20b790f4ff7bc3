#include "TcpProxy.h"

#include <stdexcept>

TcpProxy::TcpProxy(const QString& targetHost, quint16 targetPort)
    : m_process(std::make_unique<PythonServerProcess>(QStringLiteral("tcp_proxy.py"),
          QStringList {QStringLiteral("--target-host"), targetHost, QStringLiteral("--target-port"),
              QString::number(targetPort)}))
{
}

int TcpProxy::blackHole()
{
    const QByteArray answer = m_process->ask("blackhole");
    if (!answer.startsWith("BLACKHOLED "))
        throw std::runtime_error("TcpProxy: unexpected answer " + answer.toStdString());
    return answer.mid(11).toInt();
}

int TcpProxy::openConnections()
{
    const QByteArray answer = m_process->ask("count");
    if (!answer.startsWith("OPEN "))
        throw std::runtime_error("TcpProxy: unexpected answer " + answer.toStdString());
    return answer.mid(5).toInt();
}
