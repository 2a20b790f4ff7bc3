#include "OAuthServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <stdexcept>

OAuthServer::OAuthServer(Options options)
    : m_options(std::move(options))
{
    if (!m_folder.isValid())
        throw std::runtime_error("OAuthServer: no temporary folder");
    if (m_options.certificate.certificate.isEmpty())
        m_options.certificate = TestCertificates::shared().server();
    QStringList arguments {QStringLiteral("--folder"), m_folder.path(), QStringLiteral("--cert"),
        m_options.certificate.certificate, QStringLiteral("--key"), m_options.certificate.key,
        QStringLiteral("--client-id"), m_options.clientId, QStringLiteral("--mailbox"), m_options.mailbox};
    if (!m_options.clientSecret.isEmpty())
        arguments << QStringLiteral("--client-secret") << m_options.clientSecret;
    m_process = std::make_unique<PythonServerProcess>(QStringLiteral("oauth_server.py"), arguments);
}

QString OAuthServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

void OAuthServer::setControl(const QJsonObject& control) const
{
    QFile file(m_folder.path() + QStringLiteral("/control.json.tmp"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(control).toJson()) < 0)
        throw std::runtime_error("OAuthServer: cannot write control.json");
    file.close();
    QFile::remove(m_folder.path() + QStringLiteral("/control.json"));
    if (!file.rename(m_folder.path() + QStringLiteral("/control.json")))
        throw std::runtime_error("OAuthServer: cannot write control.json");
}

void OAuthServer::revokeAll() const
{
    QFile file(m_folder.path() + QStringLiteral("/revoke"));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("OAuthServer: cannot write revoke");
}

QJsonObject OAuthServer::state() const
{
    QFile file(stateFile());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("OAuthServer: cannot read state.json");
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString OAuthServer::accessToken() const
{
    return state().value(QLatin1String("access_token")).toString();
}

QStringList OAuthServer::refreshTokensIssued() const
{
    QStringList tokens;
    for (const QJsonValue& value : state().value(QLatin1String("refresh_tokens")).toArray())
        tokens << value.toString();
    return tokens;
}

int OAuthServer::requests(const QString& grant) const
{
    return state().value(QLatin1String("requests")).toObject().value(grant).toInt();
}

QStringList OAuthServer::refreshTokensPresented() const
{
    QStringList tokens;
    for (const QJsonValue& value : state().value(QLatin1String("refresh_presented")).toArray())
        tokens << value.toString();
    return tokens;
}

namespace {

QList<QJsonObject> objectsOf(const QJsonValue& array)
{
    QList<QJsonObject> objects;
    for (const QJsonValue& value : array.toArray())
        objects << value.toObject();
    return objects;
}

} // namespace

QList<QJsonObject> OAuthServer::authorizeRequests() const
{
    return objectsOf(state().value(QLatin1String("authorize")));
}

QList<QJsonObject> OAuthServer::deviceRequests() const
{
    return objectsOf(state().value(QLatin1String("device")));
}

QString OAuthServer::redirectOf(const QString& address)
{
    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(QStringLiteral("/usr/bin/python3"),
        {PythonServerProcess::scriptFolder() + QStringLiteral("/oauth_browser.py"), QStringLiteral("--ca"),
            TestCertificates::shared().caFile(), QStringLiteral("--no-follow"), address});
    if (!browser.waitForFinished(60000) || browser.exitStatus() != QProcess::NormalExit
        || browser.exitCode() != 0)
        return {};
    return QString::fromUtf8(browser.readAllStandardOutput()).trimmed();
}

int OAuthServer::browse(const QString& address)
{
    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(QStringLiteral("/usr/bin/python3"),
        {PythonServerProcess::scriptFolder() + QStringLiteral("/oauth_browser.py"), QStringLiteral("--ca"),
            TestCertificates::shared().caFile(), address});
    if (!browser.waitForFinished(60000))
        return -1;
    return browser.exitStatus() == QProcess::NormalExit ? browser.exitCode() : -1;
}
