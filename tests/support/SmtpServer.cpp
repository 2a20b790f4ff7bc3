#include "SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace {

QString modeName(SmtpServer::Mode mode)
{
    switch (mode) {
    case SmtpServer::Mode::StartTls:
        return QStringLiteral("starttls");
    case SmtpServer::Mode::ImplicitTls:
        return QStringLiteral("tls");
    case SmtpServer::Mode::Plain:
        return QStringLiteral("plain");
    }
    return {};
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("SmtpServer: cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

SmtpServer::SmtpServer(Options options)
    : m_options(std::move(options))
{
    if (!m_folder.isValid())
        throw std::runtime_error("SmtpServer: no temporary folder");
    if (m_options.certificate.certificate.isEmpty())
        m_options.certificate = TestCertificates::shared().server();
    QStringList arguments {QStringLiteral("--mode"), modeName(m_options.mode), QStringLiteral("--out"),
        m_folder.path(), QStringLiteral("--cert"), m_options.certificate.certificate, QStringLiteral("--key"),
        m_options.certificate.key, QStringLiteral("--mechanisms"), m_options.mechanisms.join(u',')};
    if (!m_options.user.isEmpty())
        arguments << QStringLiteral("--user") << m_options.user << QStringLiteral("--password")
                  << m_options.password;
    for (const QString& recipient : std::as_const(m_options.refusedRecipients))
        arguments << QStringLiteral("--refuse-rcpt") << recipient;
    if (m_options.pipelining)
        arguments << QStringLiteral("--pipelining");
    if (m_options.refuseData)
        arguments << QStringLiteral("--refuse-data");
    if (m_options.stallDataOf > 0)
        arguments << QStringLiteral("--stall-data-of") << QString::number(m_options.stallDataOf);
    if (m_options.stallQuitOf > 0)
        arguments << QStringLiteral("--stall-quit-of") << QString::number(m_options.stallQuitOf);
    if (m_options.stallDataOf > 0 || m_options.stallQuitOf > 0)
        arguments << QStringLiteral("--stall-seconds") << QString::number(m_options.stallSeconds);
    if (!m_options.oauthStateFile.isEmpty())
        arguments << QStringLiteral("--oauth-state") << m_options.oauthStateFile;
    if (m_options.minuteLimit > 0) {
        arguments << QStringLiteral("--minute-limit") << QString::number(m_options.minuteLimit)
                  << QStringLiteral("--minute-seconds") << QString::number(m_options.minuteSeconds)
                  << QStringLiteral("--throttle-at") << m_options.throttleAt;
        if (!m_options.throttleReply.isEmpty())
            arguments << QStringLiteral("--throttle-reply") << m_options.throttleReply;
    }
    if (m_options.dayLimit > 0) {
        arguments << QStringLiteral("--day-limit") << QString::number(m_options.dayLimit)
                  << QStringLiteral("--quota-at") << m_options.quotaAt;
        if (!m_options.quotaReply.isEmpty())
            arguments << QStringLiteral("--quota-reply") << m_options.quotaReply;
    }
    m_process = std::make_unique<PythonServerProcess>(QStringLiteral("smtp_server.py"), arguments);
}

QList<SmtpServer::Message> SmtpServer::messages() const
{
    QList<Message> messages;
    const QDir folder(m_folder.path());
    // The envelope is written last, so a .json names a complete message.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QJsonObject meta = QJsonDocument::fromJson(readAll(folder.filePath(name))).object();
        Message message;
        message.mailFrom = meta.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue& recipient : meta.value(QStringLiteral("rcpt_tos")).toArray())
            message.rcptTos.append(recipient.toString());
        message.tls = meta.value(QStringLiteral("tls")).toBool();
        message.tlsVersion = meta.value(QStringLiteral("tls_version")).toString();
        message.tlsResumed = meta.value(QStringLiteral("tls_resumed")).toBool();
        message.authMechanism = meta.value(QStringLiteral("auth_mechanism")).toString();
        message.authLogin = meta.value(QStringLiteral("auth_login")).toString();
        message.helo = meta.value(QStringLiteral("helo")).toString();
        message.path = folder.filePath(name.chopped(5) + QStringLiteral(".eml"));
        message.content = readAll(message.path);
        messages.append(message);
    }
    return messages;
}

SmtpServer::Sessions SmtpServer::sessions() const
{
    Sessions seen;
    QFile file(QDir(m_folder.path()).filePath(QStringLiteral("events.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return seen;
    int open = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString event
            = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
        if (event == QLatin1String("opened")) {
            ++seen.sessions;
            seen.mostAtOnce = std::max(seen.mostAtOnce, ++open);
        } else if (event == QLatin1String("closed")) {
            --open;
        } else if (event == QLatin1String("auth")) {
            ++seen.auths;
        } else if (event == QLatin1String("refused")) {
            ++seen.refusals;
        }
    }
    return seen;
}
