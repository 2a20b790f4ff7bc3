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

    // The server's reply the explanation quotes: its code (0 when the failure quotes no reply: a
    // timeout, a closed connection, a TLS check) and its enhanced status code (RFC 3463, "4.4.2"),
    // empty when the reply carries none.
    int replyCode() const { return m_replyCode; }
    const QString& enhancedStatus() const { return m_enhancedStatus; }

    // Whether any byte of the message itself had been written to the server when the send failed:
    // from then on the server may hold the message, unless it answered the final dot with a refusal.
    bool bodyWritten() const { return m_bodyWritten; }
    void setBodyWritten(bool written) { m_bodyWritten = written; }

    // "SMTP Error: Unable to send MailFrom." and its kin.
    static QString title(Step step);

private:
    Step m_step;
    QString m_explanation;
    QString m_detail;
    int m_replyCode = 0;
    QString m_enhancedStatus;
    bool m_bodyWritten = false;
};

} // namespace platform
