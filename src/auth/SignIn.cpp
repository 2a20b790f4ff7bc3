#include "auth/SignIn.h"

#include "auth/AccessToken.h"
#include "auth/OAuthError.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QUrlQuery>

#include <memory>
#include <utility>

namespace auth {

namespace {

QString randomText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

[[noreturn]] void refused(const QString& message)
{
    throw OAuthError(OAuthError::Kind::Refused, message);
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

} // namespace

SignIn::SignIn(OAuthProvider provider, QString mailbox, TokenEndpoint::Options endpoint, TokenStore& store,
    QTextStream& out, QTextStream& in)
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
    if (options.readSecret) {
        m_out << "The application's client secret (one line, not shown anywhere): " << Qt::flush;
        m_secret = m_in.readLine().trimmed();
        m_out << '\n' << Qt::flush;
        if (m_secret.isEmpty())
            refused(QStringLiteral("no client secret on standard input"));
    }
    if (m_provider.appOnly && m_secret.isEmpty()) {
        // A secret stored earlier is tried again.
        if (const std::optional<TokenStore::Entry> stored = m_store.read(m_provider.name(), m_mailbox))
            m_secret = stored->appSecret;
        if (m_secret.isEmpty())
            refused(QStringLiteral("OAUTH2APLICATIVO=1 needs the application's client secret: remetron "
                                   "--sign-in --app-secret, with the secret on standard input"));
    }

    TokenEndpoint::Tokens tokens;
    if (m_provider.appOnly)
        tokens = clientCredentials();
    else if (!m_provider.device.isEmpty())
        tokens = deviceFlow();
    else
        tokens = codeFlow(options);

    Result result;
    result.mailboxConfirmed = !tokens.mailbox.isEmpty();
    result.mailbox = result.mailboxConfirmed ? tokens.mailbox : m_mailbox;
    if (result.mailboxConfirmed && !sameMailbox(tokens.mailbox, m_mailbox))
        throw OAuthError(OAuthError::Kind::WrongMailbox,
            QStringLiteral(
                "signed in as %1, but USUARIOEMAIL is %2: sign in as %2, or write %1 in USUARIOEMAIL; "
                "nothing was stored")
                .arg(tokens.mailbox, m_mailbox));
    if (!m_provider.appOnly && tokens.refreshToken.isEmpty())
        refused(
            QStringLiteral("the authorization server issued no refresh token, so the program could not go "
                           "on without a new sign-in; nothing was stored"));

    TokenStore::Entry entry;
    entry.mailbox = tokens.mailbox;
    entry.refreshToken = m_provider.appOnly ? QString() : tokens.refreshToken;
    entry.appSecret = m_secret;
    entry.signedIn = QDateTime::currentDateTimeUtc();
    m_store.write(m_provider.name(), m_mailbox, entry);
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

TokenEndpoint::Tokens SignIn::clientCredentials()
{
    QUrlQuery form = clientForm();
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("client_credentials"));
    form.addQueryItem(QStringLiteral("scope"), m_provider.scope);
    return TokenEndpoint::tokensOf(m_endpoint.post(m_provider.token, form));
}

// RFC 8628.
TokenEndpoint::Tokens SignIn::deviceFlow()
{
    QUrlQuery request;
    request.addQueryItem(QStringLiteral("client_id"), m_provider.clientId);
    request.addQueryItem(QStringLiteral("scope"), m_provider.signInScope());
    const TokenEndpoint::Answer started = m_endpoint.post(m_provider.device, request);
    if (!started.error.isEmpty())
        refused(
            QStringLiteral("the device authorization was refused: %1").arg(TokenEndpoint::describe(started)));
    const QJsonObject& json = started.json;
    const QString deviceCode = json.value(QLatin1String("device_code")).toString();
    const QString userCode = json.value(QLatin1String("user_code")).toString();
    // Google's name for it is verification_url.
    QString address = json.value(QLatin1String("verification_uri")).toString();
    if (address.isEmpty())
        address = json.value(QLatin1String("verification_url")).toString();
    if (deviceCode.isEmpty() || userCode.isEmpty() || address.isEmpty())
        throw OAuthError(OAuthError::Kind::Endpoint,
            QStringLiteral(
                "the device authorization answer lacks device_code, user_code or verification_uri"));
    int interval = json.value(QLatin1String("interval")).toInt(5);
    if (interval <= 0)
        interval = 5;
    const int expiresIn = json.value(QLatin1String("expires_in")).toInt(900);
    m_out << QStringLiteral(
        "To sign in as %1, open %2 in a browser, on this or any other device, and enter the "
        "code %3\n")
                 .arg(m_mailbox, address, userCode)
          << QStringLiteral("Waiting for the sign-in (up to %1 minutes)...\n").arg((expiresIn + 59) / 60)
          << Qt::flush;

    QDeadlineTimer deadline(static_cast<qint64>(expiresIn) * 1000);
    QUrlQuery poll = clientForm();
    poll.addQueryItem(
        QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));
    poll.addQueryItem(QStringLiteral("device_code"), deviceCode);
    for (;;) {
        if (deadline.remainingTime() < static_cast<qint64>(interval) * 1000)
            refused(QStringLiteral(
                "the code expired before the sign-in was finished: run remetron --sign-in again"));
        QThread::sleep(static_cast<unsigned long>(interval));
        const TokenEndpoint::Answer answer = m_endpoint.post(m_provider.token, poll);
        if (answer.error == QLatin1String("authorization_pending"))
            continue;
        // RFC 8628, 3.5: every slow_down adds five seconds for good.
        if (answer.error == QLatin1String("slow_down")) {
            interval += 5;
            continue;
        }
        if (answer.error == QLatin1String("expired_token"))
            refused(QStringLiteral(
                "the code expired before the sign-in was finished: run remetron --sign-in again"));
        if (answer.error == QLatin1String("access_denied"))
            refused(
                QStringLiteral("the sign-in was declined (access_denied); where users may not consent, an "
                               "administrator must grant the application's permission first"));
        return TokenEndpoint::tokensOf(answer);
    }
}

// RFC 6749, 4.1 with RFC 7636 and RFC 8252, 7.3.
TokenEndpoint::Tokens SignIn::codeFlow(const Options& options)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        refused(QStringLiteral("no loopback port for the browser's answer: %1").arg(server.errorString()));
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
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
    query.addQueryItem(QStringLiteral("login_hint"), m_mailbox);
    if (m_provider.wantsOfflineAccessParameter())
        query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    // Forcing consent loops for ever where users may not consent: only on request.
    if (options.consent)
        query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    QUrl address = m_provider.authorization;
    QUrlQuery full(address);
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        full.addQueryItem(item.first, item.second);
    address.setQuery(QString::fromLatin1(TokenEndpoint::formEncoded(full)), QUrl::StrictMode);
    const QString shown = address.toString(QUrl::FullyEncoded);

    m_out << QStringLiteral("To sign in as %1, open this address in a browser on this computer:\n\n%2\n\n")
                 .arg(m_mailbox, shown);
    if (hasDisplay() && !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
        && QProcess::startDetached(QStringLiteral("xdg-open"), {shown}))
        m_out << "A browser should open by itself.\n";
    m_out
        << QStringLiteral("Waiting for the browser (up to %1 minutes)...\n").arg(m_browserLimit.count() / 60)
        << Qt::flush;

    const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(m_browserLimit));
    QString code;
    while (code.isEmpty()) {
        if (deadline.hasExpired() || !server.waitForNewConnection(static_cast<int>(deadline.remainingTime())))
            refused(QStringLiteral("no answer from the browser in time: run remetron --sign-in again"));
        const std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            continue;
        const QUrl target(QString::fromLatin1(requestTarget(*socket)));
        if (target.path() != QLatin1String("/")) {
            // A browser's own requests (an icon) are no answer.
            answerBrowser(*socket, 404, QStringLiteral("Not here."));
            continue;
        }
        const QUrlQuery answer(target);
        if (answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state) {
            answerBrowser(*socket, 400, QStringLiteral("This answer does not belong to this sign-in."));
            refused(
                QStringLiteral("the browser's answer did not match the sign-in (state): nothing was stored"));
        }
        const QString error = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        if (!error.isEmpty()) {
            answerBrowser(
                *socket, 200, QStringLiteral("The sign-in was not completed. You can close this page."));
            refused(QStringLiteral("the sign-in was declined (%1)").arg(error.left(80)));
        }
        code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        if (code.isEmpty()) {
            answerBrowser(*socket, 400, QStringLiteral("The answer holds no code."));
            refused(QStringLiteral("the browser's answer holds no authorization code"));
        }
        answerBrowser(*socket, 200, QStringLiteral("Signed in. You can close this page."));
    }

    QUrlQuery form = clientForm();
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    form.addQueryItem(QStringLiteral("code_verifier"), verifier);
    return TokenEndpoint::tokensOf(m_endpoint.post(m_provider.token, form));
}

} // namespace auth
