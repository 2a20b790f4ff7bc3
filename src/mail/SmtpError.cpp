#include "mail/SmtpError.h"

#include "mail/SmtpReply.h"

#include <QRegularExpression>

#include <utility>

namespace platform {

namespace {

QString messageFor(SmtpError::Step step, const QString& explanation)
{
    if (step == SmtpError::Step::ServerNotInformed)
        return SmtpError::title(step);
    return SmtpError::title(step) + QStringLiteral("\r\n") + explanation;
}

// An explanation that quotes a reply starts with its line: the code, then a blank or nothing, and
// the enhanced status code where the server gives one (RFC 3463: class, subject and detail).
const QRegularExpression& quotedReply()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([2-5][0-9][0-9])(?:[ -]([245]\\.[0-9]{1,3}\\.[0-9]{1,3})(?![0-9.]))?(?:[ -]|$)"));
    return pattern;
}

} // namespace

SmtpError::SmtpError(Step step, const QString& explanation, QString detail)
    : Exception(messageFor(step, SmtpReply::displayText(explanation.toUtf8())))
    , m_step(step)
    , m_explanation(SmtpReply::displayText(explanation.toUtf8()))
    , m_detail(std::move(detail))
{
    if (const QRegularExpressionMatch reply = quotedReply().match(m_explanation); reply.hasMatch()) {
        m_replyCode = reply.captured(1).toInt();
        m_enhancedStatus = reply.captured(2);
    }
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

} // namespace platform
