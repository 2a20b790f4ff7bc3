#pragma once

#include "core/Exception.h"

#include <QString>

namespace platform {

class SmtpReply;

// A failed send. The message is the one the user sees: the step's title and, for every step but
// ServerNotInformed, CR LF and what explains it: the server's reply line to the failing command
// (control characters removed), the reason of a failed certificate check or TLS handshake, or nothing
// when no reply came. The titles are the same in every language; an explanation of ours is in the
// reader's language in message() and in Portuguese in messageInPortuguese().
//
// Beside the message it tells what became of the letter on the wire, for a caller that decides
// whether the letter may go again: a refusal's reply code and enhanced status, whether any byte of
// the message itself went to the server, and whether a stop request cut the dialogue short.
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
    // An explanation of ours, in the reader's language and in Portuguese (Translation.h): the title
    // stays as it is in both.
    SmtpError(Step step, const Bilingual& explanation, QString detail = QString());
    // A refusal: the reply's last line is the explanation (or `explanation` when given), and its code
    // and enhanced status go with the error.
    SmtpError(Step step, const SmtpReply& reply, QString detail, const Bilingual& explanation = Bilingual());

    Step step() const { return m_step; }
    // In the reader's language.
    const QString& explanation() const { return m_explanation.reader(); }
    const Bilingual& bilingualExplanation() const { return m_explanation; }
    const QString& detail() const { return m_detail; }

    // The refusing reply's code (RFC 5321, 4.2.3): 4xx a transient refusal, 5xx a permanent one; 0
    // when no reply came (a timeout, a closed connection, a failed TLS check).
    int replyCode() const { return m_replyCode; }
    // That reply's enhanced status code (RFC 3463, "4.7.0"), or empty when it gave none.
    const QString& enhancedStatus() const { return m_enhancedStatus; }
    // Whether any byte of the message itself was written to the server.
    bool messageWritten() const { return m_messageWritten; }
    // Whether the server may hold the letter all the same: its message was written and no reply
    // refused it (the reply was lost or came too late). Such a letter must not go again on its own
    // account: only a later run repeats it, with the same Message-ID.
    bool mayHaveBeenDelivered() const { return m_messageWritten && m_replyCode == 0; }
    // Whether a stop request (SIGTERM and its kin) ended the dialogue.
    bool interrupted() const { return m_interrupted; }

    // The same failure, with what the letter's transaction knew when it failed.
    SmtpError withOutcome(bool messageWritten, bool interrupted) const;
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
    Bilingual m_explanation;
    QString m_detail;
    int m_replyCode = 0;
    QString m_enhancedStatus;
    bool m_messageWritten = false;
    bool m_interrupted = false;
    const char* m_advice = nullptr;
};

} // namespace platform
