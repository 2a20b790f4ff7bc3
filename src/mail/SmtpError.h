#pragma once

#include "core/Exception.h"

#include <QString>

namespace platform {

// A failed send. The message is the one the user sees: the step's title and, for every step but
// ServerNotInformed, CR LF and what explains it: the server's reply line to the failing command
// (control characters removed), the reason of a failed certificate check or TLS handshake, or nothing
// when no reply came.
class SmtpError : public Exception {
public:
    // The step of the dialogue that failed.
    enum class Step {
        ServerNotInformed, // no host to connect to
        Login, // connection, TLS, greeting, EHLO/HELO, STARTTLS
        MailFrom, // the sender was refused
        MailTo, // a recipient was refused
        MailData, // the message was refused
        Logout, // QUIT was not answered with 221
    };

    // explanation follows the title after CR LF; detail says more for diagnostics (a timeout, a
    // closed connection) and is not part of the message. Neither may hold credentials.
    SmtpError(Step step, const QString& explanation, QString detail = QString());

    Step step() const { return m_step; }
    const QString& explanation() const { return m_explanation; }
    const QString& detail() const { return m_detail; }

    // What to do about a refusal whose meaning is known, as one sentence (QT_TRANSLATE_NOOP in the
    // context "SmtpError"). It stays out of the message, whose title and server reply are the same in
    // every language: whoever shows the message adds it, in Portuguese for a box, translated for a log.
    // nullptr for none.
    const char* advice() const { return m_advice; }
    SmtpError& withAdvice(const char* advice)
    {
        m_advice = advice;
        return *this;
    }
    // The advice for a refused log-in (the server's reply to AUTH), by its enhanced status code:
    // 5.7.139, SMTP AUTH turned off for the mailbox or the tenant; 5.7.3 to a bearer token, a token the
    // server does not take for the mailbox. nullptr for any other reply.
    static const char* adviceForLogIn(const QString& reply, bool bearer);
    // The advice in the reader's language, or in Portuguese; empty without one.
    QString adviceText() const;
    QString adviceInPortuguese() const;

    // "SMTP Error: Unable to send MailFrom." and its kin.
    static QString title(Step step);

private:
    Step m_step;
    QString m_explanation;
    QString m_detail;
    const char* m_advice = nullptr;
};

} // namespace platform
