#pragma once

#include "mail/SmtpError.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpReplyParser.h"
#include "mail/SmtpTransaction.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class TlsContext;
class TlsSocket;

// One SMTP session (RFC 5321) over our own TCP socket and OpenSSL, with blocking waits, for the thread
// that calls it: no event loop is needed and none is entered. Every wait has a limit, and a stop
// request (StopSignal) ends it early. Every session under the same trust shares one TLS context (see
// TlsContext), and resumes the TLS session of the last letter to the same server.
class SmtpClient {
public:
    struct Options {
        QString host;
        quint16 port = 25;
        // TLS from the first byte (RFC 8314); takes precedence over startTls.
        bool implicitTls = false;
        // STARTTLS (RFC 3207) after EHLO when the server lists it; a server that does not is talked to
        // in plain text.
        bool startTls = false;
        // AUTH is tried when either is set and the server lists AUTH.
        QString username;
        QString password;
        // An OAuth 2.0 access token: AUTH then uses XOAUTH2, or OAUTHBEARER (RFC 7628) where the server
        // offers that and not XOAUTH2, never the password; a refusal is the log-in's failure, and so
        // is a connection that is not encrypted (no AUTH is sent then). Without one, a password is
        // never sent with those two mechanisms.
        QByteArray bearerToken;
        // How many times each step is tried (at least once).
        int attempts = 1;
        // The limit for each server reply, and for connecting and for each TLS handshake.
        std::chrono::milliseconds replyTimeout = std::chrono::seconds(60);
        // Trusted besides the system's store and the environment's (see TrustStore).
        QList<QSslCertificate> caCertificates;
        // The EHLO/HELO argument; empty for the local host name.
        QByteArray heloName;
        // Called once the server has answered 250 to the message, after QUIT is sent and before its
        // reply is awaited: from then on the letter is delivered, whatever becomes of the session.
        // What it raises passes on to the caller of send(), the session being dropped unanswered.
        std::function<void()> delivered;
    };

    explicit SmtpClient(Options options);
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Delivers message (CR LF lines, not dot-stuffed) from the envelope sender to every recipient, in
    // one session: log-in (connection, TLS, greeting, EHLO or HELO, STARTTLS and EHLO again, AUTH),
    // MAIL FROM, RCPT TO for each recipient in order, DATA, QUIT. Where the server lists PIPELINING
    // and one attempt is asked for, a one-step AUTH PLAIN, MAIL FROM, the RCPTs and DATA go in one
    // write and the message with QUIT in another, the replies read in order: the first refusal fails
    // the letter as it would one command at a time. The addresses must be checked ones
    // (MailAddress::ascii()).
    //
    // Raises SmtpError with the step that failed; its message carries the refusing reply's last line,
    // the TLS check's reason, or nothing when no reply came, and it tells whether the message was
    // written (SmtpError::messageWritten, mayHaveBeenDelivered) and whether a stop ended the dialogue.
    // The same rules hold with and without pipelining (SmtpTransaction): once any byte of the message
    // was written the letter is never written again, and a lost reply is the letter's failure. Before
    // that, a prepared session the server closed or gave up (421) is replaced once by a new one, and a
    // one-step AUTH answered with a challenge is given again, alone, on a new session, once; AUTH then
    // goes alone to that server until the next prepareSessions().
    //
    // Once the server has answered 250 to the message it counts as delivered: a QUIT that is not
    // answered with 221 does not raise but comes back as the Logout error; nothing is returned
    // otherwise.
    std::optional<SmtpError> send(
        const QByteArray& mailFrom, const QList<QByteArray>& recipients, const QByteArray& message);

    // The log-in of send() and QUIT, without any transaction: tells whether the settings reach the
    // server and are accepted, sending nothing. Raises SmtpError as send() does for the log-in, and
    // also (Login, the server's last reply to AUTH, detail "AUTH refused") when a user or password is
    // set, the server offers AUTH and refuses every mechanism tried, where send() would go on to be
    // refused at MAIL FROM. A QUIT not answered with 221 comes back as the Logout error.
    std::optional<SmtpError> checkLogIn();

    // Has the sessions of the next `letters` send() calls with the same options log in meanwhile, on
    // threads of their own, while the caller goes on: a letter finds its connection, TLS handshake and
    // EHLO done. AUTH is left for the letter, so that a session whose letter never comes closes without
    // logging in. At most maxConnections connections to the server are open at any moment, the one of
    // a send() under way included: the next session is started when one ends. send() takes the oldest
    // when its options are the same, waiting for its log-in to end; a log-in that failed is that
    // letter's failure, as its own log-in would have been. One that waited too long, or that the
    // server closed or gave up meanwhile, is replaced once by a log-in of the letter's own. Nothing of
    // a letter goes on a session before send(). A second call replaces what the first left. After a
    // stop request no session is started.
    static void prepareSessions(Options options, int letters);
    static void prepareSession(Options options) { prepareSessions(std::move(options), 1); }
    // Adds `letters` to the sessions the last prepareSessions() asked for.
    static void prepareMoreSessions(int letters);
    // QUITs the prepared sessions nobody took, after their log-ins have ended, and starts no more.
    // After a stop request their log-ins end at once, and their QUITs are not answered. Raises nothing.
    static void dropPreparedSession() noexcept;
    // Providers limit the connections of one mailbox at a time.
    static constexpr int maxConnections = 2;
    // How long a prepared session may wait to be taken: a server may close a session idle for longer
    // under load, and a letter must not wait for a reply that will never come.
    static constexpr std::chrono::seconds preparedSessionFresh {5};
    // How long after a stop request the reply to a message already written is still awaited: the
    // letter may be at the server, and only that reply tells. Every other wait ends at once.
    static constexpr std::chrono::seconds replyAwaitedAfterStop {20};

    // What the last session found. The server's reply to the message, made safe to show ("250 2.0.0
    // Ok: queued as 4F2A1"); empty before a delivery. It carries the server's queue id, by which its
    // log finds the letter.
    const QString& messageReply() const { return m_messageReply; }
    // The capabilities of the last EHLO reply (keywords upper-cased) and the AUTH mechanisms listed.
    const QSet<QByteArray>& capabilities() const { return m_capabilities; }
    const QList<QByteArray>& authMechanisms() const { return m_authMechanisms; }
    // Whether the last session ran over TLS, whether it resumed an earlier TLS session, and the
    // mechanism that authenticated it (empty for none).
    bool wasEncrypted() const { return m_encrypted; }
    // The server's first refusal of a log-in (its reply to AUTH), which says why; empty when none.
    const QString& authRefusal() const { return m_firstAuthRefusal; }
    bool wasResumed() const { return m_resumed; }
    const QByteArray& authenticatedWith() const { return m_authenticatedWith; }

    // The argument for EHLO: the local host name when it is a valid domain, else the address literal
    // of the connection's local end.
    QByteArray localName() const;

    // AUTH CRAM-MD5's answer to a challenge (RFC 2195): the user, a blank and the hex HMAC-MD5.
    static QByteArray cramMd5Response(
        const QByteArray& username, const QByteArray& password, const QByteArray& challenge);

    // Which reply the session waits for; a failure's detail names it.
    enum class State {
        Idle,
        WaitingForConnection,
        WaitingForTlsHandshake,
        WaitingForGreeting220,
        WaitingForEhlo250,
        WaitingForHelo250,
        WaitingForStartTls220,
        WaitingForAuth235,
        WaitingForAuthChallenge334,
        WaitingForMailFrom250,
        WaitingForRcptTo250,
        WaitingForData354,
        WaitingForMessage250,
        WaitingForQuit221,
    };

private:
    // The sessions logged in ahead.
    // Takes over the oldest prepared session when it suits this client's options; false when there is
    // none. Raises its log-in's failure.
    bool adoptPrepared();
    // A prepared session's log-in, on a thread of its own.
    static std::unique_ptr<SmtpClient> logInAhead(Options options);
    // Starts the sessions wanted that the connection limit allows; the caller holds the pool's lock.
    static void startPreparedSessions();
    // Counts send()'s own connection against the limit while it lasts.
    class Sending;
    // Takes over other's connection and all that was learnt on it.
    void takeSessionOf(SmtpClient& other);
    // QUIT without waiting long for its reply: a session nobody uses.
    void discard();
    // Whether AUTH goes alone to this client's server (it answered a one-step AUTH sent with a letter
    // with a challenge), and noting that it does.
    bool authAlone() const;
    void noteAuthAlone() const;

    // The log-in. When AUTH is done: during the log-in (as a check and the sequential dialogue need
    // it), with the letter's commands when the server takes them pipelined, or with the letter in any
    // case.
    enum class Auth { Now, WithPipelinedLetter, WithLetter };
    void logIn(Auth auth = Auth::Now);
    bool needsAuth() const;
    void connectToServer();
    void sayHello();
    void startTls();
    // Tries the listed mechanisms in order; PLAIN is left out when it was refused already.
    void authenticate(bool plainRefused = false);
    QByteArray plainAuthLine() const;
    QByteArray plainResponse() const;
    bool tryMechanism(const QByteArray& mechanism);
    void authenticateWithToken();

    // The letter's transaction. Whether its commands go in one flight (RFC 2920): the server lists
    // PIPELINING, and a refused command is not to be tried again on the same session.
    bool canPipeline() const;
    // MAIL FROM, RCPT TO for each recipient, DATA and the message, with a pending AUTH first; the
    // QUIT is sent with the message when pipelined. Notes what it writes in m_transaction.
    void transaction(
        const QByteArray& mailFrom, const QList<QByteArray>& recipients, const QByteArray& message);
    void pipelinedTransaction(
        const QByteArray& mailFrom, const QList<QByteArray>& recipients, const QByteArray& message);
    // Raises the log-in's failure when a bearer token would go over a connection that is not encrypted.
    void requireTlsForToken() const;
    // reply with the password or token, as sent in any of the mechanisms' forms, blotted out.
    QString withoutSecrets(QString reply) const;
    void mailFrom(const QByteArray& address);
    void rcptTo(const QByteArray& address);
    void data(const QByteArray& message);
    // Writes the message (dot-stuffed, with its final dot) and what follows it in the same write.
    void writeMessage(const QByteArray& message, const QByteArray& after = QByteArray());
    // Awaits the reply to the message; raises its refusal.
    void awaitMessageReply();

    // The session's end.
    std::optional<SmtpError> quit();
    // Writes QUIT; the failure of the write, if any.
    std::optional<SmtpError> writeQuit();
    // After writeQuit(): awaits QUIT's reply unless its write failed (failure), and ends the session.
    std::optional<SmtpError> endSession(std::optional<SmtpError> failure);

    // The wire. Sends one command line (CR LF added) in a single write.
    void write(const QByteArray& line, SmtpError::Step step);
    // Writes bytes whole; raises SmtpError for the step, naming `what` in its detail.
    void writeBytes(const QByteArray& bytes, SmtpError::Step step, const char* what);
    // Waits for the next reply; raises SmtpError for the step on a timeout, a closed connection or a
    // malformed reply.
    SmtpReply awaitReply(State state, SmtpError::Step step);
    SmtpReply command(const QByteArray& line, State state, SmtpError::Step step);
    // A command retried while the server refuses it, up to the attempts; raises for the step with the
    // last refusal, explained by `explain` when given. With `sent`, the first attempt was written
    // already and only its reply is awaited.
    SmtpReply commandExpecting(const QByteArray& line, State state, SmtpError::Step step, QList<int> codes,
        bool sent = false, const std::function<Bilingual(const SmtpReply&)>& explain = {});
    // What ends this session's waits early: a stop request; after the message went, only once the
    // grace to hear the server's reply has passed.
    void updateInterruptions();
    // Takes the TLS context of the options' trust, and the key of this server's kept session.
    void useTrust();
    // The TLS handshake on the connection, under the trust of the options.
    void handshake();
    [[noreturn]] void failTls(const Bilingual& reason);
    SmtpError temporaryAuthRefusal(const SmtpReply& reply) const;
    void disconnect();
    int attempts() const;

    Options m_options;
    // Where this session's TLS session is kept for the next letter: the server, in a context that
    // stands for what was trusted.
    QString m_sessionKey;
    std::shared_ptr<TlsContext> m_context;
    std::unique_ptr<TlsSocket> m_socket;
    SmtpReplyParser m_parser;
    State m_state = State::Idle;
    QSet<QByteArray> m_capabilities;
    QList<QByteArray> m_authMechanisms;
    QByteArray m_authenticatedWith;
    // The last line of the server's last reply during AUTH, and of its first refusal.
    QString m_lastAuthReply;
    QString m_firstAuthRefusal;
    QString m_messageReply;
    bool m_encrypted = false;
    bool m_resumed = false;
    // AUTH is still due, left for the letter.
    bool m_authPending = false;
    // What the letter under way wrote and heard, the same with and without pipelining.
    SmtpTransaction m_transaction;
    bool m_quitSent = false;
    // When a prepared session's log-in ended.
    std::chrono::steady_clock::time_point m_loggedInAt;
};

} // namespace platform
