#include "auth/SignIn.h"

#include "auth/AccessToken.h"
#include "auth/OAuthError.h"
#include "auth/TerminalInput.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <utility>
#include <vector>

namespace auth {

namespace {

using Kind = OAuthError::Kind;

QString randomText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

[[noreturn]] void refused(const char* sourceText, QList<OAuthError::Argument> arguments = {})
{
    throw OAuthError(Kind::Refused, sourceText, std::move(arguments));
}

void answerBrowser(QTcpSocket& socket, int status, const QString& text)
{
    const QByteArray body
        = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>remetron"
                         "</title></head><body><p>%1</p></body></html>")
              .arg(text.toHtmlEscaped())
              .toUtf8();
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    socket.write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket.flush();
    socket.waitForBytesWritten(2000);
    socket.disconnectFromHost();
}

// The request line's target of one HTTP request, or nothing when none came in time.
QByteArray requestTarget(QTcpSocket& socket)
{
    QByteArray head;
    const QDeadlineTimer deadline(10000);
    while (!head.contains("\r\n\r\n") && head.size() < 16384 && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        head += socket.readAll();
    }
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    if (words.size() < 2 || words.at(0) != "GET")
        return {};
    return words.at(1);
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// An address pasted into the terminal: the redirect's query when it looks like the authorization
// server's answer (it holds a state, a code or an error), whatever host the browser could not reach.
std::optional<QUrlQuery> pastedAnswer(const QString& line)
{
    QString text = line.trimmed();
    // As copied from some terminals and mail programs.
    while (!text.isEmpty() && (text.front() == u'<' || text.front() == u'"' || text.front() == u'\''))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u'>' || text.back() == u'"' || text.back() == u'\''))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("state")) && !query.hasQueryItem(QStringLiteral("code"))
        && !query.hasQueryItem(QStringLiteral("error")))
        return std::nullopt;
    return query;
}

} // namespace

SignIn::SignIn(OAuthProvider provider, QString mailbox, TokenEndpoint::Options endpoint, TokenStore& store,
    QTextStream& out, TerminalInput& in)
    : m_provider(std::move(provider))
    , m_mailbox(std::move(mailbox))
    , m_endpoint(std::move(endpoint))
    , m_store(store)
    , m_out(out)
    , m_in(in)
{
}

QString SignIn::challengeOf(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

SignIn::Result SignIn::run(const Options& options)
{
    m_browserLimit = options.browserLimit;
    if (options.consent && (m_provider.appOnly || m_provider.flow == Flow::Device))
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError",
                "--consent works with the browser sign-in only (OAUTH2FLUXO=NAVEGADOR): the device code flow "
                "cannot ask for consent again, and app-only access has nobody to ask; an administrator can "
                "grant consent in the application's registration instead"));
    if (options.readSecret) {
        m_secret = m_in.secret(std::chrono::minutes(10),
                           [this] {
                               m_out << QCoreApplication::translate(
                                   "SignIn", "The application's client secret (one line; it is not shown): ")
                                     << Qt::flush;
                           })
                       .value_or(QString())
                       .trimmed();
        m_out << '\n' << Qt::flush;
        if (m_secret.isEmpty())
            refused(QT_TRANSLATE_NOOP("OAuthError", "no client secret on standard input"));
    }
    if (m_provider.appOnly && m_secret.isEmpty()) {
        // A secret stored earlier is tried again.
        if (const std::optional<TokenStore::Entry> stored = m_store.read(m_provider.name(), m_mailbox))
            m_secret = stored->appSecret;
        if (m_secret.isEmpty())
            refused(QT_TRANSLATE_NOOP("OAuthError",
                "OAUTH2APLICATIVO=1 needs the application's client secret: remetron --sign-in --app-secret, "
                "with the secret on standard input"));
    }

    TokenEndpoint::Tokens tokens;
    if (m_provider.appOnly)
        tokens = clientCredentials();
    else if (m_provider.flow == Flow::Device)
        tokens = deviceFlow();
    else
        tokens = codeFlow(options);

    Result result;
    result.mailboxConfirmed = !tokens.mailbox.isEmpty();
    result.mailbox = result.mailboxConfirmed ? tokens.mailbox
        : m_provider.appOnly                 ? m_mailbox
                                             : m_provider.account;
    if (result.mailboxConfirmed && !m_provider.appOnly && !sameMailbox(tokens.mailbox, m_provider.account))
        throw OAuthError(Kind::WrongMailbox,
            QT_TRANSLATE_NOOP("OAuthError",
                "signed in as %1, but %2 is %3: sign in as %3, or write %1 in %2; nothing was stored"),
            {tokens.mailbox, m_provider.accountKey, m_provider.account});
    if (!m_provider.appOnly && tokens.refreshToken.isEmpty()) {
        if (m_provider.provider == Provider::Google)
            refused(QT_TRANSLATE_NOOP("OAuthError",
                "Google issued no refresh token, so runs could not renew the access: remove the program's "
                "access at https://myaccount.google.com/permissions and sign in again; nothing was stored"));
        refused(QT_TRANSLATE_NOOP("OAuthError",
            "the authorization server issued no refresh token, so runs could not renew the access: ask for "
            "offline access (offline_access in OAUTH2ESCOPO) and sign in again; nothing was stored"));
    }
    // Google's consent screen lets the user untick the mail: the sign-in would work and every run fail.
    if (!m_provider.appOnly && m_provider.provider == Provider::Google && tokens.grantedScopes) {
        for (const QString& wanted : m_provider.mailScopes()) {
            if (!tokens.grantedScopes->contains(wanted))
                refused(QT_TRANSLATE_NOOP("OAuthError",
                            "the mail scope %1 was not granted (its box was left unticked on the consent "
                            "screen): run remetron --sign-in again and allow access to the mail; nothing was "
                            "stored"),
                    {wanted});
        }
    }

    TokenStore::Entry entry;
    entry.mailbox = tokens.mailbox;
    entry.refreshToken = m_provider.appOnly ? QString() : tokens.refreshToken;
    entry.appSecret = m_secret;
    entry.signedIn = QDateTime::currentDateTimeUtc();
    {
        // Not over a run's renewal, which would put the token of the old sign-in back.
        const TokenStore::Lock lock = TokenStore::lock(m_provider.name(), m_mailbox);
        m_store.write(m_provider.name(), m_mailbox, entry);
    }
    result.storedIn = m_store.describe(m_provider.name(), m_mailbox);
    result.accessTokenExpires = QDateTime::currentDateTimeUtc().addSecs(tokens.expiresIn.count());
    return result;
}

QUrlQuery SignIn::clientForm() const
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), m_provider.clientId);
    if (!m_secret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), m_secret);
    return form;
}

TokenEndpoint::Tokens SignIn::tokensFor(const QUrlQuery& form)
{
    const TokenEndpoint::Answer answer = m_endpoint.post(m_provider.token, form);
    m_endpoint.checkClock(answer);
    return TokenEndpoint::tokensOf(answer);
}

TokenEndpoint::Tokens SignIn::clientCredentials()
{
    QUrlQuery form = clientForm();
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("client_credentials"));
    form.addQueryItem(QStringLiteral("scope"), m_provider.scope);
    return tokensFor(form);
}

// RFC 8628.
TokenEndpoint::Tokens SignIn::deviceFlow()
{
    QUrlQuery request;
    request.addQueryItem(QStringLiteral("client_id"), m_provider.clientId);
    request.addQueryItem(QStringLiteral("scope"), m_provider.signInScope());
    const TokenEndpoint::Answer started = m_endpoint.post(m_provider.device, request);
    if (!started.error.isEmpty())
        throw OAuthError::fromProvider(started.error, started.errorDescription, started.codes);
    const QJsonObject& json = started.json;
    const QString deviceCode = json.value(QLatin1String("device_code")).toString();
    const QString userCode = json.value(QLatin1String("user_code")).toString();
    // Google's name for it is verification_url.
    QString address = json.value(QLatin1String("verification_uri")).toString();
    if (address.isEmpty())
        address = json.value(QLatin1String("verification_url")).toString();
    if (deviceCode.isEmpty() || userCode.isEmpty() || address.isEmpty())
        throw OAuthError(Kind::Endpoint,
            QT_TRANSLATE_NOOP("OAuthError",
                "the device authorization answer lacks device_code, user_code or verification_uri"));
    int interval = json.value(QLatin1String("interval")).toInt(5);
    if (interval <= 0)
        interval = 5;
    const int expiresIn = json.value(QLatin1String("expires_in")).toInt(900);
    m_out << QCoreApplication::translate("SignIn",
        "To sign in as %1, open %2 in a browser, on this or any other device, and enter the code %3")
                 .arg(m_provider.account, address, userCode)
          << '\n'
          << QCoreApplication::translate("SignIn", "Waiting for the sign-in (up to %1 minutes)...")
                 .arg((expiresIn + 59) / 60)
          << '\n'
          << Qt::flush;

    QDeadlineTimer deadline(static_cast<qint64>(expiresIn) * 1000);
    QUrlQuery poll = clientForm();
    poll.addQueryItem(
        QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));
    poll.addQueryItem(QStringLiteral("device_code"), deviceCode);
    for (;;) {
        if (deadline.remainingTime() < static_cast<qint64>(interval) * 1000)
            refused(QT_TRANSLATE_NOOP("OAuthError",
                "the code expired before the sign-in was finished: run remetron --sign-in again and finish "
                "within the time shown"));
        QThread::sleep(static_cast<unsigned long>(interval));
        const TokenEndpoint::Answer answer = m_endpoint.post(m_provider.token, poll);
        if (answer.error == QLatin1String("authorization_pending"))
            continue;
        // RFC 8628, 3.5: every slow_down adds five seconds for good.
        if (answer.error == QLatin1String("slow_down")) {
            interval += 5;
            continue;
        }
        m_endpoint.checkClock(answer);
        return TokenEndpoint::tokensOf(answer);
    }
}

QString SignIn::codeOf(const QUrlQuery& answer, const QString& state)
{
    if (answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        refused(QT_TRANSLATE_NOOP(
            "OAuthError", "the browser's answer did not match the sign-in (state): nothing was stored"));
    const QString error = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).left(80);
    if (!error.isEmpty()) {
        const QString description
            = answer.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded)
                  .simplified()
                  .left(300);
        throw OAuthError::fromProvider(error, description);
    }
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        refused(QT_TRANSLATE_NOOP("OAuthError", "the browser's answer holds no authorization code"));
    return code;
}

// RFC 6749, 4.1 with RFC 7636 and RFC 8252, 7.3.
TokenEndpoint::Tokens SignIn::codeFlow(const Options& options)
{
    // "localhost" may reach either loopback address, as the browser resolves it: both are listened
    // on, at one port.
    std::vector<std::unique_ptr<QTcpServer>> servers;
    servers.push_back(std::make_unique<QTcpServer>());
    if (!servers.front()->listen(QHostAddress::LocalHost, 0))
        refused(QT_TRANSLATE_NOOP("OAuthError", "no loopback port for the browser's answer: %1"),
            {servers.front()->errorString()});
    const quint16 port = servers.front()->serverPort();
    if (m_provider.loopbackHost() == QLatin1String("localhost")) {
        auto v6 = std::make_unique<QTcpServer>();
        if (v6->listen(QHostAddress::LocalHostIPv6, port))
            servers.push_back(std::move(v6));
    }
    const QString redirect = QStringLiteral("http://%1:%2/").arg(m_provider.loopbackHost()).arg(port);
    const QString verifier = randomText(48);
    const QString state = randomText(24);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), m_provider.clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    query.addQueryItem(QStringLiteral("scope"), m_provider.signInScope());
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), challengeOf(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("login_hint"), m_provider.account);
    if (m_provider.wantsOfflineAccessParameter())
        query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    // Forcing consent loops for ever where users may not consent: only on request, or for Google,
    // which issues a refresh token again only with the consent screen shown.
    if (options.consent || m_provider.alwaysAsksForConsent())
        query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    QUrl address = m_provider.authorization;
    QUrlQuery full(address);
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        full.addQueryItem(item.first, item.second);
    address.setQuery(QString::fromLatin1(TokenEndpoint::formEncoded(full)), QUrl::StrictMode);
    const QString shown = address.toString(QUrl::FullyEncoded);

    m_out << QCoreApplication::translate("SignIn", "To sign in as %1, open this address in a browser:")
                 .arg(m_provider.account)
          << "\n\n"
          << shown << "\n\n";
    if (hasDisplay() && !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
        && QProcess::startDetached(QStringLiteral("xdg-open"), {shown}))
        m_out << QCoreApplication::translate("SignIn", "A browser should open by itself.") << '\n';
    m_out << QCoreApplication::translate("SignIn",
        "If the browser runs on another computer (over SSH, say), it cannot come back to this one: "
        "once it has failed to open %1..., copy the whole address from its address bar, paste it here "
        "and press Enter.")
                 .arg(redirect)
          << '\n'
          << QCoreApplication::translate("SignIn", "Waiting for the browser (up to %1 minutes)...")
                 .arg(m_browserLimit.count() / 60)
          << '\n'
          << Qt::flush;

    const auto exchange = [&](const QString& code) {
        QUrlQuery form = clientForm();
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
        form.addQueryItem(QStringLiteral("code"), code);
        form.addQueryItem(QStringLiteral("redirect_uri"), redirect);
        form.addQueryItem(QStringLiteral("code_verifier"), verifier);
        return tokensFor(form);
    };
    const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(m_browserLimit));
    for (;;) {
        if (deadline.hasExpired())
            refused(QT_TRANSLATE_NOOP(
                "OAuthError", "no answer from the browser in time: run remetron --sign-in again"));
        for (const std::unique_ptr<QTcpServer>& server : servers) {
            if (!server->waitForNewConnection(100))
                continue;
            const std::unique_ptr<QTcpSocket> socket(server->nextPendingConnection());
            if (!socket)
                continue;
            const QUrl target(QString::fromLatin1(requestTarget(*socket)));
            if (target.path() != QLatin1String("/")) {
                // A browser's own requests (an icon) are no answer.
                answerBrowser(*socket, 404, QCoreApplication::translate("SignIn", "Not here."));
                continue;
            }
            QString code;
            try {
                code = codeOf(QUrlQuery(target), state);
            } catch (const OAuthError&) {
                // The provider's refusal is an answer all the same; a stranger's is not.
                const bool providers = QUrlQuery(target).hasQueryItem(QStringLiteral("error"));
                answerBrowser(*socket, providers ? 200 : 400,
                    QCoreApplication::translate("SignIn",
                        "The sign-in was not completed: the terminal says why. You can close this page."));
                throw;
            }
            answerBrowser(
                *socket, 200, QCoreApplication::translate("SignIn", "Signed in. You can close this page."));
            return exchange(code);
        }
        if (const std::optional<QString> line = m_in.line(std::chrono::milliseconds(0));
            line && !line->trimmed().isEmpty()) {
            const std::optional<QUrlQuery> answer = pastedAnswer(*line);
            if (!answer) {
                m_out << QCoreApplication::translate("SignIn",
                    "That is not the address the browser was sent to: paste the whole address from its "
                    "address bar; it starts with %1")
                             .arg(redirect)
                      << '\n'
                      << Qt::flush;
                continue;
            }
            return exchange(codeOf(*answer, state));
        }
    }
}

} // namespace auth
