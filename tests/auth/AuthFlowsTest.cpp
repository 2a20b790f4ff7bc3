// Signing in, refreshing and the token store against a private authorization server over HTTPS
// (oauth_server.py), its certificate from the tests' CA, with a browser stand-in for the loopback
// redirect; and every bad day of the token endpoint.
#include "OAuthServer.h"
#include "PythonServerProcess.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "ScopedEnvironment.h"
#include "TestCertificates.h"
#include "TypedInput.h"
#include "auth/AccessToken.h"
#include "auth/OAuthError.h"
#include "auth/SignIn.h"
#include "auth/TokenStore.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sys/stat.h>
#include <thread>

using auth::AccessToken;
using auth::OAuthError;
using auth::OAuthProvider;
using auth::SignIn;
using auth::TokenEndpoint;
using auth::TokenStore;
using Kind = auth::OAuthError::Kind;

namespace {

const QString mailbox = QStringLiteral("remetente@oficina.test");
const QString other = QStringLiteral("OUTRO");

// What the program prints, kept; the first authorization address it prints is followed by the browser
// stand-in, as a user's browser would.
class Terminal : public QIODevice {
public:
    explicit Terminal(bool browse)
        : m_browse(browse)
    {
        open(QIODevice::WriteOnly);
    }
    ~Terminal() override
    {
        if (m_browser.state() != QProcess::NotRunning) {
            m_browser.kill();
            m_browser.waitForFinished();
        }
    }
    // Also read from another thread while the sign-in waits.
    QString text() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    // The browser stand-in's exit code; -1 when it did not run or end.
    int browserResult()
    {
        if (m_browser.state() == QProcess::NotRunning && m_browser.exitStatus() == QProcess::NormalExit
            && m_started)
            return m_browser.exitCode();
        return m_browser.waitForFinished(30000) ? m_browser.exitCode() : -1;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const QString all = [&] {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_text += QString::fromUtf8(data, size);
            return m_text;
        }();
        static const QRegularExpression address(QStringLiteral("(https://\\S+/authorize\\?\\S+)"));
        const QRegularExpressionMatch found = address.match(all);
        if (m_browse && !m_started && found.hasMatch()) {
            m_started = true;
            m_browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_browser.start(QStringLiteral("/usr/bin/python3"),
                {PythonServerProcess::scriptFolder() + QStringLiteral("/oauth_browser.py"),
                    QStringLiteral("--ca"), TestCertificates::shared().caFile(), found.captured(1)});
        }
        return size;
    }

private:
    bool m_browse;
    bool m_started = false;
    mutable std::mutex m_mutex;
    QString m_text;
    QProcess m_browser;
};

class AuthFlows : public testing::Test {
protected:
    OAuthProvider provider(bool device = true) const
    {
        OAuthProvider p;
        p.provider = auth::Provider::Other;
        p.clientId = server.options().clientId;
        p.authorization = QUrl(server.url(QStringLiteral("/authorize")));
        if (device)
            p.device = QUrl(server.url(QStringLiteral("/device")));
        p.flow = device ? auth::Flow::Device : auth::Flow::Browser;
        p.account = mailbox;
        p.token = QUrl(server.url(QStringLiteral("/token")));
        p.scope = QStringLiteral("https://mail.test/smtp offline_access");
        return p;
    }

    // Signs in with the device flow (or the code flow through the browser stand-in); the terminal's
    // text in *printed.
    SignIn::Result signIn(const OAuthProvider& p, const SignIn::Options& options = {},
        QString* printed = nullptr, const QString& input = QString())
    {
        Terminal terminal(p.device.isEmpty());
        QTextStream out(&terminal);
        TypedInput in(input.toUtf8());
        TokenStore store(auth::Store::File);
        SignIn flow(p, mailbox, endpoint, store, out, in.input());
        const auto finish = [&] {
            out.flush();
            if (printed)
                *printed = terminal.text();
            if (p.device.isEmpty() && !p.appOnly) {
                EXPECT_EQ(terminal.browserResult(), 0) << terminal.text().toStdString();
            }
        };
        try {
            SignIn::Result result = flow.run(options);
            finish();
            return result;
        } catch (...) {
            finish();
            throw;
        }
    }

    AccessToken accessToken(const OAuthProvider& p) const
    {
        return AccessToken(p, mailbox, endpoint, TokenStore(auth::Store::File));
    }

    std::optional<TokenStore::Entry> stored(const QString& providerName = other) const
    {
        return TokenStore(auth::Store::File).read(providerName, mailbox);
    }

    static Kind kindOf(const std::function<void()>& step)
    {
        try {
            step();
        } catch (const OAuthError& error) {
            lastMessage() = error.message();
            return error.kind();
        }
        ADD_FAILURE() << "no OAuthError";
        return Kind::Settings;
    }
    static QString& lastMessage()
    {
        static QString message;
        return message;
    }

    ScopedEnvironment caFile {"SSL_CERT_FILE", TestCertificates::shared().caFile()};
    ScopedEnvironment caDir {"SSL_CERT_DIR", QString()};
    QTemporaryDir state;
    ScopedEnvironment stateHome {"XDG_STATE_HOME", state.path()};
    OAuthServer server;
    TokenEndpoint::Options endpoint;
};

TEST_F(AuthFlows, DeviceSignInStoresTheRefreshTokenInAPrivateFileAndPrintsTheCode)
{
    QString printed;
    const SignIn::Result result = signIn(provider(), {}, &printed);
    EXPECT_EQ(result.mailbox, mailbox);
    EXPECT_TRUE(result.mailboxConfirmed);
    EXPECT_TRUE(printed.contains(server.url(QStringLiteral("/device-login")))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("WDJB-MJHT"))) << printed.toStdString();

    const QStringList issued = server.refreshTokensIssued();
    ASSERT_EQ(issued.size(), 1);
    const std::optional<TokenStore::Entry> entry = stored();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->refreshToken, issued.first());
    EXPECT_EQ(entry->mailbox, mailbox);
    EXPECT_FALSE(printed.contains(issued.first()));

    const QString path = TokenStore::filePath(other, mailbox);
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The only file that holds it.
    QDirIterator files(state.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString name = files.next();
        QFile contents(name);
        ASSERT_TRUE(contents.open(QIODevice::ReadOnly));
        EXPECT_EQ(contents.readAll().contains(issued.first().toUtf8()), name == path) << name.toStdString();
    }

    // A store another user could read is not trusted.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    EXPECT_EQ(kindOf([&] { stored(); }), Kind::Store);
}

struct DeviceRow {
    const char* name;
    QStringList polls; // the errors answered before success
    int expiresIn; // of the device code
    std::optional<Kind> failure;
    QString message; // a part of the failure's message
    int atLeastSeconds; // how long the polling took at least
    friend void PrintTo(const DeviceRow& row, std::ostream* out) { printRowName(row, out); }
};

class DeviceFlow : public AuthFlows, public testing::WithParamInterface<DeviceRow> { };

TEST_P(DeviceFlow, PollsAtTheServersPaceUntilItAnswers)
{
    const DeviceRow& row = GetParam();
    QJsonObject control;
    control.insert(QStringLiteral("device_polls"), QJsonArray::fromStringList(row.polls));
    control.insert(QStringLiteral("device_expires_in"), row.expiresIn);
    server.setControl(control);
    QElapsedTimer timer;
    timer.start();
    if (row.failure) {
        EXPECT_EQ(kindOf([&] { signIn(provider()); }), *row.failure);
        EXPECT_TRUE(lastMessage().contains(row.message)) << lastMessage().toStdString();
        EXPECT_FALSE(stored().has_value());
    } else {
        EXPECT_EQ(signIn(provider()).mailbox, mailbox);
        EXPECT_TRUE(stored().has_value());
    }
    EXPECT_GE(timer.elapsed(), row.atLeastSeconds * 1000);
}

const QString pending = QStringLiteral("authorization_pending");

INSTANTIATE_TEST_SUITE_P(Rows, DeviceFlow,
    testing::Values(DeviceRow {"Pending", {pending, pending}, 60, std::nullopt, {}, 3},
        // RFC 8628: five seconds more for every slow_down, from then on.
        DeviceRow {"SlowDown", {QStringLiteral("slow_down"), pending}, 60, std::nullopt, {}, 1 + 6 + 6},
        DeviceRow {"Denied", {pending, QStringLiteral("access_denied")}, 60, Kind::Refused,
            QStringLiteral(
                "the sign-in or the consent was refused (access_denied): run remetron --sign-in again"),
            2},
        // Microsoft's word for a user who pressed "Cancel" on its page.
        DeviceRow {"Declined", {QStringLiteral("authorization_declined")}, 60, Kind::Refused,
            QStringLiteral("the sign-in was declined on the provider's page (authorization_declined)"), 1},
        DeviceRow {"BadCode", {QStringLiteral("bad_verification_code")}, 60, Kind::Refused,
            QStringLiteral("the provider did not recognise the code (bad_verification_code)"), 1},
        DeviceRow {"ExpiredToken", {QStringLiteral("expired_token")}, 60, Kind::Refused,
            QStringLiteral("the code expired before the sign-in was finished"), 1},
        DeviceRow {"CodeRunsOut", QStringList(20, pending), 3, Kind::Refused,
            QStringLiteral("the code expired before the sign-in was finished"), 2}),
    RowName());

struct CodeRow {
    const char* name;
    auth::Provider provider;
    bool consent;
    QString authorizeError;
    bool signedIn;
    friend void PrintTo(const CodeRow& row, std::ostream* out) { printRowName(row, out); }
};

class CodeFlow : public AuthFlows, public testing::WithParamInterface<CodeRow> { };

TEST_P(CodeFlow, SendsTheBrowserToTheLoopbackWithPkceAndState)
{
    const CodeRow& row = GetParam();
    if (!row.authorizeError.isEmpty())
        server.setControl({{QStringLiteral("authorize_error"), row.authorizeError}});
    SignIn::Options options;
    options.consent = row.consent;
    options.browserLimit = std::chrono::seconds(60);
    QString printed;
    OAuthProvider p = provider(false);
    p.provider = row.provider;
    if (row.signedIn) {
        EXPECT_EQ(signIn(p, options, &printed).mailbox, mailbox);
        // The server checked the verifier against the challenge before it issued the token.
        ASSERT_TRUE(stored(p.name()).has_value());
        EXPECT_EQ(stored(p.name())->refreshToken, server.refreshTokensIssued().value(0));
    } else {
        EXPECT_EQ(kindOf([&] { signIn(p, options, &printed); }), Kind::Refused);
        EXPECT_TRUE(lastMessage().contains(row.authorizeError)) << lastMessage().toStdString();
        EXPECT_FALSE(stored(p.name()).has_value());
    }
    const QJsonArray requests = server.state().value(QLatin1String("authorize")).toArray();
    ASSERT_EQ(requests.size(), 1) << printed.toStdString();
    const QJsonObject request = requests.first().toObject();
    EXPECT_EQ(request.value(QLatin1String("code_challenge_method")).toString(), QStringLiteral("S256"));
    EXPECT_EQ(request.value(QLatin1String("code_challenge")).toString().size(), 43);
    EXPECT_GE(request.value(QLatin1String("state")).toString().size(), 32);
    EXPECT_TRUE(request.value(QLatin1String("redirect_uri"))
            .toString()
            .startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_EQ(request.value(QLatin1String("scope")).toString(),
        QStringLiteral("https://mail.test/smtp offline_access openid email"));
    // Consent is asked for only when the user says so, since forcing it loops where users may not
    // consent; but always of Google, which gives a second sign-in no refresh token otherwise.
    const bool consent = row.consent || row.provider == auth::Provider::Google;
    EXPECT_EQ(request.contains(QLatin1String("prompt")), consent);
    if (consent) {
        EXPECT_EQ(request.value(QLatin1String("prompt")).toString(), QStringLiteral("consent"));
    }
    // Google gives a refresh token only to a request for offline access.
    EXPECT_EQ(request.value(QLatin1String("access_type")).toString(),
        row.provider == auth::Provider::Google ? QStringLiteral("offline") : QString());
    EXPECT_EQ(request.value(QLatin1String("login_hint")).toString(), mailbox);
}

INSTANTIATE_TEST_SUITE_P(Rows, CodeFlow,
    testing::Values(CodeRow {"SignsIn", auth::Provider::Other, false, {}, true},
        CodeRow {"Consent", auth::Provider::Other, true, {}, true},
        CodeRow {"Google", auth::Provider::Google, false, {}, true},
        CodeRow {"Declined", auth::Provider::Other, false, QStringLiteral("access_denied"), false}),
    RowName());

TEST_F(AuthFlows, ABrowserAnswerOfAnotherSignInIsRefused)
{
    const OAuthProvider p = provider(false);
    Terminal terminal(false);
    QTextStream out(&terminal);
    TypedInput in;
    TokenStore store(auth::Store::File);
    SignIn flow(p, mailbox, endpoint, store, out, in.input());
    // A page elsewhere sends the browser to the loopback with a code and a state of its own.
    std::thread attacker([&terminal] {
        for (int i = 0; i < 200; ++i) {
            static const QRegularExpression redirect(
                QStringLiteral("redirect_uri=http%3A%2F%2F127.0.0.1%3A(\\d+)"));
            const QRegularExpressionMatch found = redirect.match(terminal.text());
            if (found.hasMatch()) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, found.captured(1).toUShort());
                if (socket.waitForConnected(5000)) {
                    socket.write("GET /?code=forged&state=forged HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                    socket.waitForBytesWritten(5000);
                    socket.waitForReadyRead(5000);
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    SignIn::Options options;
    options.browserLimit = std::chrono::seconds(30);
    EXPECT_EQ(kindOf([&] { flow.run(options); }), Kind::Refused);
    attacker.join();
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("(state)"))) << lastMessage().toStdString();
    EXPECT_EQ(server.requests(QStringLiteral("authorization_code")), 0);
    EXPECT_FALSE(stored().has_value());
}

TEST_F(AuthFlows, ARunAsksOnceAndStoresTheRotatedRefreshTokenBeforeUsingTheAccessToken)
{
    signIn(provider());
    const QString first = stored()->refreshToken;
    AccessToken token = accessToken(provider());
    const QString access = token.current();
    EXPECT_EQ(access, server.accessToken());
    EXPECT_EQ(token.requests(), 1);
    EXPECT_EQ(token.current(), access);
    EXPECT_EQ(token.requests(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("refresh_token")), 1);
    // Rotated: the new one is stored and the old one is dead.
    const QString second = stored()->refreshToken;
    EXPECT_NE(second, first);
    EXPECT_EQ(second, server.refreshTokensIssued().last());
    TokenStore oldOne(auth::Store::File);
    TokenStore::Entry entry = *stored();
    entry.refreshToken = first;
    oldOne.write(other, mailbox, entry);
    EXPECT_EQ(kindOf([&] { accessToken(provider()).current(); }), Kind::SignInAgain);
}

TEST_F(AuthFlows, ATokenThatWouldExpireDuringTheRunIsRenewedBeforeTheNextLetter)
{
    signIn(provider());
    server.setControl({{QStringLiteral("expires_in"), 60}});
    AccessToken token = accessToken(provider());
    const QString first = token.current(std::chrono::seconds(30));
    EXPECT_EQ(token.requests(), 1);
    EXPECT_EQ(token.current(std::chrono::seconds(30)), first);
    // Within the margin: asked again.
    const QString second = token.current(std::chrono::seconds(120));
    EXPECT_NE(second, first);
    EXPECT_EQ(token.requests(), 2);
    EXPECT_EQ(stored()->refreshToken, server.refreshTokensIssued().last());
}

TEST_F(AuthFlows, ANewRefreshTokenThatCannotBeStoredIsNeverUsed)
{
    signIn(provider());
    // Something in the way of the new file (a folder: even root cannot write over it).
    const QString path = TokenStore::filePath(other, mailbox);
    ASSERT_TRUE(QDir().mkdir(path + QStringLiteral(".new")));
    AccessToken token = accessToken(provider());
    EXPECT_EQ(kindOf([&] { token.current(); }), Kind::Store);
    EXPECT_TRUE(lastMessage().contains(path)) << lastMessage().toStdString();
    QDir().rmdir(path + QStringLiteral(".new"));
    // Kept for the run: no second request.
    EXPECT_EQ(kindOf([&] { token.current(); }), Kind::Store);
    EXPECT_EQ(token.requests(), 1);
}

TEST_F(AuthFlows, AppOnlySignInKeepsTheSecretAndNoRefreshToken)
{
    OAuthServer::Options options;
    options.clientSecret = QStringLiteral("app-secret-value");
    const OAuthServer app(options);
    OAuthProvider p;
    p.clientId = app.options().clientId;
    p.token = QUrl(app.url(QStringLiteral("/token")));
    p.scope = QStringLiteral("https://mail.test/.default");
    p.appOnly = true;

    EXPECT_EQ(kindOf([&] {
        SignIn::Options readSecret;
        readSecret.readSecret = true;
        signIn(p, readSecret, nullptr, QStringLiteral("wrong-secret\n"));
    }),
        Kind::Settings);
    EXPECT_TRUE(
        lastMessage().startsWith(QStringLiteral("the provider does not know the application or its secret")))
        << lastMessage().toStdString();
    EXPECT_FALSE(stored().has_value());

    SignIn::Options readSecret;
    readSecret.readSecret = true;
    QString printed;
    const SignIn::Result result = signIn(p, readSecret, &printed, QStringLiteral("app-secret-value\n"));
    EXPECT_EQ(result.mailbox, mailbox);
    EXPECT_FALSE(result.mailboxConfirmed);
    EXPECT_FALSE(printed.contains(QStringLiteral("app-secret-value")));
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->appSecret, QStringLiteral("app-secret-value"));
    EXPECT_TRUE(stored()->refreshToken.isEmpty());
    AccessToken token = accessToken(p);
    const QString access = token.current();
    EXPECT_EQ(access, app.accessToken());
    // The refused secret, the sign-in's own check, and the run's.
    EXPECT_EQ(app.requests(QStringLiteral("client_credentials")), 3);
}

// ---- The bad days of a run

struct BadDayRow {
    const char* name;
    std::function<void(const OAuthServer&, OAuthProvider&)> arrange;
    Kind kind;
    QString message; // a part of the message
    friend void PrintTo(const BadDayRow& row, std::ostream* out) { printRowName(row, out); }
};

class BadDay : public AuthFlows, public testing::WithParamInterface<BadDayRow> { };

TEST_P(BadDay, GivesOneClearReasonAndAsksNoMore)
{
    const BadDayRow& row = GetParam();
    signIn(provider());
    const QString refresh = stored()->refreshToken;
    OAuthProvider p = provider();
    std::optional<ScopedEnvironment> untrusted;
    if (row.kind == Kind::Untrusted)
        untrusted.emplace("SSL_CERT_FILE", QString());
    row.arrange(server, p);
    endpoint.timeout = std::chrono::seconds(3);
    AccessToken token(p, mailbox, endpoint, TokenStore(auth::Store::File));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(kindOf([&] { token.current(); }), row.kind);
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_TRUE(lastMessage().contains(row.message)) << lastMessage().toStdString();
    EXPECT_FALSE(lastMessage().contains(refresh));
    const int requests = server.requests(QStringLiteral("refresh_token"));
    EXPECT_EQ(kindOf([&] { token.current(); }), row.kind);
    EXPECT_EQ(server.requests(QStringLiteral("refresh_token")), requests);
}

void control(const OAuthServer& server, const char* key, const QJsonValue& value)
{
    server.setControl({{QString::fromLatin1(key), value}});
}

INSTANTIATE_TEST_SUITE_P(Rows, BadDay,
    testing::Values(
        BadDayRow {"Revoked", [](const OAuthServer& s, OAuthProvider&) { s.revokeAll(); }, Kind::SignInAgain,
            QStringLiteral("(invalid_grant: AADSTS70000: the refresh token was revoked or has expired): "
                           "sign in again: remetron --sign-in")},
        BadDayRow {"NotSignedIn",
            [](const OAuthServer&, OAuthProvider& p) {
                p.clientId += QStringLiteral("x");
                p.provider = auth::Provider::Microsoft;
            },
            Kind::NotSignedIn, QStringLiteral("no sign-in yet for remetente@oficina.test with MICROSOFT")},
        BadDayRow {"Down",
            [](const OAuthServer& s, OAuthProvider&) { control(s, "mode", QStringLiteral("down")); },
            Kind::Endpoint, QStringLiteral("answered HTTP 503 with text/html, not a token answer")},
        BadDayRow {"HtmlPage",
            [](const OAuthServer& s, OAuthProvider&) { control(s, "mode", QStringLiteral("html")); },
            Kind::Endpoint, QStringLiteral("answered HTTP 200 with text/html, not a token answer")},
        BadDayRow {"Garbage",
            [](const OAuthServer& s, OAuthProvider&) { control(s, "mode", QStringLiteral("garbage")); },
            Kind::Endpoint, QStringLiteral("answered HTTP 200 with application/json, not a token answer")},
        BadDayRow {"Slow",
            [](const OAuthServer& s, OAuthProvider&) { control(s, "mode", QStringLiteral("slow")); },
            Kind::Endpoint, QStringLiteral("did not answer within 3 s")},
        BadDayRow {"Unreachable",
            [](const OAuthServer&, OAuthProvider& p) {
                QTcpServer closed;
                closed.listen(QHostAddress::LocalHost, 0);
                p.token.setPort(closed.serverPort());
            },
            Kind::Endpoint, QStringLiteral("cannot be reached")},
        BadDayRow {"ClockFarOff",
            [](const OAuthServer& s, OAuthProvider&) { control(s, "date_offset", 3 * 3600); }, Kind::Clock,
            QStringLiteral("this computer's clock is 180 minutes behind the token server's")},
        BadDayRow {"AnotherMailbox",
            [](const OAuthServer& s, OAuthProvider&) {
                control(s, "mailbox", QStringLiteral("outra@oficina.test"));
            },
            Kind::WrongMailbox,
            QStringLiteral("the token server gave a token for outra@oficina.test, not for USUARIOEMAIL "
                           "remetente@oficina.test")},
        BadDayRow {"Untrusted", [](const OAuthServer&, OAuthProvider&) {}, Kind::Untrusted,
            QStringLiteral("the certificate of the token server 127.0.0.1:")}),
    RowName());

} // namespace
