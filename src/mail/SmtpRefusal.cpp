#include "mail/SmtpRefusal.h"

#include <QRegularExpression>

namespace platform {

namespace {

// The quota of a mailbox (how much it may send in a day), as providers word it: Google's "550 5.4.5
// Daily user sending quota exceeded" and "Daily SMTP relay limit exceeded", Microsoft's "554 5.2.0
// STOREDRV.Submission.Exception:SubmissionQuotaExceededException" and "550 5.1.90 ... your daily
// limit for message recipients". A recipient's full mailbox ("452 4.2.2 ... over quota") is not it.
bool spentQuota(const SmtpError& error)
{
    static const QRegularExpression words(
        QStringLiteral("QuotaExceeded|daily\\b.*\\b(limit|quota)|sending (quota|limit) exceeded"),
        QRegularExpression::CaseInsensitiveOption);
    const QString& status = error.enhancedStatus();
    return status == QLatin1String("5.4.5") || status == QLatin1String("5.1.90")
        || words.match(error.explanation()).hasMatch();
}

// RFC 3463, 3: the subjects of the recipient's address (X.1.Z), of the recipient's mailbox (X.2.Z)
// and of the message's content (X.6.Z) say what is wrong with this letter, whatever the class.
bool refusesTheLetter(const SmtpError& error)
{
    const QString& status = error.enhancedStatus();
    return status.startsWith(QLatin1String("4.1.")) || status.startsWith(QLatin1String("5.1."))
        || status.startsWith(QLatin1String("4.2.")) || status.startsWith(QLatin1String("5.2."))
        || status.startsWith(QLatin1String("4.6.")) || status.startsWith(QLatin1String("5.6."));
}

// The sender's own rate, whatever the subject of the status: Google's relay answers "450 4.2.1 Peak
// SMTP relay limit exceeded for customer", where a 4.2.1 otherwise speaks of the recipient's mailbox.
bool sendersRate(const SmtpError& error)
{
    static const QRegularExpression words(
        QStringLiteral("submission rate|relay limit|sending rate|sender thread limit"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(error.explanation()).hasMatch();
}

// Sending too fast, in the words of RFC 5321 (421: the service closes the channel; RFC 4954's 432
// and 454 are temporary log-in refusals), RFC 3463 (4.3.2 system not accepting messages, 4.4.2 the
// connection dropped: Microsoft's "Message submission rate for this client has exceeded the
// configured limit") and the providers ("4.7.0 Try again later", "unusual rate", "Too many login
// attempts").
bool tooFast(const SmtpError& error)
{
    static const QRegularExpression words(
        QStringLiteral("\\brate\\b|too many|try again later|slow down|throttl|exceeded"),
        QRegularExpression::CaseInsensitiveOption);
    const QString& status = error.enhancedStatus();
    return error.replyCode() == 421 || error.replyCode() == 432 || status == QLatin1String("4.4.2")
        || status == QLatin1String("4.3.2") || words.match(error.explanation()).hasMatch();
}

} // namespace

Refusal refusalOf(const SmtpError& error)
{
    const int code = error.replyCode();
    // No reply, or none that refuses: a timeout, a closed connection, a TLS check. A stop ends the run
    // before any letter goes again; and a message the server may hold never goes again in this run
    // (SmtpTransaction): only its refusal of the message itself says that it was not taken.
    if (code < 400 || error.interrupted() || error.mayHaveBeenDelivered())
        return Refusal::Failure;
    if (spentQuota(error))
        return Refusal::DailyQuota;
    if (code >= 500)
        return Refusal::Failure;
    if (sendersRate(error))
        return Refusal::Throttled;
    if (refusesTheLetter(error))
        return Refusal::Failure;
    return tooFast(error) ? Refusal::Throttled : Refusal::Failure;
}

} // namespace platform
