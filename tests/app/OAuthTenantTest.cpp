// OAuth 2.0 as real tenants behave, against the real executable: a private MariaDB, an authorization
// server that answers as Microsoft's and Google's do where it matters (oauth_server.py: declines,
// consent and policy errors with their AADSTS texts, a rotated refresh token at every use and the old
// one revoked, a skewed Date), aiosmtpd taking only the current access token, a scripted SMTP peer
// for what real servers say (5.7.139, no STARTTLS), and the desktop's keyring on a private session
// bus (with_keyring.sh) that a run can also be started without. Each case looks at what the office
// sees (the box's text, which an unattended run writes to its log, the output, the exit status), at
// what the servers heard, and at the letter going once when the cause is fixed.
#include "ErpFixture.h"
#include "OAuthServer.h"
#include "ProgramCopy.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "RunSettings.h"
#include "ScriptedSmtpServer.h"
#include "SmtpServer.h"
#include "TestCertificates.h"
#include "TestKeyring.h"
#include "auth/OAuthError.h"
#include "auth/TokenStore.h"
#include "core/Translation.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace {

const QString mailbox = QStringLiteral("remetente@oficina.test");
const QString noTokenBox
    = QStringLiteral("Erro: nenhum email pode ser enviado sem um token de acesso OAuth 2.0: ");
const QString unattendedBox = QStringLiteral("Message (no box, unattended): ");

// A box's text as an unattended run writes it to its log: line ends escaped.
QString boxLine(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return unattendedBox + escaped;
}

struct Ended {
    int code = -1;
    QString output; // standard output and error
};

// What a started program printed, collected while it runs.
class Running {
public:
    explicit Running(std::unique_ptr<QProcess> process)
        : m_process(std::move(process))
    {
    }
    ~Running()
    {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // The first match of pattern in the output, once it has come; an empty match after the limit.
    QRegularExpressionMatch waitFor(const QRegularExpression& pattern, int limitMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            m_output += QString::fromUtf8(m_process->readAll());
            const QRegularExpressionMatch found = pattern.match(m_output);
            if (found.hasMatch() || timer.elapsed() > limitMs || m_process->state() == QProcess::NotRunning)
                return found;
            m_process->waitForReadyRead(200);
        }
    }
    void type(const QString& line) { m_process->write(line.toUtf8() + '\n'); }
    Ended finish(int limitMs = 90000)
    {
        Ended ended;
        if (m_process->waitForFinished(limitMs) && m_process->exitStatus() == QProcess::NormalExit)
            ended.code = m_process->exitCode();
        else
            m_process->kill();
        m_process->waitForFinished(5000);
        ended.output = m_output + QString::fromUtf8(m_process->readAll());
        return ended;
    }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_output;
};

// The office's program: a copy of the executable with its ERP.INI, its own state folder and a clock
// on a weekday, started as a person or a timer starts it, with the desktop's session bus or without.
class Program {
public:
    enum class Bus { With, Without };

    explicit Program(const OAuthServer& oauth)
        : m_oauth(oauth)
    {
        m_copy.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_copy.trustOnly(TestCertificates::shared().caFile());
        m_copy.setClock(m_now);
        steer({});
    }

    // ERP.INI: the settings, and the OAuth 2.0 keys in REMETRONCOBRANCA.
    void writeIni(const RunSettings& settings, const QStringList& keys) const
    {
        QByteArray bytes = settings.iniBytes();
        bytes.replace("[REMETRONREVISAO]",
            QByteArray(keys.join(QStringLiteral("\r\n")).toUtf8() + "\r\n[REMETRONREVISAO]"));
        m_copy.folder().writeIni(bytes);
    }

    // The authorization server's control; its Date stands `offBy` seconds off the program's clock.
    void steer(QJsonObject control, qint64 offBy = 0) const
    {
        control.insert(QStringLiteral("date_offset"), QDateTime::currentDateTimeUtc().secsTo(m_now) + offBy);
        m_oauth.setControl(control);
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments, Bus bus)
    {
        QProcessEnvironment& environment = m_copy.environment();
        if (bus == Bus::Without)
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            environment.insert(
                QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        return m_copy.start(arguments);
    }

    Ended run(const QStringList& arguments = {QStringLiteral("--unattended")}, Bus bus = Bus::Without)
    {
        Running running(start(arguments, bus));
        return running.finish();
    }

    QString tokenFile(const QString& provider, const QString& box = mailbox) const
    {
        return m_copy.stateHome() + QStringLiteral("/remetron/tokens/") + provider.toLower() + u'-' + box
            + QStringLiteral(".json");
    }
    QString log() const
    {
        QFile file(m_copy.runLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    const ProgramCopy& copy() const { return m_copy; }
    QProcessEnvironment environment() { return m_copy.environment(); }

private:
    const OAuthServer& m_oauth;
    ProgramCopy m_copy;
    const QDateTime m_now = ProgramCopy::aWeekdayFromNow();
};

// The keys for the test's authorization server: as an unnamed provider, or under a provider's name
// whose scopes, flow and loopback the program then uses, with the endpoints at the test's server.
QStringList oauthKeys(const OAuthServer& oauth, const QString& provider = QStringLiteral("OUTRO"))
{
    QStringList keys {QStringLiteral("AUTENTICACAOEMAIL=OAUTH2"),
        QStringLiteral("OAUTH2PROVEDOR=") + provider,
        QStringLiteral("OAUTH2CLIENTE=") + oauth.options().clientId,
        QStringLiteral("OAUTH2AUTORIZACAO=") + oauth.url(QStringLiteral("/authorize")),
        QStringLiteral("OAUTH2TOKEN=") + oauth.url(QStringLiteral("/token"))};
    if (provider != QLatin1String("GOOGLE"))
        keys << QStringLiteral("OAUTH2DISPOSITIVO=") + oauth.url(QStringLiteral("/device"));
    if (provider == QLatin1String("OUTRO"))
        keys << QStringLiteral("OAUTH2ESCOPO=https://mail.test/smtp offline_access");
    return keys;
}

SmtpServer::Options tokenTakingServer(const OAuthServer& oauth, const QString& user = mailbox)
{
    SmtpServer::Options options;
    options.user = user;
    options.mechanisms = {QStringLiteral("XOAUTH2")};
    options.oauthStateFile = oauth.stateFile();
    return options;
}

// Every file under folder that holds text.
QStringList filesHolding(const QString& folder, const QString& text)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            found << file.fileName();
    }
    return found;
}

class Tenant : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under with_keyring.sh";
        erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("OFICINA"));
        erp.addCustomerWithOrder(
            1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), 1, QStringLiteral("BOMBA A"), 400);
        erp.addCustomerWithOrder(
            2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test"), 2, QStringLiteral("BOMBA B"), 500);
    }

    RunSettings settingsFor(const SmtpServer& server) const
    {
        RunSettings settings(erp, server);
        settings.usuarioBanco = erp.user();
        settings.senhaBanco = erp.password();
        settings.assunto = QStringLiteral("Revisão");
        return settings;
    }
    // The same, for a scripted peer on its port.
    RunSettings settingsFor(const ScriptedSmtpServer& server) const
    {
        RunSettings settings = settingsFor(*smtp);
        settings.hostEmail = server.host();
        settings.portaEmail = QString::number(server.port());
        return settings;
    }

    // The letters each customer got so far, by address.
    QMap<QString, int> lettersTo(const SmtpServer& server) const
    {
        QMap<QString, int> letters;
        for (const SmtpServer::Message& message : server.messages()) {
            for (const QString& to : message.rcptTos) {
                if (to != server.options().user)
                    ++letters[to];
            }
        }
        return letters;
    }
    int recorded() { return erp.count(QStringLiteral("agenda")); }

    QMap<QString, int> oneEach() const
    {
        return {{QStringLiteral("a@cliente.test"), 1}, {QStringLiteral("b@cliente.test"), 1}};
    }

    ErpFixture erp;
    OAuthServer oauth;
    std::unique_ptr<SmtpServer> smtp = std::make_unique<SmtpServer>(tokenTakingServer(oauth));
    Program program {oauth};
};

// ---- 1. The token stays where the sign-in put it

// The timer at 08:30 has no desktop session: a check in one before it must not take the token
// where the timer cannot follow.
TEST_F(Tenant, TheFileKeepsTheTokenThroughACheckInADesktopSessionAndTheTimerFindsIt)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth));
    const Ended signIn = program.run({QStringLiteral("--sign-in")}, Program::Bus::Without);
    ASSERT_EQ(signIn.code, 0) << signIn.output.toStdString();
    EXPECT_TRUE(signIn.output.contains(QStringLiteral("OAUTH2FLUXO=DISPOSITIVO, OAUTH2ARMAZEM=ARQUIVO.")))
        << signIn.output.toStdString();

    const Ended check = program.run({QStringLiteral("--check")}, Program::Bus::With);
    EXPECT_EQ(check.code, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(
        QStringLiteral("kept in the file ") + program.tokenFile(QStringLiteral("OUTRO"))))
        << check.output.toStdString();
    // The rotated token is in the file, and nothing went to the keyring.
    const QStringList issued = oauth.refreshTokensIssued();
    ASSERT_EQ(issued.size(), 2);
    EXPECT_EQ(filesHolding(program.copy().stateHome(), issued.last()),
        QStringList {program.tokenFile(QStringLiteral("OUTRO"))});
    EXPECT_FALSE(auth::TokenStore(auth::Store::Keyring).read(QStringLiteral("OUTRO"), mailbox).has_value());

    // The timer: no session bus at all.
    const Ended run = program.run();
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
    EXPECT_EQ(recorded(), 2);
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), 2);
    // Each renewed with the token the one before stored: none was spent twice.
    EXPECT_EQ(oauth.refreshTokensPresented(), oauth.refreshTokensIssued().mid(0, 2));
}

// A browser sign-in as the office makes it: the browser stand-in opens the address the program
// prints, and the provider sends it back to the program's loopback port.
Ended signInThroughTheBrowser(Program& program, const QStringList& arguments = {QStringLiteral("--sign-in")})
{
    Running running(program.start(arguments, Program::Bus::Without));
    static const QRegularExpression address(QStringLiteral("(https://\\S+/authorize\\?\\S+)"));
    const QRegularExpressionMatch found = running.waitFor(address);
    if (found.hasMatch())
        OAuthServer::browse(found.captured(1));
    return running.finish();
}

TEST_F(Tenant, TheKeyringOutOfReachIsSaidSoAndTheLettersGoWhenItIsBack)
{
    // An entry of its own in the one keyring of this test binary.
    const QString box = QStringLiteral("chaveiro@oficina.test");
    smtp = std::make_unique<SmtpServer>(tokenTakingServer(oauth, box));
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth) << QStringLiteral("OAUTH2ARMAZEM=CHAVEIRO"));
    program.steer({{QStringLiteral("mailbox"), box}});
    const Ended signIn = program.run({QStringLiteral("--sign-in")}, Program::Bus::With);
    ASSERT_EQ(signIn.code, 0) << signIn.output.toStdString();
    EXPECT_TRUE(signIn.output.contains(QStringLiteral("Kept in the desktop's keyring")))
        << signIn.output.toStdString();
    EXPECT_FALSE(QFile::exists(program.tokenFile(QStringLiteral("OUTRO"), box)));

    // The timer, outside the desktop session: no bus to reach the keyring by.
    const Ended away = program.run();
    EXPECT_EQ(away.code, 3) << away.output.toStdString();
    const QString log = program.log();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "No letter can be sent: no OAuth 2.0 access token: the keyring is locked or unavailable (")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("no sign-in yet"))) << log.toStdString();
    EXPECT_TRUE(log.contains(boxLine(noTokenBox))) << log.toStdString();
    EXPECT_TRUE(away.output.contains(QStringLiteral("the keyring is locked or unavailable")))
        << away.output.toStdString();
    // Nobody was asked anything, nothing went, and the token did not fall back to a file.
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), 0);
    EXPECT_EQ(smtp->sessions().sessions, 0);
    EXPECT_EQ(recorded(), 0);
    EXPECT_FALSE(QFile::exists(program.tokenFile(QStringLiteral("OUTRO"), box)));

    // Back in the desktop session.
    const Ended back = program.run({QStringLiteral("--unattended")}, Program::Bus::With);
    EXPECT_EQ(back.code, 0) << back.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
    EXPECT_EQ(recorded(), 2);
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), 1);
    const std::optional<auth::TokenStore::Entry> kept
        = auth::TokenStore(auth::Store::Keyring).read(QStringLiteral("OUTRO"), box);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->refreshToken, oauth.refreshTokensIssued().last());
    EXPECT_TRUE(filesHolding(program.copy().stateHome(), kept->refreshToken).isEmpty());
}

// ---- 2. Shared mailboxes and delegates

TEST_F(Tenant, ADelegateSignsInForASharedMailboxThatStaysTheSender)
{
    const QString shared = QStringLiteral("compartilhada@oficina.test");
    const QString delegate = QStringLiteral("recepcao@oficina.test");
    smtp = std::make_unique<SmtpServer>(tokenTakingServer(oauth, shared));
    program.writeIni(settingsFor(*smtp),
        oauthKeys(oauth, QStringLiteral("MICROSOFT")) << QStringLiteral("OAUTH2CONTA=") + delegate);

    // The shared mailbox's own sign-in is not the delegate's: refused, nothing kept.
    program.steer({{QStringLiteral("mailbox"), shared},
        {QStringLiteral("id_claim"), QStringLiteral("preferred_username")}});
    const Ended itself = program.run({QStringLiteral("--sign-in")});
    EXPECT_EQ(itself.code, 1) << itself.output.toStdString();
    EXPECT_TRUE(itself.output.contains(QStringLiteral("To sign in as recepcao@oficina.test, open")))
        << itself.output.toStdString();
    EXPECT_TRUE(itself.output.contains(QStringLiteral(
        "remetron: sign-in failed: signed in as compartilhada@oficina.test, but OAUTH2CONTA is "
        "recepcao@oficina.test: sign in as recepcao@oficina.test, or write compartilhada@oficina.test in "
        "OAUTH2CONTA; nothing was stored")))
        << itself.output.toStdString();
    EXPECT_FALSE(QFile::exists(program.tokenFile(QStringLiteral("MICROSOFT"), shared)));

    program.steer({{QStringLiteral("mailbox"), delegate},
        {QStringLiteral("id_claim"), QStringLiteral("preferred_username")}});
    const Ended signIn = program.run({QStringLiteral("--sign-in")});
    ASSERT_EQ(signIn.code, 0) << signIn.output.toStdString();
    EXPECT_TRUE(signIn.output.contains(
        QStringLiteral("Signed in as recepcao@oficina.test for the mailbox compartilhada@oficina.test.")))
        << signIn.output.toStdString();
    const Ended check = program.run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 0) << check.output.toStdString();
    EXPECT_TRUE(
        check.output.contains(QStringLiteral("recepcao@oficina.test signs in for the mailbox "
                                             "compartilhada@oficina.test: it needs FullAccess and Send As")))
        << check.output.toStdString();

    const Ended run = program.run();
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
    // XOAUTH2's user and the sender are the shared mailbox; the token is the delegate's.
    for (const SmtpServer::Message& message : smtp->messages()) {
        EXPECT_EQ(message.authLogin, shared);
        EXPECT_EQ(message.mailFrom, shared);
        EXPECT_TRUE(message.content.contains("From: ") && message.content.contains(shared.toUtf8()));
    }
}

// ---- 3. Consent for every scope asked for; 4. the flows

// The scopes that the step "consent" of a provider's walk-through in docs/operations.md lists.
QStringList documentedScopes(const QString& section)
{
    QFile file(QStringLiteral(REMETRON_SOURCE_DIR "/docs/operations.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## ") + section + u'\n');
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    const QString part = text.mid(start, end < 0 ? -1 : end - start);
    const qsizetype line = part.indexOf(QStringLiteral("The sign-in asks for these scopes"));
    if (start < 0 || line < 0)
        return {};
    const QString sentence = part.mid(line, part.indexOf(QStringLiteral(".\n"), line) - line);
    QStringList scopes;
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (QRegularExpressionMatchIterator it = quoted.globalMatch(sentence); it.hasNext();)
        scopes << it.next().captured(1);
    std::ranges::sort(scopes);
    return scopes;
}

QStringList sortedScopesOf(const QJsonObject& request)
{
    QStringList scopes = request.value(QLatin1String("scope")).toString().split(u' ', Qt::SkipEmptyParts);
    std::ranges::sort(scopes);
    return scopes;
}

TEST_F(Tenant, MicrosoftSignsInWithADeviceCodeAskingForTheDocumentedScopesAndConsentOnlyInTheBrowser)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth, QStringLiteral("MICROSOFT")));
    program.steer({{QStringLiteral("id_claim"), QStringLiteral("preferred_username")}});

    // The device flow has no way to ask for consent again: said, and nothing asked.
    const Ended consent = program.run({QStringLiteral("--sign-in"), QStringLiteral("--consent")});
    EXPECT_EQ(consent.code, 1);
    EXPECT_TRUE(consent.output.contains(QStringLiteral(
        "remetron: sign-in failed: --consent works with the browser sign-in only (OAUTH2FLUXO=NAVEGADOR)")))
        << consent.output.toStdString();
    EXPECT_TRUE(oauth.deviceRequests().isEmpty());

    const Ended signIn = program.run({QStringLiteral("--sign-in")});
    ASSERT_EQ(signIn.code, 0) << signIn.output.toStdString();
    ASSERT_EQ(oauth.deviceRequests().size(), 1);
    EXPECT_TRUE(oauth.authorizeRequests().isEmpty());
    const QStringList documented = documentedScopes(QStringLiteral("Microsoft 365"));
    EXPECT_FALSE(documented.isEmpty());
    EXPECT_EQ(sortedScopesOf(oauth.deviceRequests().first()), documented);
}

TEST_F(Tenant, MicrosoftThroughTheBrowserTakesTheLoopbackItRegistersOrTheAddressPastedOverSsh)
{
    program.writeIni(settingsFor(*smtp),
        oauthKeys(oauth, QStringLiteral("MICROSOFT")) << QStringLiteral("OAUTH2FLUXO=NAVEGADOR"));
    program.steer({{QStringLiteral("id_claim"), QStringLiteral("preferred_username")}});

    // On this computer, consent asked for again.
    const Ended here
        = signInThroughTheBrowser(program, {QStringLiteral("--sign-in"), QStringLiteral("--consent")});
    ASSERT_EQ(here.code, 0) << here.output.toStdString();
    ASSERT_EQ(oauth.authorizeRequests().size(), 1);
    const QJsonObject first = oauth.authorizeRequests().first();
    EXPECT_TRUE(first.value(QLatin1String("redirect_uri"))
            .toString()
            .startsWith(QStringLiteral("http://localhost:")));
    EXPECT_EQ(first.value(QLatin1String("prompt")).toString(), QStringLiteral("consent"));
    EXPECT_EQ(first.value(QLatin1String("code_challenge_method")).toString(), QStringLiteral("S256"));
    EXPECT_TRUE(oauth.deviceRequests().isEmpty());

    // Over SSH: the browser elsewhere cannot reach this computer's loopback; its address is pasted.
    Running overSsh(program.start({QStringLiteral("--sign-in")}, Program::Bus::Without));
    const QRegularExpressionMatch address
        = overSsh.waitFor(QRegularExpression(QStringLiteral("(https://\\S+/authorize\\?\\S+)")));
    ASSERT_TRUE(address.hasMatch());
    const QString redirect = OAuthServer::redirectOf(address.captured(1));
    ASSERT_TRUE(redirect.startsWith(QStringLiteral("http://localhost:"))) << redirect.toStdString();
    overSsh.type(QStringLiteral("what the browser said"));
    EXPECT_TRUE(
        overSsh.waitFor(QRegularExpression(QStringLiteral("That is not the address the browser was sent to")))
            .hasMatch());
    overSsh.type(QStringLiteral("  ") + redirect);
    const Ended pasted = overSsh.finish();
    EXPECT_EQ(pasted.code, 0) << pasted.output.toStdString();
    EXPECT_EQ(oauth.authorizeRequests().size(), 2);
    EXPECT_FALSE(oauth.authorizeRequests().last().contains(QLatin1String("prompt")));
    EXPECT_EQ(oauth.requests(QStringLiteral("authorization_code")), 2);

    const Ended run = program.run();
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
}

// ---- 9. Google

TEST_F(Tenant, GoogleSignsInThroughTheBrowserAndRefusesASignInThatCannotSend)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth, QStringLiteral("GOOGLE")));
    const QString mail = QStringLiteral("https://mail.google.com/");

    // The mail's box left unticked on the consent screen.
    program.steer({{QStringLiteral("granted_scope"),
        QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email")}});
    const Ended unticked = signInThroughTheBrowser(program);
    EXPECT_EQ(unticked.code, 1);
    EXPECT_TRUE(unticked.output.contains(
        QStringLiteral("remetron: sign-in failed: the mail scope https://mail.google.com/ was not granted")))
        << unticked.output.toStdString();
    // A second sign-in without the consent screen: Google gives no refresh token then.
    program.steer({{QStringLiteral("no_refresh"), true}});
    const Ended noRefresh = signInThroughTheBrowser(program);
    EXPECT_EQ(noRefresh.code, 1);
    EXPECT_TRUE(
        noRefresh.output.contains(QStringLiteral("remetron: sign-in failed: Google issued no refresh token")))
        << noRefresh.output.toStdString();
    EXPECT_FALSE(QFile::exists(program.tokenFile(QStringLiteral("GOOGLE"))));

    program.steer({{QStringLiteral("granted_scope"),
        QString(mail + QStringLiteral(" openid https://www.googleapis.com/auth/userinfo.email"))}});
    const Ended signIn = signInThroughTheBrowser(program);
    ASSERT_EQ(signIn.code, 0) << signIn.output.toStdString();
    // Every sign-in asks for offline access and the consent screen, and for the documented scopes.
    const QList<QJsonObject> requests = oauth.authorizeRequests();
    ASSERT_EQ(requests.size(), 3);
    for (const QJsonObject& request : requests) {
        EXPECT_EQ(request.value(QLatin1String("prompt")).toString(), QStringLiteral("consent"));
        EXPECT_EQ(request.value(QLatin1String("access_type")).toString(), QStringLiteral("offline"));
        EXPECT_TRUE(request.value(QLatin1String("redirect_uri"))
                .toString()
                .startsWith(QStringLiteral("http://127.0.0.1:")));
        EXPECT_EQ(sortedScopesOf(request), documentedScopes(QStringLiteral("Google")));
    }
    EXPECT_TRUE(oauth.deviceRequests().isEmpty());

    const Ended run = program.run();
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
}

// ---- 5. Never a password where a token belongs; 6. a token only over TLS

// Exchange Online's EHLO lists its mechanisms after STARTTLS; the script of a peer that says so.
QJsonObject exchangeLike(const QJsonObject& extra)
{
    const TestCertificates::KeyPair pair = TestCertificates::shared().server();
    QJsonObject script {{QStringLiteral("cert"), pair.certificate}, {QStringLiteral("key"), pair.key},
        {QStringLiteral("ehlo"), QJsonArray {QStringLiteral("STARTTLS"), QStringLiteral("8BITMIME")}},
        {QStringLiteral("ehlo_tls"),
            QJsonArray {QStringLiteral("AUTH LOGIN XOAUTH2"), QStringLiteral("8BITMIME")}},
        {QStringLiteral("user"), mailbox}, {QStringLiteral("password"), SmtpServer::Options().password},
        {QStringLiteral("auth_required"), true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        script.insert(it.key(), it.value());
    return script;
}

// The letters each customer got from a scripted peer, by the messages' To.
QMap<QString, int> scriptedLettersTo(const ScriptedSmtpServer& server)
{
    QMap<QString, int> letters;
    for (const QByteArray& message : server.messages()) {
        const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
        for (const QString& to : {QStringLiteral("a@cliente.test"), QStringLiteral("b@cliente.test")}) {
            if (QRegularExpression(QStringLiteral("\\r\\nTo: [^\\r]*") + QRegularExpression::escape(to))
                    .match(QString::fromUtf8(head))
                    .hasMatch())
                ++letters[to];
        }
    }
    return letters;
}

// --check names the mail server's refusal of the log-in, and what to do.
void expectCheckRefusal(Program& program, const QString& refusal, const char* advice)
{
    const Ended check = program.run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(check.output.contains(QStringLiteral("FAILED    SMTP Error: Unable to Login. / ") + refusal))
        << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(QStringLiteral("What to do: ") + QString::fromLatin1(advice)))
        << check.output.toStdString();
}

TEST_F(Tenant, APasswordRefusedWithSmtpAuthOffSaysWhatToDoAndNeverGoesAsAToken)
{
    const QString refusal = QStringLiteral(
        "535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the Tenant. Visit "
        "https://aka.ms/smtp_auth_disabled for more information.");
    const char* const advice = "turn on Authenticated SMTP for the mailbox, or set AUTENTICACAOEMAIL=OAUTH2";
    const ScriptedSmtpServer off(
        exchangeLike({{QStringLiteral("refuse_mechanisms"), QJsonArray {QStringLiteral("LOGIN")}},
            {QStringLiteral("auth_refusal"), refusal}}));
    program.writeIni(settingsFor(off), {});

    expectCheckRefusal(program, refusal, advice);

    const Ended run = program.run();
    EXPECT_EQ(run.code, 3) << run.output.toStdString();
    const QString log = program.log();
    // The first refusal, the log-in's, and what to do: in Portuguese in the box, in English in the log.
    EXPECT_TRUE(log.contains(
        boxLine(QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to send MailFrom.\r\n") + refusal
            + QStringLiteral("\r\n") + platform::inPortuguese("SmtpError", advice))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(refusal + u' ' + QString::fromLatin1(advice))) << log.toStdString();
    EXPECT_TRUE(off.waitUntilIdle());
    for (const ScriptedSmtpServer::Line& line : off.transcript()) {
        EXPECT_FALSE(line.text.startsWith("AUTH XOAUTH2") || line.text.startsWith("AUTH OAUTHBEARER"))
            << line.text.toStdString();
        if (line.text.startsWith("AUTH")) {
            EXPECT_TRUE(line.tls);
        }
        EXPECT_FALSE(QByteArray::fromBase64(line.text.split(' ').last()).contains("auth=Bearer"));
    }
    EXPECT_EQ(recorded(), 0);

    // Fixed: Authenticated SMTP turned on for the mailbox.
    const ScriptedSmtpServer on(exchangeLike({}));
    program.writeIni(settingsFor(on), {});
    const Ended fixed = program.run();
    EXPECT_EQ(fixed.code, 0) << fixed.output.toStdString();
    EXPECT_EQ(scriptedLettersTo(on), oneEach());
    EXPECT_EQ(recorded(), 2);
}

TEST_F(Tenant, ATokenNeverGoesOverAConnectionWithoutTls)
{
    const QString token = QStringLiteral("at-fixed-for-the-peer");
    const QJsonObject fixedToken {{QStringLiteral("access_token"), token}};
    // A peer that offers no STARTTLS (or whose offer was stripped on the way), and would take the token.
    const ScriptedSmtpServer plain(
        {{QStringLiteral("ehlo"), QJsonArray {QStringLiteral("AUTH LOGIN XOAUTH2")}},
            {QStringLiteral("user"), mailbox}, {QStringLiteral("password"), token}});
    program.writeIni(settingsFor(plain), oauthKeys(oauth));
    program.steer(fixedToken);
    ASSERT_EQ(program.run({QStringLiteral("--sign-in")}).code, 0);
    const char* const advice
        = "the connection is not encrypted, and an OAuth 2.0 token goes only over TLS: set SSL=1 "
          "(port 465), or TLS=1 with a server that offers STARTTLS (port 587)";

    const Ended check = program.run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(check.output.contains(QStringLiteral("FAILED    SMTP Error: Unable to Login.")))
        << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(QStringLiteral("What to do: ") + QString::fromLatin1(advice)))
        << check.output.toStdString();
    const int requestsBefore = oauth.requests(QStringLiteral("refresh_token"));
    const Ended run = program.run();
    EXPECT_EQ(run.code, 3) << run.output.toStdString();
    EXPECT_TRUE(program.log().contains(
        boxLine(QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to Login.\r\n")
            + platform::inPortuguese("SmtpError", advice))))
        << program.log().toStdString();
    // One token for the run, which the peer never saw: no AUTH, no letter.
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), requestsBefore + 1);
    EXPECT_TRUE(plain.waitUntilIdle());
    const QStringList commands = plain.commands();
    EXPECT_FALSE(commands.contains(QStringLiteral("AUTH"))) << commands.join(u' ').toStdString();
    EXPECT_FALSE(commands.contains(QStringLiteral("MAIL"))) << commands.join(u' ').toStdString();
    for (const ScriptedSmtpServer::Line& line : plain.transcript())
        EXPECT_FALSE(line.text.contains(token.toUtf8()) || line.text.contains(token.toUtf8().toBase64()));
    EXPECT_TRUE(plain.messages().isEmpty());

    // Fixed: a server that offers STARTTLS.
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth));
    const Ended fixed = program.run();
    EXPECT_EQ(fixed.code, 0) << fixed.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
    for (const SmtpServer::Message& message : smtp->messages())
        EXPECT_TRUE(message.tls);
}

// ---- 7. Every answer a provider gives has a meaning

struct Refusal {
    const char* grant; // the token_errors key
    QString error;
    QString description;
    QList<int> codes;

    QJsonObject control() const
    {
        QJsonArray codeArray;
        for (const int code : codes)
            codeArray << code;
        QJsonObject answer {
            {QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}};
        if (!codes.isEmpty())
            answer.insert(QStringLiteral("error_codes"), codeArray);
        return {{QStringLiteral("token_errors"), QJsonObject {{QString::fromLatin1(grant), answer}}},
            {QStringLiteral("id_claim"), QStringLiteral("preferred_username")}};
    }
    QString meaning() const { return auth::OAuthError::fromProvider(error, description, codes).message(); }
};

const QList<Refusal>& renewalRefusals()
{
    static const QList<Refusal> rows {
        {"refresh_token", QStringLiteral("invalid_grant"),
            QStringLiteral(
                "AADSTS70000: The provided value for the input parameter 'refresh_token' is not valid."),
            {70000}},
        {"refresh_token", QStringLiteral("interaction_required"),
            QStringLiteral(
                "AADSTS50076: Due to a configuration change made by your administrator, you must use "
                "multi-factor authentication."),
            {50076}},
        {"refresh_token", QStringLiteral("invalid_grant"),
            QStringLiteral(
                "AADSTS65001: The user or administrator has not consented to use the application."),
            {65001}},
        {"refresh_token", QStringLiteral("access_denied"),
            QStringLiteral("AADSTS53003: Access has been blocked by Conditional Access policies."), {53003}},
        {"refresh_token", QStringLiteral("invalid_request"),
            QStringLiteral("AADSTS50194: Application is not configured as a multi-tenant application."),
            {50194}},
        {"refresh_token", QStringLiteral("invalid_client"),
            QStringLiteral("AADSTS7000218: The request body must contain the following parameter: "
                           "'client_assertion' or 'client_secret'."),
            {7000218}},
        {"refresh_token", QStringLiteral("invalid_client"), QStringLiteral("Unauthorized"), {}},
        {"refresh_token", QStringLiteral("invalid_scope"), QStringLiteral("The requested scope is invalid."),
            {}},
        {"refresh_token", QStringLiteral("admin_policy_enforced"), QString(), {}},
        {"refresh_token", QStringLiteral("org_internal"), QString(), {}},
        {"refresh_token", QStringLiteral("temporarily_unavailable"), QStringLiteral("The server is busy."),
            {}},
    };
    return rows;
}

TEST_F(Tenant, EveryRefusalOfARenewalIsToldWithWhatToDoInCheckAndRun)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth, QStringLiteral("MICROSOFT")));
    program.steer({{QStringLiteral("id_claim"), QStringLiteral("preferred_username")}});
    ASSERT_EQ(program.run({QStringLiteral("--sign-in")}).code, 0);

    for (const Refusal& row : renewalRefusals()) {
        program.steer(row.control());
        const Ended check = program.run({QStringLiteral("--check")});
        EXPECT_EQ(check.code, 1) << row.error.toStdString();
        EXPECT_TRUE(check.output.contains(QStringLiteral("FAILED    ") + row.meaning()))
            << check.output.toStdString();
    }

    // A run: one request, the meaning in the box and the log, no letter; then the policy is lifted.
    const Refusal& blocked = renewalRefusals().at(3);
    program.steer(blocked.control());
    const int requestsBefore = oauth.requests(QStringLiteral("refresh_token"));
    const Ended run = program.run();
    EXPECT_EQ(run.code, 3) << run.output.toStdString();
    const QString log = program.log();
    EXPECT_TRUE(log.contains(boxLine(noTokenBox
        + auth::OAuthError::fromProvider(blocked.error, blocked.description, blocked.codes).portuguese())))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("No letter can be sent: no OAuth 2.0 access token: ") + blocked.meaning()))
        << log.toStdString();
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), requestsBefore + 1);
    EXPECT_EQ(smtp->sessions().sessions, 0);

    program.steer({{QStringLiteral("id_claim"), QStringLiteral("preferred_username")}});
    const Ended lifted = program.run();
    EXPECT_EQ(lifted.code, 0) << lifted.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), requestsBefore + 2);
}

TEST_F(Tenant, EveryRefusalOfASignInIsToldAndNothingIsKept)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth, QStringLiteral("MICROSOFT")));
    const QJsonObject declined {{QStringLiteral("device_polls"),
        QJsonArray {QStringLiteral("authorization_pending"), QStringLiteral("authorization_declined")}}};
    const QList<std::pair<QJsonObject, QString>> rows {
        {declined,
            auth::OAuthError::fromProvider(QStringLiteral("authorization_declined"), QString()).message()},
        {{{QStringLiteral("device_polls"),
             QJsonArray {QJsonObject {{QStringLiteral("error"), QStringLiteral("access_denied")},
                 {QStringLiteral("error_description"),
                     QStringLiteral("AADSTS65004: User declined to consent to access the app.")},
                 {QStringLiteral("error_codes"), QJsonArray {65004}}}}}},
            auth::OAuthError::fromProvider(QStringLiteral("access_denied"),
                QStringLiteral("AADSTS65004: User declined to consent to access the app."), {65004})
                .message()},
        {{{QStringLiteral("device_polls"), QJsonArray {QStringLiteral("bad_verification_code")}}},
            auth::OAuthError::fromProvider(QStringLiteral("bad_verification_code"), QString()).message()},
        {{{QStringLiteral("device_polls"), QJsonArray {QStringLiteral("expired_token")}}},
            auth::OAuthError::fromProvider(QStringLiteral("expired_token"), QString()).message()},
        {Refusal {"device", QStringLiteral("invalid_request"),
             QStringLiteral("AADSTS50194: Application is not configured as a multi-tenant application."),
             {50194}}
                .control(),
            Refusal {"device", QStringLiteral("invalid_request"),
                QStringLiteral("AADSTS50194: Application is not configured as a multi-tenant application."),
                {50194}}
                .meaning()},
        {Refusal {"device_code", QStringLiteral("invalid_client"),
             QStringLiteral("AADSTS7000218: The request body must contain the following parameter: "
                            "'client_assertion' or 'client_secret'."),
             {7000218}}
                .control(),
            Refusal {"device_code", QStringLiteral("invalid_client"),
                QStringLiteral("AADSTS7000218: The request body must contain the following parameter: "
                               "'client_assertion' or 'client_secret'."),
                {7000218}}
                .meaning()},
        {Refusal {"device_code", QStringLiteral("access_denied"),
             QStringLiteral("AADSTS53003: Access has been blocked by Conditional Access policies."), {53003}}
                .control(),
            Refusal {"device_code", QStringLiteral("access_denied"),
                QStringLiteral("AADSTS53003: Access has been blocked by Conditional Access policies."),
                {53003}}
                .meaning()},
    };
    for (const auto& [control, meaning] : rows) {
        program.steer(control);
        const Ended signIn = program.run({QStringLiteral("--sign-in")});
        EXPECT_EQ(signIn.code, 1) << signIn.output.toStdString();
        EXPECT_TRUE(signIn.output.contains(QStringLiteral("remetron: sign-in failed: ") + meaning))
            << signIn.output.toStdString();
    }
    EXPECT_FALSE(QFile::exists(program.tokenFile(QStringLiteral("MICROSOFT"))));

    // Google's, on its own page and back through the browser.
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth, QStringLiteral("GOOGLE")));
    for (const QString& error : {QStringLiteral("admin_policy_enforced"), QStringLiteral("org_internal")}) {
        program.steer({{QStringLiteral("authorize_error"), error}});
        const Ended signIn = signInThroughTheBrowser(program);
        EXPECT_EQ(signIn.code, 1) << signIn.output.toStdString();
        EXPECT_TRUE(signIn.output.contains(QStringLiteral("remetron: sign-in failed: ")
            + auth::OAuthError::fromProvider(error, QString()).message()))
            << signIn.output.toStdString();
    }
    EXPECT_FALSE(QFile::exists(program.tokenFile(QStringLiteral("GOOGLE"))));
    EXPECT_EQ(oauth.requests(QStringLiteral("authorization_code")), 0);
}

// A refused token: 5.7.3, as Exchange Online answers a token it does not take for the mailbox.
TEST_F(Tenant, AMailServerThatRefusesTheTokenSaysWhatToGrant)
{
    const QString refusal = QStringLiteral("535 5.7.3 Authentication unsuccessful");
    const ScriptedSmtpServer exchange(
        exchangeLike({{QStringLiteral("refuse_mechanisms"), QJsonArray {QStringLiteral("XOAUTH2")}},
            {QStringLiteral("auth_refusal"), refusal}}));
    program.writeIni(settingsFor(exchange), oauthKeys(oauth));
    ASSERT_EQ(program.run({QStringLiteral("--sign-in")}).code, 0);
    const char* const advice
        = "the mail server does not take the token for this mailbox: give the application the SMTP.Send "
          "permission with consent, and give the account that signs in FullAccess to USUARIOEMAIL "
          "when it is another mailbox";
    expectCheckRefusal(program, refusal, advice);
    const Ended run = program.run();
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(
        program.log().contains(QStringLiteral("\\r\\n") + platform::inPortuguese("SmtpError", advice)))
        << program.log().toStdString();
    EXPECT_TRUE(exchange.waitUntilIdle());
    for (const ScriptedSmtpServer::Line& line : exchange.transcript()) {
        if (line.text.startsWith("AUTH")) {
            EXPECT_TRUE(line.tls);
        }
    }
}

// ---- 8. The tenant

TEST_F(Tenant, MicrosoftsTenantIsTheMailboxsDomainAndPersonalAccountsAreConsumers)
{
    RunSettings settings = settingsFor(*smtp);
    const QStringList keys {
        QStringLiteral("AUTENTICACAOEMAIL=OAUTH2"), QStringLiteral("OAUTH2CLIENTE=client-1")};
    // No sign-in yet: the check says so before it would ask anyone.
    const auto endpointOf = [&](const QString& host, const QStringList& more) {
        settings.hostEmail = host;
        program.writeIni(settings, keys + more);
        return program.run({QStringLiteral("--check")});
    };
    const Ended office = endpointOf(QStringLiteral("smtp.office365.com"), {});
    EXPECT_TRUE(office.output.contains(
        QStringLiteral("token endpoint https://login.microsoftonline.com/oficina.test/oauth2/v2.0/token")))
        << office.output.toStdString();
    EXPECT_TRUE(office.output.contains(
        QStringLiteral("FAILED    no sign-in yet for remetente@oficina.test with MICROSOFT")))
        << office.output.toStdString();
    const Ended personal = endpointOf(QStringLiteral("smtp-mail.outlook.com"), {});
    EXPECT_TRUE(personal.output.contains(
        QStringLiteral("token endpoint https://login.microsoftonline.com/consumers/oauth2/v2.0/token")))
        << personal.output.toStdString();
    const Ended appOnly = endpointOf(QStringLiteral("smtp.office365.com"),
        {QStringLiteral("OAUTH2APLICATIVO=1"), QStringLiteral("OAUTH2LOCATARIO=organizations")});
    EXPECT_EQ(appOnly.code, 1);
    EXPECT_TRUE(appOnly.output.contains(QStringLiteral("FAILED    app-only access (OAUTH2APLICATIVO=1) needs "
                                                       "the tenant's ID or domain in OAUTH2LOCATARIO, not "
                                                       "\"organizations\"")))
        << appOnly.output.toStdString();
    EXPECT_TRUE(oauth.refreshTokensPresented().isEmpty());
}

// ---- 10. The store under two runs

TEST_F(Tenant, TwoRunsRenewingAtOnceNeverSpendOneRefreshToken)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth));
    ASSERT_EQ(program.run({QStringLiteral("--sign-in")}).code, 0);
    // The provider takes its time: the second check asks while the first one's renewal is under way.
    program.steer({{QStringLiteral("refresh_delay"), 3}});
    Running first(program.start({QStringLiteral("--check")}, Program::Bus::Without));
    ASSERT_TRUE(first.waitFor(QRegularExpression(QStringLiteral("OAuth 2.0 sign-in: "))).hasMatch());
    Running second(program.start({QStringLiteral("--check")}, Program::Bus::Without));
    const Ended one = first.finish();
    const Ended other = second.finish();
    EXPECT_EQ(one.code, 0) << one.output.toStdString();
    EXPECT_EQ(other.code, 0) << other.output.toStdString();
    // Each renewed with the token the other had stored last.
    const QStringList issued = oauth.refreshTokensIssued();
    ASSERT_EQ(issued.size(), 3);
    EXPECT_EQ(oauth.refreshTokensPresented(), issued.mid(0, 2));
    EXPECT_EQ(filesHolding(program.copy().stateHome(), issued.last()),
        QStringList {program.tokenFile(QStringLiteral("OUTRO"))});
}

// Microsoft rotates the refresh token at every renewal and revokes the old one: a rotated token that
// a check of the answer threw away would leave the office signed out.
TEST_F(Tenant, ARotatedTokenIsKeptEvenWhenTheClockRefusesTheAnswer)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth));
    ASSERT_EQ(program.run({QStringLiteral("--sign-in")}).code, 0);
    program.steer({}, 3 * 3600);
    const Ended skewed = program.run();
    EXPECT_EQ(skewed.code, 3) << skewed.output.toStdString();
    EXPECT_TRUE(program.log().contains(
        QStringLiteral("this computer's clock is 180 minutes behind the token server's")))
        << program.log().toStdString();
    const QStringList issued = oauth.refreshTokensIssued();
    ASSERT_EQ(issued.size(), 2);
    EXPECT_EQ(filesHolding(program.copy().stateHome(), issued.last()),
        QStringList {program.tokenFile(QStringLiteral("OUTRO"))});
    EXPECT_EQ(smtp->sessions().sessions, 0);

    // The clock set right: the kept token works, and each customer gets one letter.
    program.steer({});
    const Ended fixed = program.run();
    EXPECT_EQ(fixed.code, 0) << fixed.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
    EXPECT_EQ(oauth.refreshTokensPresented().last(), issued.last());
}

TEST_F(Tenant, TheTokenFileIsNeverReadThroughALink)
{
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth));
    ASSERT_EQ(program.run({QStringLiteral("--sign-in")}).code, 0);
    const QString file = program.tokenFile(QStringLiteral("OUTRO"));
    const QString elsewhere = program.copy().folder().file(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(QFile::rename(file, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, file));

    const Ended linked = program.run();
    EXPECT_EQ(linked.code, 3) << linked.output.toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("the token file %1 is a symbolic link").arg(file)))
        << program.log().toStdString();
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), 0);
    EXPECT_EQ(smtp->sessions().sessions, 0);

    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(elsewhere, file));
    const Ended fixed = program.run();
    EXPECT_EQ(fixed.code, 0) << fixed.output.toStdString();
    EXPECT_EQ(lettersTo(*smtp), oneEach());
}

// The application's secret typed at a real terminal is not shown, and the terminal echoes again after.
TEST_F(Tenant, TheSecretPromptTurnsTheEchoOff)
{
    OAuthServer::Options withSecret;
    withSecret.clientSecret = QStringLiteral("app-secret-value");
    const OAuthServer app(withSecret);
    Program appOnly(app);
    appOnly.writeIni(settingsFor(*smtp),
        {QStringLiteral("AUTENTICACAOEMAIL=OAUTH2"), QStringLiteral("OAUTH2PROVEDOR=OUTRO"),
            QStringLiteral("OAUTH2APLICATIVO=1"), QStringLiteral("OAUTH2CLIENTE=") + app.options().clientId,
            QStringLiteral("OAUTH2TOKEN=") + app.url(QStringLiteral("/token")),
            QStringLiteral("OAUTH2ESCOPO=https://mail.test/.default")});

    const int person = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(person, 0);
    ASSERT_EQ(::grantpt(person), 0);
    ASSERT_EQ(::unlockpt(person), 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(person));
    ::fcntl(person, F_SETFL, ::fcntl(person, F_GETFL) | O_NONBLOCK);
    QProcess process;
    process.setProcessEnvironment(appOnly.environment());
    process.setStandardInputFile(terminal);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(appOnly.copy().executable(), {QStringLiteral("--sign-in"), QStringLiteral("--app-secret")});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray printed;
    QElapsedTimer timer;
    timer.start();
    while (!printed.contains("client secret") && timer.elapsed() < 30000
        && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        printed += process.readAll();
    }
    ASSERT_TRUE(printed.contains("client secret")) << printed.toStdString();
    ASSERT_EQ(::write(person, "app-secret-value\n", 17), 17);
    ASSERT_TRUE(process.waitForFinished(30000));
    printed += process.readAll();
    EXPECT_EQ(process.exitCode(), 0) << printed.toStdString();
    QByteArray shown;
    char buffer[256];
    for (ssize_t n; (n = ::read(person, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, n);
    EXPECT_FALSE(shown.contains("app-secret")) << shown.toStdString();
    EXPECT_FALSE(printed.contains("app-secret")) << printed.toStdString();
    const int side = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY);
    struct termios settings {};
    ASSERT_EQ(::tcgetattr(side, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
    ::close(side);
    ::close(person);
    EXPECT_EQ(app.requests(QStringLiteral("client_credentials")), 1);
}

// ---- Last: the keyring stays locked for the rest of this session bus.

TEST_F(Tenant, ALockedKeyringIsNoMissingSignIn)
{
    const QString box = QStringLiteral("trancado@oficina.test");
    smtp = std::make_unique<SmtpServer>(tokenTakingServer(oauth, box));
    program.writeIni(settingsFor(*smtp), oauthKeys(oauth) << QStringLiteral("OAUTH2ARMAZEM=CHAVEIRO"));
    program.steer({{QStringLiteral("mailbox"), box}});
    ASSERT_EQ(program.run({QStringLiteral("--sign-in")}, Program::Bus::With).code, 0);
    ASSERT_EQ(lockTestKeyring(), QString());

    const Ended check = program.run({QStringLiteral("--check")}, Program::Bus::With);
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(check.output.contains(
        QStringLiteral("FAILED    the keyring is locked or unavailable (the keyring is locked)")))
        << check.output.toStdString();
    const Ended run = program.run({QStringLiteral("--unattended")}, Program::Bus::With);
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(program.log().contains(
        QStringLiteral("the keyring is locked or unavailable (the keyring is locked)")))
        << program.log().toStdString();
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), 0);
    EXPECT_EQ(smtp->sessions().sessions, 0);
    EXPECT_FALSE(QFile::exists(program.tokenFile(QStringLiteral("OUTRO"), box)));
}

} // namespace
