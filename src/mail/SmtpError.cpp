#include "mail/SmtpError.h"

#include "mail/SmtpReply.h"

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
