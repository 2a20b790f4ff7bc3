#include "mail/SmtpTransaction.h"

namespace platform {

void SmtpTransaction::begin()
{
    *this = SmtpTransaction();
}

void SmtpTransaction::restart()
{
    m_commandsWritten = false;
    m_messageWritten = false;
    m_authChallenged = false;
    m_accepted = false;
}

SmtpTransaction::Retry SmtpTransaction::retryAfter(const SmtpError& failure, bool onPreparedSession) const
{
    if (m_messageWritten || m_accepted || failure.interrupted())
        return Retry::No;
    if (m_authChallenged)
        return m_retriedAuthAlone ? Retry::No : Retry::NewSessionAuthAlone;
    // Closed or going away (421) while it waited: nothing of the letter went, and the letter goes on
    // a session of its own. A refusal would be the same on any session.
    const bool closed
        = (failure.replyCode() == 0 && failure.explanation().isEmpty()) || failure.replyCode() == 421;
    if (onPreparedSession && closed && !m_retriedNewSession)
        return Retry::NewSession;
    return Retry::No;
}

void SmtpTransaction::retrying(Retry retry)
{
    if (retry == Retry::NewSession)
        m_retriedNewSession = true;
    else if (retry == Retry::NewSessionAuthAlone)
        m_retriedAuthAlone = true;
    restart();
}

SmtpError SmtpTransaction::outcomeOf(const SmtpError& failure) const
{
    return failure.withOutcome(m_messageWritten, failure.interrupted());
}

} // namespace platform
