#pragma once

#include "mail/SmtpError.h"

namespace platform {

// One letter's transaction as the wire saw it, told the same way whether its commands go one at a time
// or in one flight (RFC 2920): the client notes each thing it writes and the reply to the message, and
// the rules that depend on them are read from here alone, for both ways.
//
// The rule that matters most: once any byte of the message has been written, the letter is never
// written again on another session, whatever follows. A reply that is lost from then on (a reset
// connection, a reply slower than the limit) leaves the letter unknown: the server may hold it.
class SmtpTransaction {
public:
    // What may be done after a failure, the letter being still in hand.
    enum class Retry {
        No,
        // On a new session: the session was closed or given up (421) before the letter's message.
        NewSession,
        // On a new session with AUTH on its own: a one-step AUTH sent with the letter's commands was
        // answered with a challenge (the server did not take the initial response), so the commands
        // after it were taken for the answer.
        NewSessionAuthAlone,
    };

    // A new letter: nothing written, nothing retried.
    void begin();
    // The same letter on a new session, after a retry: nothing of it written there yet.
    void restart();

    // Before the letter's first command (MAIL FROM, or the flight that holds it).
    void writingCommands() { m_commandsWritten = true; }
    // Before the first byte of the message: from here on the letter is never written again.
    void writingMessage() { m_messageWritten = true; }
    // A one-step AUTH that went with the letter's commands got a challenge.
    void authChallenged() { m_authChallenged = true; }
    // The server answered 250 to the message.
    void accepted() { m_accepted = true; }

    bool commandsWritten() const { return m_commandsWritten; }
    bool messageWritten() const { return m_messageWritten; }
    bool isAccepted() const { return m_accepted; }

    // Whether, and how, the letter may be tried again after `failure`: never once its message went or
    // a stop was requested, and each kind of retry once per letter. A session taken over from the
    // prepared ones may be replaced when the server closed it, or gave it up, before the message.
    Retry retryAfter(const SmtpError& failure, bool onPreparedSession) const;
    // Notes that the retry is under way, so that it is not given twice.
    void retrying(Retry retry);

    // The failure as the caller gets it: with whether the message was written (and whether a stop
    // ended it, as the failure said).
    SmtpError outcomeOf(const SmtpError& failure) const;

private:
    bool m_commandsWritten = false;
    bool m_messageWritten = false;
    bool m_authChallenged = false;
    bool m_accepted = false;
    bool m_retriedNewSession = false;
    bool m_retriedAuthAlone = false;
};

} // namespace platform
