#include "mail/SmtpClient.h"

#include "core/StopSignal.h"
#include "tls/TlsContext.h"
#include "tls/TlsSocket.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Step = SmtpError::Step;
using State = SmtpClient::State;

// TLS sessions (RFC 8446, 2.2) are kept by server in the context of the trust they were set up under
// (TlsContext): the next letter's connection resumes the session instead of a full handshake, whose
// certificate check was done once for that server and that trust. A server that no longer knows the
// session gives a full handshake, with the full check.
QString serverKey(const QString& host, quint16 port)
{
    return host + QLatin1Char('\x1f') + QString::number(port);
}

using Deadline = TlsSocket::Deadline;

Deadline deadlineAfter(std::chrono::milliseconds limit)
{
    return TlsSocket::Clock::now() + limit;
}

// What the session waited for, for a failure's detail.
QString awaited(State state)
{
    switch (state) {
    case State::Idle:
        return QCoreApplication::translate("SmtpClient", "nothing");
    case State::WaitingForConnection:
        return QCoreApplication::translate("SmtpClient", "the connection");
    case State::WaitingForTlsHandshake:
        return QCoreApplication::translate("SmtpClient", "the TLS handshake");
    case State::WaitingForGreeting220:
        return QCoreApplication::translate("SmtpClient", "the greeting");
    case State::WaitingForEhlo250:
        return QCoreApplication::translate("SmtpClient", "the reply to EHLO");
    case State::WaitingForHelo250:
        return QCoreApplication::translate("SmtpClient", "the reply to HELO");
    case State::WaitingForStartTls220:
        return QCoreApplication::translate("SmtpClient", "the reply to STARTTLS");
    case State::WaitingForAuth235:
    case State::WaitingForAuthChallenge334:
        return QCoreApplication::translate("SmtpClient", "the reply to AUTH");
    case State::WaitingForMailFrom250:
        return QCoreApplication::translate("SmtpClient", "the reply to MAIL FROM");
    case State::WaitingForRcptTo250:
        return QCoreApplication::translate("SmtpClient", "the reply to RCPT TO");
    case State::WaitingForData354:
        return QCoreApplication::translate("SmtpClient", "the reply to DATA");
    case State::WaitingForMessage250:
        return QCoreApplication::translate("SmtpClient", "the reply to the message");
    case State::WaitingForQuit221:
        return QCoreApplication::translate("SmtpClient", "the reply to QUIT");
    }
    return QString();
}

QString lastLineOf(const SmtpReply& reply)
{
    return SmtpReply::displayText(reply.lastLine());
}

// A wait or a write that failed on the wire, as the step's failure; a stop request's says so.
SmtpError wireFailure(Step step, const TlsSocket::Error& error, const QString& detail)
{
    return SmtpError(step, QString(), detail)
        .withOutcome(false, error.kind() == TlsSocket::Error::Kind::Interrupted);
}

// RFC 5321, 4.5.2: a line of the message that starts with "." gets another one, so that only the
// terminator is a lone dot. The message itself ends with CR LF.
QByteArray dataPayload(const QByteArray& message)
{
    QByteArray payload;
    payload.reserve(message.size() + 8);
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf('\n', start);
        end = end < 0 ? message.size() : end + 1;
        if (message.at(start) == '.')
            payload += '.';
        payload += QByteArrayView(message).sliced(start, end - start);
        start = end;
    }
    if (!payload.endsWith("\r\n"))
        payload += "\r\n";
    payload += ".\r\n";
    return payload;
}

bool isValidDomain(const QString& name)
{
    static const QRegularExpression domain(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-"
                       "z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return domain.match(name).hasMatch();
}

// The JSON of a refused token (status, schemes, scope) as "status 401, scope ..."; the text itself
// when it is no JSON object.
QString oauthStatusText(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return SmtpReply::displayText(json.left(200));
    QStringList parts;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        parts << it.key() + QLatin1Char(' ') + it.value().toVariant().toString();
    }
    return SmtpReply::displayText(parts.join(QStringLiteral(", ")).left(300).toUtf8());
}

// A letter has several recipients (the customer's, the sender's own copy): the user must see which one
// the server refused to know what to correct.
Bilingual refusedRecipient(const QString& reply, const QByteArray& address)
{
    if (reply.isEmpty())
        return Bilingual::verbatim(reply);
    return bilingual("SmtpClient", "%1 (refused: <%2>)").arg(reply, QString::fromUtf8(address));
}

// An access token renewed since a session was prepared is no other setting: AUTH waits for the
// letter, which logs in with its own.
bool sameSettings(const SmtpClient::Options& a, const SmtpClient::Options& b)
{
    return a.host == b.host && a.port == b.port && a.implicitTls == b.implicitTls && a.startTls == b.startTls
        && a.username == b.username && a.password == b.password
        && a.bearerToken.isEmpty() == b.bearerToken.isEmpty() && a.attempts == b.attempts
        && a.replyTimeout == b.replyTimeout && a.caCertificates == b.caCertificates
        && a.heloName == b.heloName;
}

// The sessions logged in ahead of their letters, oldest first, and what is still to be started.
struct SessionPool {
    std::mutex mutex;
    SmtpClient::Options options;
    int toStart = 0;
    std::deque<std::future<std::unique_ptr<SmtpClient>>> sessions;
    // send() calls under way, each with a connection of its own.
    int sending = 0;
    // The servers that answered a one-step AUTH sent with a letter's commands with a challenge: AUTH
    // goes alone to them until the next prepareSessions().
    QSet<QString> authAlone;
};

SessionPool& pool()
{
    static SessionPool instance;
    return instance;
}

} // namespace

SmtpClient::SmtpClient(Options options)
    : m_options(std::move(options))
{
}

SmtpClient::~SmtpClient()
{
    disconnect();
}

class SmtpClient::Sending {
public:
    Sending()
    {
        const std::lock_guard<std::mutex> lock(pool().mutex);
        ++pool().sending;
    }
    ~Sending()
    {
        const std::lock_guard<std::mutex> lock(pool().mutex);
        --pool().sending;
        startPreparedSessions();
    }
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;
};

std::optional<SmtpError> SmtpClient::send(
    const QByteArray& mailFrom, const QList<QByteArray>& recipients, const QByteArray& message)
{
    const Sending sending;
    m_transaction.begin();
    try {
        bool onPrepared = adoptPrepared();
        if (!onPrepared)
            logIn(Auth::WithPipelinedLetter);
        for (;;) {
            try {
                transaction(mailFrom, recipients, message);
                break;
            } catch (const SmtpError& error) {
                const SmtpTransaction::Retry retry = m_transaction.retryAfter(error, onPrepared);
                if (retry == SmtpTransaction::Retry::No)
                    throw;
                if (retry == SmtpTransaction::Retry::NewSessionAuthAlone)
                    noteAuthAlone();
                m_transaction.retrying(retry);
                disconnect();
                onPrepared = false;
                logIn(Auth::WithPipelinedLetter);
            }
        }
    } catch (const SmtpError& error) {
        throw m_transaction.outcomeOf(error);
    }
    // The server sees the session out while the caller notes the delivery.
    const std::optional<SmtpError> quitSent = m_quitSent ? std::nullopt : writeQuit();
    if (m_options.delivered)
        m_options.delivered();
    return endSession(quitSent);
}

void SmtpClient::transaction(
    const QByteArray& mailFrom, const QList<QByteArray>& recipients, const QByteArray& message)
{
    m_quitSent = false;
    if (canPipeline()) {
        pipelinedTransaction(mailFrom, recipients, message);
        return;
    }
    if (m_authPending) {
        m_authPending = false;
        authenticate();
    }
    m_transaction.writingCommands();
    this->mailFrom(mailFrom);
    for (const QByteArray& recipient : recipients)
        rcptTo(recipient);
    data(message);
}

// RFC 2920: the commands up to DATA go in one write, and their replies are read in order; RFC 4954, 4
// lets a one-step AUTH lead the group. The first refusal is the letter's, as it is without pipelining.
void SmtpClient::pipelinedTransaction(
    const QByteArray& mailFrom, const QList<QByteArray>& recipients, const QByteArray& message)
{
    // A bearer token's log-in may take a challenge answered in turn: it never goes in a flight; nor
    // does AUTH to a server that did not take it so.
    const bool authInFlight = m_authPending && m_options.bearerToken.isEmpty()
        && m_authMechanisms.contains("PLAIN") && !authAlone();
    if (m_authPending && !authInFlight) {
        m_authPending = false;
        authenticate();
    }
    QByteArray flight;
    if (authInFlight)
        flight += plainAuthLine() + "\r\n";
    flight += "MAIL FROM:<" + mailFrom + ">\r\n";
    for (const QByteArray& recipient : recipients)
        flight += "RCPT TO:<" + recipient + ">\r\n";
    flight += "DATA\r\n";
    m_transaction.writingCommands();
    writeBytes(
        flight, authInFlight ? Step::Login : Step::MailFrom, QT_TRANSLATE_NOOP("SmtpClient", "a command"));

    bool authRefused = false;
    std::optional<SmtpError> refusal;
    if (authInFlight) {
        m_authPending = false;
        const SmtpReply reply = awaitReply(State::WaitingForAuth235, Step::Login);
        if (reply.code() == 334) {
            // The server took the next command for the answer to a challenge: nothing after it can
            // be trusted, and nothing of the message went.
            m_transaction.authChallenged();
            disconnect();
            throw SmtpError(Step::Login, reply,
                QCoreApplication::translate("SmtpClient", "challenge to a one-step AUTH"));
        }
        if (reply.code() == 235)
            m_authenticatedWith = "PLAIN";
        else if (reply.code() / 100 == 4)
            refusal = temporaryAuthRefusal(reply);
        else
            authRefused = true;
    }
    // A server that refuses for now may close the session at once (421): what it said first is the
    // letter's failure, not the replies that then never come.
    std::optional<SmtpReply> mail;
    std::optional<SmtpReply> dataReply;
    try {
        mail = awaitReply(State::WaitingForMailFrom250, Step::MailFrom);
        if (mail->code() != 250 && !refusal)
            refusal = SmtpError(Step::MailFrom, *mail,
                QCoreApplication::translate("SmtpClient", "refused: %1")
                    .arg(awaited(State::WaitingForMailFrom250)));
        for (qsizetype i = 0; i < recipients.size(); ++i) {
            const SmtpReply rcpt = awaitReply(State::WaitingForRcptTo250, Step::MailTo);
            if (rcpt.code() != 250 && rcpt.code() != 251 && !refusal)
                refusal = SmtpError(Step::MailTo, rcpt,
                    QCoreApplication::translate("SmtpClient", "refused: %1")
                        .arg(awaited(State::WaitingForRcptTo250)),
                    refusedRecipient(lastLineOf(rcpt), recipients.at(i)));
        }
        dataReply = awaitReply(State::WaitingForData354, Step::MailData);
    } catch (const SmtpError&) {
        if (!refusal)
            throw;
        disconnect();
        throw *refusal;
    }
    if (dataReply->code() == 354) {
        if (refusal) {
            // The server would take the message for the recipients it accepted; a connection closed
            // before the final dot drops the transaction (RFC 5321, 4.1.1.4).
            disconnect();
            throw *refusal;
        }
        writeMessage(message, "QUIT\r\n");
        m_quitSent = true;
        awaitMessageReply();
        return;
    }
    if (authRefused && mail->code() != 250) {
        // As without pipelining: the other mechanisms listed, then the letter again.
        authenticate(true);
        this->mailFrom(mailFrom);
        for (const QByteArray& recipient : recipients)
            rcptTo(recipient);
        data(message);
        return;
    }
    if (refusal)
        throw *refusal;
    throw SmtpError(Step::MailData, *dataReply,
        QCoreApplication::translate("SmtpClient", "refused: %1").arg(awaited(State::WaitingForData354)));
}

std::optional<SmtpError> SmtpClient::checkLogIn()
{
    logIn();
    // send() goes on after a refused AUTH and fails at MAIL FROM; a check must name the step itself.
    if (needsAuth() && m_authenticatedWith.isEmpty()) {
        const QString refusal
            = m_firstAuthRefusal.isEmpty() ? withoutSecrets(m_lastAuthReply) : m_firstAuthRefusal;
        quit();
        throw SmtpError(Step::Login, refusal, QCoreApplication::translate("SmtpClient", "AUTH refused"))
            .withAdvice(SmtpError::adviceForLogIn(refusal, false));
    }
    return quit();
}

std::unique_ptr<SmtpClient> SmtpClient::logInAhead(Options options)
{
    auto client = std::make_unique<SmtpClient>(std::move(options));
    client->logIn(Auth::WithLetter);
    client->m_loggedInAt = std::chrono::steady_clock::now();
    return client;
}

void SmtpClient::startPreparedSessions()
{
    SessionPool& sessions = pool();
    // A stop request ends the run before its next letter.
    if (StopSignal::received() != 0)
        sessions.toStart = 0;
    while (sessions.toStart > 0
        && static_cast<int>(sessions.sessions.size()) + sessions.sending < maxConnections) {
        try {
            sessions.sessions.push_back(std::async(std::launch::async, logInAhead, sessions.options));
        } catch (const std::system_error&) {
            // No thread to spare: the letters log in themselves.
            sessions.toStart = 0;
            return;
        }
        --sessions.toStart;
    }
}

void SmtpClient::prepareSessions(Options options, int letters)
{
    dropPreparedSession();
    options.delivered = nullptr;
    const std::lock_guard<std::mutex> lock(pool().mutex);
    pool().options = std::move(options);
    pool().toStart = std::max(0, letters);
    pool().authAlone.clear();
    startPreparedSessions();
}

void SmtpClient::prepareMoreSessions(int letters)
{
    const std::lock_guard<std::mutex> lock(pool().mutex);
    pool().toStart += std::max(0, letters);
    startPreparedSessions();
}

void SmtpClient::dropPreparedSession() noexcept
{
    try {
        std::deque<std::future<std::unique_ptr<SmtpClient>>> sessions;
        {
            const std::lock_guard<std::mutex> lock(pool().mutex);
            pool().toStart = 0;
            sessions.swap(pool().sessions);
        }
        // After a stop request a log-in under way, perhaps on a server that does not answer, ends at
        // once: its waits watch for the request.
        for (auto& session : sessions) {
            try {
                session.get()->discard();
            } catch (...) {
                // Its log-in failed or was stopped: there is nothing to close.
            }
        }
    } catch (...) {
        // Called as a run ends, from destructors among others: what could not be closed ends with
        // the process.
    }
}

bool SmtpClient::adoptPrepared()
{
    std::future<std::unique_ptr<SmtpClient>> session;
    bool otherSettings = false;
    {
        const std::lock_guard<std::mutex> lock(pool().mutex);
        if (pool().sessions.empty())
            return false;
        otherSettings = !sameSettings(pool().options, m_options);
        if (!otherSettings) {
            session = std::move(pool().sessions.front());
            pool().sessions.pop_front();
        }
    }
    // Sessions for other settings would only hold connections this letter's own log-in needs.
    if (otherSettings) {
        dropPreparedSession();
        return false;
    }
    // A failed log-in is this letter's: a second one would be a second session for one letter.
    const std::unique_ptr<SmtpClient> client = session.get();
    // Under a trust that changed meanwhile the session would not have been set up as it is now. A
    // server that already spoke unasked is closing it (421) or has closed it.
    const bool sameTrust
        = !client->m_context || client->m_context == TlsContext::forTrust(m_options.caCertificates);
    if (!sameTrust || std::chrono::steady_clock::now() - client->m_loggedInAt > preparedSessionFresh
        || client->m_socket->hasUnreadBytes()) {
        client->discard();
        return false;
    }
    takeSessionOf(*client);
    updateInterruptions();
    return true;
}

void SmtpClient::takeSessionOf(SmtpClient& other)
{
    m_sessionKey = std::move(other.m_sessionKey);
    m_context = std::move(other.m_context);
    m_socket = std::move(other.m_socket);
    m_parser = std::move(other.m_parser);
    m_state = other.m_state;
    // Copied: what the other tells of its session stays true of it.
    m_capabilities = other.m_capabilities;
    m_authMechanisms = other.m_authMechanisms;
    m_authenticatedWith = other.m_authenticatedWith;
    m_lastAuthReply = other.m_lastAuthReply;
    m_firstAuthRefusal = other.m_firstAuthRefusal;
    m_encrypted = other.m_encrypted;
    m_resumed = other.m_resumed;
    m_authPending = other.m_authPending;
    other.m_state = State::Idle;
}

void SmtpClient::discard()
{
    m_options.replyTimeout
        = std::min<std::chrono::milliseconds>(m_options.replyTimeout, std::chrono::seconds(2));
    m_options.attempts = 1;
    quit();
}

int SmtpClient::attempts() const
{
    return std::max(1, m_options.attempts);
}

bool SmtpClient::needsAuth() const
{
    return (!m_options.username.isEmpty() || !m_options.password.isEmpty()
               || !m_options.bearerToken.isEmpty())
        && m_capabilities.contains("AUTH");
}

bool SmtpClient::canPipeline() const
{
    return m_capabilities.contains("PIPELINING") && attempts() == 1;
}

bool SmtpClient::authAlone() const
{
    const std::lock_guard<std::mutex> lock(pool().mutex);
    return pool().authAlone.contains(serverKey(m_options.host, m_options.port));
}

void SmtpClient::noteAuthAlone() const
{
    const std::lock_guard<std::mutex> lock(pool().mutex);
    pool().authAlone.insert(serverKey(m_options.host, m_options.port));
}

// The log-in step: a fresh connection for every attempt.
void SmtpClient::logIn(Auth auth)
{
    for (int attempt = 1;; ++attempt) {
        try {
            connectToServer();
            const SmtpReply greeting = awaitReply(State::WaitingForGreeting220, Step::Login);
            if (greeting.code() != 220)
                throw SmtpError(
                    Step::Login, greeting, QCoreApplication::translate("SmtpClient", "greeting refused"));
            sayHello();
            if (m_options.startTls && !m_options.implicitTls && m_capabilities.contains("STARTTLS")) {
                startTls();
                sayHello();
            }
            requireTlsForToken();
            if (needsAuth()) {
                if (auth == Auth::WithLetter || (auth == Auth::WithPipelinedLetter && canPipeline()))
                    m_authPending = true;
                else
                    authenticate();
            }
            return;
        } catch (const SmtpError& error) {
            disconnect();
            if (attempt >= attempts() || error.interrupted())
                throw;
        }
    }
}

void SmtpClient::connectToServer()
{
    disconnect();
    m_parser.clear();
    m_capabilities.clear();
    m_authMechanisms.clear();
    m_authenticatedWith.clear();
    m_lastAuthReply.clear();
    m_firstAuthRefusal.clear();
    m_encrypted = false;
    m_resumed = false;
    m_authPending = false;
    m_context.reset();

    m_socket = std::make_unique<TlsSocket>();
    updateInterruptions();
    const Deadline deadline = deadlineAfter(m_options.replyTimeout);
    m_state = State::WaitingForConnection;
    try {
        m_socket->connect(m_options.host, m_options.port, deadline);
    } catch (const TlsSocket::Error& error) {
        throw wireFailure(Step::Login, error,
            QCoreApplication::translate("SmtpClient", "cannot connect: %1").arg(error.text()));
    }
    if (!m_options.implicitTls && m_options.startTls) {
        // While the server greets, the TLS handshake's first message is built, should STARTTLS be
        // offered; nothing of it is sent before the 220 to STARTTLS and the check that follows it.
        useTrust();
        m_socket->prepareTls(*m_context, m_options.host, m_context->session(m_sessionKey).get());
    }
    if (m_options.implicitTls) {
        try {
            handshake();
        } catch (const TlsSocket::Error& error) {
            if (error.kind() == TlsSocket::Error::Kind::Tls)
                failTls(error.bilingualText());
            throw wireFailure(Step::Login, error,
                QCoreApplication::translate("SmtpClient", "cannot connect over TLS: %1").arg(error.text()));
        }
    }
}

void SmtpClient::useTrust()
{
    // The context is made, and the trust read, when the first letter needs it.
    m_context = TlsContext::forTrust(m_options.caCertificates);
    m_sessionKey = serverKey(m_options.host, m_options.port);
}

void SmtpClient::handshake()
{
    m_state = State::WaitingForTlsHandshake;
    if (!m_context)
        useTrust();
    m_socket->startTls(*m_context, m_options.host, m_context->session(m_sessionKey).get(),
        deadlineAfter(m_options.replyTimeout));
    m_encrypted = true;
    m_resumed = m_socket->isResumed();
}

void SmtpClient::sayHello()
{
    m_capabilities.clear();
    m_authMechanisms.clear();
    const QByteArray name = localName();
    const SmtpReply ehlo = command("EHLO " + name, State::WaitingForEhlo250, Step::Login);
    if (ehlo.code() == 250) {
        const QList<QByteArray> texts = ehlo.texts();
        for (qsizetype i = 1; i < texts.size(); ++i) {
            QList<QByteArray> words = texts.at(i).simplified().split(' ');
            QByteArray keyword = words.takeFirst().toUpper();
            // The "AUTH=LOGIN PLAIN" form of servers from before RFC 4954.
            if (keyword.startsWith("AUTH=")) {
                words.prepend(keyword.mid(5));
                keyword = "AUTH";
            }
            m_capabilities.insert(keyword);
            if (keyword == "AUTH") {
                for (const QByteArray& mechanism : std::as_const(words)) {
                    if (!mechanism.isEmpty() && !m_authMechanisms.contains(mechanism.toUpper()))
                        m_authMechanisms.append(mechanism.toUpper());
                }
            }
        }
        return;
    }
    // RFC 5321, 3.2: a server that refuses EHLO may still take HELO; it then offers no extensions.
    const SmtpReply helo = command("HELO " + name, State::WaitingForHelo250, Step::Login);
    if (helo.code() != 250)
        throw SmtpError(
            Step::Login, helo, QCoreApplication::translate("SmtpClient", "EHLO and HELO refused"));
}

void SmtpClient::startTls()
{
    const SmtpReply reply = command("STARTTLS", State::WaitingForStartTls220, Step::Login);
    if (reply.code() != 220)
        throw SmtpError(Step::Login, reply, QCoreApplication::translate("SmtpClient", "STARTTLS refused"));
    // RFC 3207, 5: whatever arrived after the 220 and before the handshake was sent in plain text by
    // whoever sits on the line, and must never be taken for the server's first reply over TLS.
    // A look at the socket without waiting also catches bytes that reached it but were not read yet.
    if (m_parser.bufferedBytes() > 0 || m_socket->hasUnreadBytes())
        throw SmtpError(Step::Login, bilingual("SmtpClient", "Data received before the TLS handshake"),
            QCoreApplication::translate("SmtpClient", "plain text pipelined after the reply to STARTTLS"));
    try {
        handshake();
    } catch (const TlsSocket::Error& error) {
        if (error.kind() == TlsSocket::Error::Kind::Interrupted)
            throw wireFailure(Step::Login, error,
                QCoreApplication::translate("SmtpClient", "stopped during the TLS handshake"));
        failTls(error.bilingualText());
    }
    // RFC 3207, 4.2: the capabilities learnt before TLS are forgotten; the caller says EHLO again.
    m_parser.clear();
    m_capabilities.clear();
    m_authMechanisms.clear();
}

// RFC 4954. A mechanism the server refuses is no error: the next one is tried, and a server that
// insists on authentication refuses MAIL FROM afterwards. A password is never offered as a bearer
// token (XOAUTH2, OAUTHBEARER): a server that lists those takes it for one, and its refusal would hide
// the first one, which says why the password was refused.
void SmtpClient::authenticate(bool plainRefused)
{
    if (!m_options.bearerToken.isEmpty()) {
        authenticateWithToken();
        return;
    }
    // PLAIN refused already, in a pipelined flight.
    if (plainRefused && m_firstAuthRefusal.isEmpty())
        m_firstAuthRefusal = withoutSecrets(m_lastAuthReply);
    static const QList<QByteArray> preferred {"PLAIN", "LOGIN", "CRAM-MD5"};
    for (const QByteArray& mechanism : preferred) {
        if (plainRefused && mechanism == "PLAIN")
            continue;
        if (!m_authMechanisms.contains(mechanism))
            continue;
        if (tryMechanism(mechanism)) {
            m_authenticatedWith = mechanism;
            return;
        }
        if (m_firstAuthRefusal.isEmpty())
            m_firstAuthRefusal = withoutSecrets(m_lastAuthReply);
    }
}

// A server that repeats what it was sent in its refusal must not put the credentials into a box or a log.
QString SmtpClient::withoutSecrets(QString reply) const
{
    const QByteArray user = m_options.username.toUtf8();
    const QList<QByteArray> secrets {m_options.password.toUtf8(), m_options.bearerToken};
    for (const QByteArray& secret : secrets) {
        if (secret.isEmpty())
            continue;
        // The longer forms first: one may hold another.
        for (const QByteArray& form :
            {QByteArray("user=" + user + "\x01auth=Bearer " + secret + "\x01\x01").toBase64(),
                QByteArray('\0' + user + '\0' + secret).toBase64(), secret.toBase64(), secret})
            reply.replace(QString::fromUtf8(form), QStringLiteral("***"));
    }
    return reply;
}

QByteArray SmtpClient::plainAuthLine() const
{
    return "AUTH PLAIN " + plainResponse();
}

QByteArray SmtpClient::plainResponse() const
{
    return QByteArray('\0' + m_options.username.toUtf8() + '\0' + m_options.password.toUtf8()).toBase64();
}

bool SmtpClient::tryMechanism(const QByteArray& mechanism)
{
    const QByteArray username = m_options.username.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    // A refusal for now is no verdict on the mechanism: the others would be refused the same way.
    auto unlessForNow = [this](SmtpReply reply) {
        if (reply.code() / 100 == 4)
            throw temporaryAuthRefusal(reply);
        return reply;
    };
    auto awaitFinal = [&] { return unlessForNow(awaitReply(State::WaitingForAuth235, Step::Login)); };
    auto awaitChallenge
        = [&] { return unlessForNow(awaitReply(State::WaitingForAuthChallenge334, Step::Login)); };
    // A challenge where the final reply was due: cancel the exchange (RFC 4954, 4) and read its end.
    auto cancel = [&] {
        write("*", Step::Login);
        awaitFinal();
        return false;
    };

    if (mechanism == "PLAIN") {
        // RFC 4616 with the initial response of RFC 4954, 4: one round trip. A server that does not
        // take an initial response asks for it with an empty challenge, and gets it then.
        write(plainAuthLine(), Step::Login);
        SmtpReply reply = awaitFinal();
        if (reply.code() == 334 && reply.texts().constLast().trimmed().isEmpty()) {
            write(plainResponse(), Step::Login);
            reply = awaitFinal();
        }
        return reply.code() == 235 || (reply.code() == 334 && cancel());
    }
    if (mechanism == "LOGIN") {
        write("AUTH LOGIN", Step::Login);
        if (awaitChallenge().code() != 334)
            return false;
        write(username.toBase64(), Step::Login);
        if (awaitChallenge().code() != 334)
            return false;
        write(password.toBase64(), Step::Login);
        const SmtpReply reply = awaitFinal();
        return reply.code() == 235 || (reply.code() == 334 && cancel());
    }
    if (mechanism == "CRAM-MD5") {
        write("AUTH CRAM-MD5", Step::Login);
        const SmtpReply challenge = awaitChallenge();
        if (challenge.code() != 334)
            return false;
        const QByteArray text = QByteArray::fromBase64(challenge.texts().constLast().trimmed());
        write(cramMd5Response(username, password, text).toBase64(), Step::Login);
        const SmtpReply reply = awaitFinal();
        return reply.code() == 235 || (reply.code() == 334 && cancel());
    }
    return false;
}

// XOAUTH2 (the providers' own), or OAUTHBEARER (RFC 7628) where only that is offered. A refused token
// comes back as a 334 whose text is the base64 of a JSON status; the client answers it (XOAUTH2: an
// empty line; OAUTHBEARER: %x01, RFC 7628, 3.2.3) and the server then sends its final refusal. The
// status names what was wrong (an expired token, a missing scope) and goes into the failure.
void SmtpClient::authenticateWithToken()
{
    requireTlsForToken();
    const QByteArray username = m_options.username.toUtf8();
    QByteArray mechanism;
    QByteArray initial;
    if (m_authMechanisms.contains("XOAUTH2")) {
        mechanism = "XOAUTH2";
        initial = "user=" + username
            + "\x01"
              "auth=Bearer "
            + m_options.bearerToken + "\x01\x01";
    } else if (m_authMechanisms.contains("OAUTHBEARER")) {
        mechanism = "OAUTHBEARER";
        // RFC 5801's saslname: "," and "=" escaped.
        QByteArray authzid = username;
        authzid.replace("=", "=3D").replace(",", "=2C");
        initial = "n,a=" + authzid + ",\x01host=" + m_options.host.toUtf8()
            + "\x01port=" + QByteArray::number(m_options.port)
            + "\x01"
              "auth=Bearer "
            + m_options.bearerToken + "\x01\x01";
    } else {
        throw SmtpError(Step::Login,
            bilingual("SmtpClient", "the server offers neither XOAUTH2 nor OAUTHBEARER (it offers %1)")
                .arg(QString::fromLatin1(m_authMechanisms.join(' '))),
            QCoreApplication::translate("SmtpClient", "no OAuth 2.0 mechanism"));
    }
    write("AUTH " + mechanism + ' ' + initial.toBase64(), Step::Login);
    SmtpReply reply = awaitReply(State::WaitingForAuth235, Step::Login);
    if (reply.code() == 235) {
        m_authenticatedWith = mechanism;
        return;
    }
    QString status;
    if (reply.code() == 334) {
        status = oauthStatusText(QByteArray::fromBase64(reply.texts().constLast().trimmed()));
        write(mechanism == "XOAUTH2" ? QByteArray() : QByteArray("AQ=="), Step::Login);
        reply = awaitReply(State::WaitingForAuth235, Step::Login);
    }
    m_firstAuthRefusal = withoutSecrets(lastLineOf(reply));
    Bilingual explanation = Bilingual::verbatim(m_firstAuthRefusal);
    if (!status.isEmpty())
        explanation = explanation + bilingual("SmtpClient", " (the server's status: %1)").arg(status);
    // The reply's code goes with the failure: a refusal for now (454) is no verdict on the token.
    throw SmtpError(Step::Login, reply,
        QCoreApplication::translate("SmtpClient", "AUTH %1 refused").arg(QString::fromLatin1(mechanism)),
        explanation)
        .withAdvice(SmtpError::adviceForLogIn(m_firstAuthRefusal, true));
}

// RFC 7628, 5: a bearer token is as good as a password to whoever reads it, and only TLS keeps it
// from the network. A server that offers no STARTTLS (or a peer that removed it) gets no AUTH and
// no letter.
void SmtpClient::requireTlsForToken() const
{
    if (m_options.bearerToken.isEmpty() || m_encrypted)
        return;
    throw SmtpError(
        Step::Login, QString(), QCoreApplication::translate("SmtpClient", "no TLS for the OAuth 2.0 token"))
        .withAdvice(QT_TRANSLATE_NOOP("SmtpError",
            "the connection is not encrypted, and an OAuth 2.0 token goes only over TLS: set SSL=1 (port "
            "465), "
            "or TLS=1 with a server that offers STARTTLS (port 587)"));
}

void SmtpClient::mailFrom(const QByteArray& address)
{
    commandExpecting("MAIL FROM:<" + address + '>', State::WaitingForMailFrom250, Step::MailFrom, {250});
}

void SmtpClient::rcptTo(const QByteArray& address)
{
    commandExpecting("RCPT TO:<" + address + '>', State::WaitingForRcptTo250, Step::MailTo, {250, 251}, false,
        [&address](const SmtpReply& refusal) { return refusedRecipient(lastLineOf(refusal), address); });
}

// The message is offered once per session: after a refusal of the message itself the server has
// dropped its transaction, and a second copy could only be refused too.
void SmtpClient::data(const QByteArray& message)
{
    commandExpecting("DATA", State::WaitingForData354, Step::MailData, {354});
    writeMessage(message);
    awaitMessageReply();
}

void SmtpClient::writeMessage(const QByteArray& message, const QByteArray& after)
{
    // From the first byte on, the server may come to hold the letter: no second copy on any session.
    m_transaction.writingMessage();
    updateInterruptions();
    writeBytes(dataPayload(message) + after, Step::MailData, QT_TRANSLATE_NOOP("SmtpClient", "the message"));
}

void SmtpClient::awaitMessageReply()
{
    const SmtpReply reply = awaitReply(State::WaitingForMessage250, Step::MailData);
    if (reply.code() != 250)
        throw SmtpError(Step::MailData, reply, QCoreApplication::translate("SmtpClient", "message refused"));
    m_transaction.accepted();
    updateInterruptions();
    m_messageReply = SmtpReply::displayText(reply.lastLine());
}

// The message is delivered by now, so nothing here raises.
std::optional<SmtpError> SmtpClient::quit()
{
    return endSession(writeQuit());
}

std::optional<SmtpError> SmtpClient::writeQuit()
{
    try {
        write("QUIT", Step::Logout);
    } catch (const SmtpError& error) {
        return error;
    }
    return std::nullopt;
}

std::optional<SmtpError> SmtpClient::endSession(std::optional<SmtpError> failure)
{
    if (!failure) {
        try {
            commandExpecting("QUIT", State::WaitingForQuit221, Step::Logout, {221}, true);
        } catch (const SmtpError& error) {
            failure = error;
        }
    }
    if (m_encrypted && m_context)
        m_context->keepSession(m_sessionKey, m_socket->resumableSession());
    disconnect();
    return failure;
}

void SmtpClient::write(const QByteArray& line, SmtpError::Step step)
{
    // The line itself stays out of the error: it may be an AUTH line.
    writeBytes(line + "\r\n", step, QT_TRANSLATE_NOOP("SmtpClient", "a command"));
}

void SmtpClient::writeBytes(const QByteArray& bytes, SmtpError::Step step, const char* what)
{
    try {
        m_socket->write(bytes, deadlineAfter(m_options.replyTimeout));
    } catch (const TlsSocket::Error& error) {
        throw wireFailure(step, error,
            QCoreApplication::translate("SmtpClient", "cannot write %1: %2")
                .arg(QCoreApplication::translate("SmtpClient", what), error.text()));
    }
}

void SmtpClient::updateInterruptions()
{
    if (!m_socket)
        return;
    const bool replyOwed = m_transaction.messageWritten() && !m_transaction.isAccepted();
    m_socket->setInterruptions({{StopSignal::descriptor(),
        replyOwed ? std::chrono::milliseconds(replyAwaitedAfterStop) : std::chrono::milliseconds(0)}});
}

SmtpReply SmtpClient::awaitReply(State state, SmtpError::Step step)
{
    m_state = state;
    const Deadline deadline = deadlineAfter(m_options.replyTimeout);
    for (;;) {
        try {
            if (std::optional<SmtpReply> reply = m_parser.next()) {
                if (state == State::WaitingForAuth235 || state == State::WaitingForAuthChallenge334)
                    m_lastAuthReply = lastLineOf(*reply);
                return *std::move(reply);
            }
        } catch (const SmtpReplyParser::MalformedReply& error) {
            throw SmtpError(step, QString(),
                QCoreApplication::translate("SmtpClient", "malformed %1: %2")
                    .arg(awaited(state), error.message()));
        }
        try {
            m_parser.feed(m_socket->read(deadline));
        } catch (const TlsSocket::Error& error) {
            switch (error.kind()) {
            case TlsSocket::Error::Kind::Closed:
                throw SmtpError(step, QString(),
                    QCoreApplication::translate("SmtpClient", "connection closed while waiting for %1")
                        .arg(awaited(state)));
            case TlsSocket::Error::Kind::Timeout:
                throw SmtpError(step, QString(),
                    QCoreApplication::translate("SmtpClient", "no reply within %1 ms while waiting for %2")
                        .arg(m_options.replyTimeout.count())
                        .arg(awaited(state)));
            case TlsSocket::Error::Kind::Interrupted:
                throw wireFailure(step, error,
                    QCoreApplication::translate("SmtpClient", "stopped while waiting for %1")
                        .arg(awaited(state)));
            case TlsSocket::Error::Kind::Network:
            case TlsSocket::Error::Kind::Tls:
                break;
            }
            throw SmtpError(step, QString(),
                QCoreApplication::translate("SmtpClient", "%1 while waiting for %2")
                    .arg(error.text(), awaited(state)));
        }
    }
}

SmtpReply SmtpClient::command(const QByteArray& line, State state, SmtpError::Step step)
{
    write(line, step);
    return awaitReply(state, step);
}

SmtpReply SmtpClient::commandExpecting(const QByteArray& line, State state, SmtpError::Step step,
    QList<int> codes, bool sent, const std::function<Bilingual(const SmtpReply&)>& explain)
{
    for (int attempt = 1;; ++attempt) {
        const SmtpReply reply = attempt == 1 && sent ? awaitReply(state, step) : command(line, state, step);
        if (codes.contains(reply.code()))
            return reply;
        if (attempt >= attempts())
            throw SmtpError(step, reply,
                QCoreApplication::translate("SmtpClient", "refused: %1").arg(awaited(state)),
                explain ? explain(reply) : Bilingual());
    }
}

// RFC 4954, 6: 454 (temporary authentication failure) and 432 refuse the log-in for now, which a
// provider also says when a mailbox logs in too often.
SmtpError SmtpClient::temporaryAuthRefusal(const SmtpReply& reply) const
{
    return SmtpError(Step::Login, reply, QCoreApplication::translate("SmtpClient", "AUTH refused for now"),
        Bilingual::verbatim(withoutSecrets(lastLineOf(reply))));
}

void SmtpClient::failTls(const Bilingual& reason)
{
    throw SmtpError(Step::Login, reason,
        QCoreApplication::translate("SmtpClient", "TLS failed: %1").arg(reason.reader()));
}

void SmtpClient::disconnect()
{
    if (!m_socket)
        return;
    m_socket->close();
    m_socket.reset();
    m_state = State::Idle;
}

QByteArray SmtpClient::localName() const
{
    if (!m_options.heloName.isEmpty())
        return m_options.heloName;
    const QString host = QHostInfo::localHostName();
    if (isValidDomain(host))
        return host.toLatin1();
    // RFC 5321, 4.1.3: an address literal when there is no usable name.
    const QByteArray literal = m_socket ? m_socket->localAddressLiteral() : QByteArray();
    return literal.isEmpty() ? QByteArray("[127.0.0.1]") : literal;
}

QByteArray SmtpClient::cramMd5Response(
    const QByteArray& username, const QByteArray& password, const QByteArray& challenge)
{
    return username + ' '
        + QMessageAuthenticationCode::hash(challenge, password, QCryptographicHash::Md5).toHex();
}

} // namespace platform
