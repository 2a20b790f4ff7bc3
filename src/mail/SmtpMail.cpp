#include "mail/SmtpMail.h"

#include "core/Clock.h"
#include "mail/MailAddress.h"
#include "mail/SmtpClient.h"
#include "mail/SmtpError.h"

#include <QCoreApplication>

#include <chrono>
#include <optional>

namespace platform {

namespace {

constexpr int defaultTimeOutSeconds = 60;

} // namespace

void SmtpMail::AddAddress(const QString& aEmail, const QString& aName)
{
    if (!MailAddress::trimmed(aName).isEmpty()) {
        const MailAddress address(MailAddress::trimmed(aEmail));
        m_recipients.append({aName, address});
        m_to.append(QLatin1Char('"') + aName + QStringLiteral("\" <") + address.text() + QLatin1Char('>'));
        return;
    }
    const QString trimmed = MailAddress::trimmed(aEmail);
    QStringList parts {trimmed};
    for (const QChar separator : {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('|')}) {
        if (trimmed.contains(separator)) {
            parts = trimmed.split(separator);
            break;
        }
    }
    // Every part is checked before any is added, so that a refused field adds nothing. A part left
    // empty by a stray separator would only be an RCPT the server refuses, failing the whole letter.
    QList<MailAddress> addresses;
    for (const QString& part : std::as_const(parts)) {
        const QString address = MailAddress::trimmed(part);
        if (parts.size() == 1 || !address.isEmpty())
            addresses.append(MailAddress(address));
    }
    for (const MailAddress& address : std::as_const(addresses)) {
        m_recipients.append({QString(), address});
        m_to.append(address.text());
    }
}

void SmtpMail::clearAddresses()
{
    m_to.clear();
    m_recipients.clear();
}

QByteArray SmtpMail::composeMessage() const
{
    const MailAddress from(MailAddress::trimmed(From));
    if (from.isEmpty())
        throw InvalidAddressError(
            bilingual("MailAddress", "Invalid e-mail address \"\": the sender's address is empty"));
    MimeMessage message;
    message.from = {FromName, from};
    message.to = m_recipients;
    message.subject = Subject;
    message.bodyLines = AltBody;
    message.readReceipt = ReadingConfirmation;
    message.charset = DefaultCharset;
    message.date = currentDateTime();
    message.messageId = MessageId.isEmpty() ? MimeMessage::newMessageId(from.domain()) : MessageId;
    message.boundary = MimeMessage::newBoundary();
    return message.toBytes();
}

void SmtpMail::Send(bool UseThreadNow)
{
    Q_UNUSED(UseThreadNow);
    m_lastWarning.clear();
    if (Host.trimmed().isEmpty())
        throw SmtpError(SmtpError::Step::ServerNotInformed, QString());

    const QByteArray message = composeMessage();
    const MailAddress from(MailAddress::trimmed(From));
    QList<QByteArray> recipients;
    recipients.reserve(m_recipients.size());
    for (const MimeMessage::Mailbox& mailbox : std::as_const(m_recipients))
        recipients.append(mailbox.address.ascii());

    DeliveryReply.clear();
    SmtpClient::Options options = clientOptions();
    SmtpClient* sending = nullptr;
    options.delivered = [this, &sending] {
        if (sending)
            DeliveryReply = sending->messageReply();
        if (OnDelivered)
            OnDelivered();
    };
    for (;;) {
        std::optional<SmtpError> refused;
        {
            SmtpClient client(options);
            sending = &client;
            try {
                if (const std::optional<SmtpError> logout = client.send(from.ascii(), recipients, message))
                    m_lastWarning = logout->message();
                return;
            } catch (const SmtpError& failure) {
                SmtpError error = failure;
                // A refused log-in comes back as the sender's refusal ("authentication required"); the
                // log-in's own refusal says why, and what to do.
                if (error.step() == SmtpError::Step::MailFrom && client.authenticatedWith().isEmpty()
                    && !client.authRefusal().isEmpty())
                    error = SmtpError(error.step(), client.authRefusal(),
                        QCoreApplication::translate("SmtpMail", "AUTH refused, then MAIL FROM: %1")
                            .arg(error.explanation()))
                                .withAdvice(SmtpError::adviceForLogIn(client.authRefusal(), false))
                                .withOutcome(error.messageWritten(), error.interrupted());
                if (!OnRefusal || refusalOf(error) == Refusal::Failure)
                    throw error;
                refused = error;
            }
        }
        // The refused session is closed before the handler waits: the server sees no idle connection.
        const Refusal kind = refusalOf(*refused);
        switch (OnRefusal(*refused, kind)) {
        case AfterRefusal::Fail:
            throw *refused;
        case AfterRefusal::Postpone:
            throw SendPostponed(*refused, kind);
        case AfterRefusal::SendAgain:
            break;
        }
    }
}

SmtpMail::LogInCheck SmtpMail::CheckLogIn()
{
    if (Host.trimmed().isEmpty())
        throw SmtpError(SmtpError::Step::ServerNotInformed, QString());
    SmtpClient client(clientOptions());
    const std::optional<SmtpError> logout = client.checkLogIn();
    LogInCheck result;
    result.encrypted = client.wasEncrypted();
    result.authOffered = client.capabilities().contains("AUTH");
    result.authenticatedWith = client.authenticatedWith();
    if (logout)
        result.logoutWarning = logout->message();
    return result;
}

void SmtpMail::PrepareSessions(int letters) const
{
    if (Host.trimmed().isEmpty())
        return;
    try {
        SmtpClient::prepareSessions(clientOptions(), letters);
    } catch (const SmtpError&) {
        // Send() reports the port.
    }
}

void SmtpMail::DropPreparedSession()
{
    SmtpClient::dropPreparedSession();
}

SmtpClient::Options SmtpMail::clientOptions() const
{
    bool portValid = false;
    const uint port = Port.trimmed().toUInt(&portValid);
    if (!portValid || port == 0 || port > 65535)
        throw SmtpError(
            SmtpError::Step::Login, QString(), inReaderLanguage("SmtpMail", "invalid port \"%1\"").arg(Port));

    SmtpClient::Options options;
    options.host = Host.trimmed();
    options.port = static_cast<quint16>(port);
    options.implicitTls = SetSSL;
    options.startTls = SetTLS;
    options.username = Username;
    options.password = OAuthToken.isEmpty() ? Password : QString();
    options.bearerToken = OAuthToken.toUtf8();
    options.attempts = Attempts;
    options.replyTimeout = std::chrono::seconds(TimeOut > 0 ? TimeOut : defaultTimeOutSeconds);
    options.caCertificates = m_caCertificates;
    return options;
}

} // namespace platform
