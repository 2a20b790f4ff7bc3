#include "mail/SmtpError.h"

#include "core/Translation.h"
#include "mail/SmtpReply.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <utility>

namespace platform {

namespace {

Bilingual safe(const Bilingual& explanation)
{
    return {SmtpReply::displayText(explanation.reader().toUtf8()),
        SmtpReply::displayText(explanation.portuguese().toUtf8())};
}

Bilingual messageFor(SmtpError::Step step, const Bilingual& explanation)
{
    if (step == SmtpError::Step::ServerNotInformed)
        return Bilingual::verbatim(SmtpError::title(step));
    return Bilingual::verbatim(SmtpError::title(step) + QStringLiteral("\r\n")) + explanation;
}

// RFC 3463, 2 (as RFC 2034 puts it after the reply code): class "." subject "." detail, the class
// that of the reply.
QString enhancedStatusOf(const SmtpReply& reply)
{
    static const QRegularExpression status(QStringLiteral("^[245]\\.[0-9]{1,3}\\.[0-9]{1,3}(?= |$)"));
    const QList<QByteArray> texts = reply.texts();
    if (texts.isEmpty())
        return QString();
    const QString text = QString::fromLatin1(texts.constLast());
    const QRegularExpressionMatch match = status.match(text);
    if (!match.hasMatch() || match.captured().at(0).digitValue() != reply.code() / 100)
        return QString();
    return match.captured();
}

} // namespace

SmtpError::SmtpError(Step step, const QString& explanation, QString detail)
    : SmtpError(step, Bilingual::verbatim(explanation), std::move(detail))
{
}

SmtpError::SmtpError(Step step, const Bilingual& explanation, QString detail)
    : Exception(messageFor(step, safe(explanation)))
    , m_step(step)
    , m_explanation(safe(explanation))
    , m_detail(std::move(detail))
{
}

SmtpError::SmtpError(Step step, const SmtpReply& reply, QString detail, const Bilingual& explanation)
    : SmtpError(step,
          explanation.isEmpty() ? Bilingual::verbatim(SmtpReply::displayText(reply.lastLine())) : explanation,
          std::move(detail))
{
    m_replyCode = reply.code();
    m_enhancedStatus = enhancedStatusOf(reply);
}

SmtpError SmtpError::withOutcome(bool messageWritten, bool interrupted) const
{
    SmtpError error = *this;
    error.m_messageWritten = messageWritten;
    error.m_interrupted = interrupted;
    return error;
}

QString SmtpError::title(Step step)
{
    switch (step) {
    case Step::ServerNotInformed:
        return QStringLiteral("SMTP Error: Server not informed");
    case Step::Login:
        return QStringLiteral("SMTP Error: Unable to Login.");
    case Step::MailFrom:
        return QStringLiteral("SMTP Error: Unable to send MailFrom.");
    case Step::MailTo:
        return QStringLiteral("SMTP Error: Unable to send MailTo.");
    case Step::MailData:
        return QStringLiteral("SMTP Error: Unable to send Mail data.");
    case Step::Logout:
        return QStringLiteral("SMTP Error: Unable to Logout.");
    }
    return QString();
}

const char* SmtpError::adviceForLogIn(const QString& reply, bool bearer)
{
    static const QRegularExpression authOff(QStringLiteral("\\b5\\.7\\.139\\b"));
    static const QRegularExpression refused(QStringLiteral("\\b5\\.7\\.3\\b"));
    if (authOff.match(reply).hasMatch())
        return bearer
            ? QT_TRANSLATE_NOOP("SmtpError",
                  "turn on Authenticated SMTP for the mailbox (Exchange admin center, the mailbox, Manage "
                  "email "
                  "apps): OAuth 2.0 log-ins need it too")
            : QT_TRANSLATE_NOOP(
                  "SmtpError", "turn on Authenticated SMTP for the mailbox, or set AUTENTICACAOEMAIL=OAUTH2");
    if (bearer && refused.match(reply).hasMatch())
        return QT_TRANSLATE_NOOP("SmtpError",
            "the mail server does not take the token for this mailbox: give the application the SMTP.Send "
            "permission with consent, and give the account that signs in FullAccess to USUARIOEMAIL when it "
            "is "
            "another mailbox");
    return nullptr;
}

QString SmtpError::adviceText() const
{
    return m_advice == nullptr ? QString() : QCoreApplication::translate("SmtpError", m_advice);
}

QString SmtpError::adviceInPortuguese() const
{
    return m_advice == nullptr ? QString() : inPortuguese("SmtpError", m_advice);
}

} // namespace platform
