// The run, --sign-in and --check with AUTENTICACAOEMAIL=OAUTH2, end to end: a private MariaDB, a
// private authorization server over HTTPS (oauth_server.py) and aiosmtpd taking only its current
// access token over XOAUTH2 or OAUTHBEARER. The executable for what a user types; the main window
// in this process where boxes must be answered.
#include "ErpFixture.h"
#include "IniFolder.h"
#include "LoopWatchdog.h"
#include "ModalBoxWatcher.h"
#include "OAuthServer.h"
#include "ProgramCopy.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "RunSettings.h"
#include "ScopedEnvironment.h"
#include "SmtpServer.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TypedInput.h"
#include "app/Remetron.h"
#include "app/Settings.h"
#include "auth/OAuthError.h"
#include "auth/SignIn.h"
#include "core/Clock.h"
#include "widgets/Application.h"
#include "widgets/Edit.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

const QString mailbox = QStringLiteral("remetente@oficina.test");

// ERP.INI for the servers, with the OAuth 2.0 keys of the test's authorization server.
QByteArray oauthIni(const RunSettings& settings, const OAuthServer& oauth)
{
    const QString keys
        = QStringLiteral("AUTENTICACAOEMAIL=OAUTH2\r\nOAUTH2PROVEDOR=OUTRO\r\nOAUTH2CLIENTE=%1\r\n"
                         "OAUTH2DISPOSITIVO=%2\r\nOAUTH2TOKEN=%3\r\nOAUTH2ESCOPO=https://mail.test/smtp "
                         "offline_access\r\n")
              .arg(oauth.options().clientId, oauth.url(QStringLiteral("/device")),
                  oauth.url(QStringLiteral("/token")));
    QByteArray bytes = settings.iniBytes();
    bytes.replace("[REMETRONREVISAO]", QByteArray(keys.toUtf8() + "[REMETRONREVISAO]"));
    return bytes;
}

SmtpServer::Options smtpFor(const OAuthServer& oauth, const QStringList& mechanisms)
{
    SmtpServer::Options options;
    options.user = mailbox;
    options.mechanisms = mechanisms;
    options.oauthStateFile = oauth.stateFile();
    return options;
}

void seedThree(ErpFixture& erp)
{
    erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("OFICINA"));
    erp.addCustomerWithOrder(
        1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), 1, QStringLiteral("BOMBA A"), 400);
    erp.addCustomerWithOrder(
        2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test"), 2, QStringLiteral("BOMBA B"), 500);
    erp.addCustomerWithOrder(
        3, QStringLiteral("GAMA"), QStringLiteral("c@cliente.test"), 3, QStringLiteral("BOMBA C"), 600);
}

// Every file under folder (but `except`) and every text that must not hold a refresh token.
void expectNowhere(
    const QStringList& secrets, const QString& folder, const QString& except, const QList<QByteArray>& texts)
{
    QList<QPair<QString, QByteArray>> places;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString name = files.next();
        if (name == except)
            continue;
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            places.append({name, file.readAll()});
    }
    for (qsizetype i = 0; i < texts.size(); ++i)
        places.append({QStringLiteral("output %1").arg(i), texts[i]});
    for (const QString& secret : secrets) {
        for (const auto& [name, bytes] : places)
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << "a refresh token in " << name.toStdString();
    }
}

// ---- The executable

class Program {
public:
    Program(ErpFixture& erp, const SmtpServer& smtp, const OAuthServer& oauth)
    {
        QString user, password;
        {
            const TempDir empty;
            Settings::setFolderForTesting(empty.path());
            const TForm_Remetron probe;
            user = probe.Edit1->text();
            password = probe.senha->text();
            Settings::setFolderForTesting(QString());
        }
        erp.sql().execute(QStringLiteral("CREATE USER IF NOT EXISTS %1@'127.0.0.1' IDENTIFIED BY %2; "
                                         "GRANT ALL PRIVILEGES ON `%3`.* TO %1@'127.0.0.1'")
                .arg(erp.sql().quote(user), erp.sql().quote(password), erp.database()));
        RunSettings settings(erp, smtp);
        settings.usuarioEmail = mailbox;
        settings.assunto = QStringLiteral("Revisão");
        m_copy.folder().writeIni(oauthIni(settings, oauth));
        m_copy.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No Secret Service: the token store is its file.
        m_copy.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_copy.trustOnly(TestCertificates::shared().caFile());
        m_copy.setClock(m_now);
        // The program's clock stands a day or so ahead: so does the authorization server's.
        oauth.setControl({{QStringLiteral("date_offset"), QDateTime::currentDateTimeUtc().secsTo(m_now)}});
    }

    struct Ended {
        int code = -1;
        QByteArray output;
    };

    Ended run(const QStringList& arguments = {}) const
    {
        const std::unique_ptr<QProcess> process = m_copy.start(arguments);
        process->closeWriteChannel();
        Ended ended;
        if (!process->waitForFinished(90000)) {
            process->kill();
            process->waitForFinished(5000);
        } else if (process->exitStatus() == QProcess::NormalExit) {
            ended.code = process->exitCode();
        }
        ended.output = process->readAll();
        return ended;
    }

    const ProgramCopy& copy() const { return m_copy; }
    QString tokenFile() const
    {
        return m_copy.stateHome() + QStringLiteral("/remetron/tokens/outro-") + mailbox
            + QStringLiteral(".json");
    }

private:
    ProgramCopy m_copy;
    const QDateTime m_now = ProgramCopy::aWeekdayFromNow();
};

struct MechanismRow {
    const char* name;
    QStringList offered;
    QString used;
    friend void PrintTo(const MechanismRow& row, std::ostream* out) { printRowName(row, out); }
};

class OAuthProgram : public testing::TestWithParam<MechanismRow> { };

TEST_P(OAuthProgram, SignsInChecksAndSendsEachLetterOnceWithOneTokenRequest)
{
    const MechanismRow& row = GetParam();
    ErpFixture erp;
    seedThree(erp);
    const OAuthServer oauth;
    const SmtpServer smtp(smtpFor(oauth, row.offered));
    const Program program(erp, smtp, oauth);

    // Before any sign-in the check says what to do.
    const Program::Ended before = program.run({QStringLiteral("--check")});
    EXPECT_EQ(before.code, 1) << before.output.toStdString();
    EXPECT_TRUE(
        before.output.contains("no sign-in yet for remetente@oficina.test with OUTRO: sign in once, as the "
                               "user that runs the program: remetron --sign-in"))
        << before.output.toStdString();

    const Program::Ended signIn = program.run({QStringLiteral("--sign-in")});
    ASSERT_EQ(signIn.code, 0) << signIn.output.toStdString();
    EXPECT_TRUE(signIn.output.contains("enter the code WDJB-MJHT")) << signIn.output.toStdString();
    EXPECT_TRUE(signIn.output.contains("Signed in for the mailbox remetente@oficina.test."))
        << signIn.output.toStdString();

    const Program::Ended check = program.run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains("access token obtained for remetente@oficina.test; it expires at"))
        << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(QByteArray("AUTH " + row.used.toLatin1() + " accepted")))
        << check.output.toStdString();
    EXPECT_TRUE(smtp.messages().isEmpty());

    // A test letter logs in as a run does, goes to its one address and records nothing.
    const Program::Ended test
        = program.run({QStringLiteral("--send-test"), QStringLiteral("ti@oficina.test")});
    EXPECT_EQ(test.code, 0) << test.output.toStdString();
    ASSERT_EQ(smtp.messages().size(), 1) << test.output.toStdString();
    EXPECT_EQ(smtp.messages()[0].rcptTos, QStringList({QStringLiteral("ti@oficina.test")}));
    EXPECT_EQ(smtp.messages()[0].authMechanism, row.used);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);

    const int requestsBefore = oauth.requests(QStringLiteral("refresh_token"));
    const SmtpServer::Sessions sessionsBefore = smtp.sessions();
    const Program::Ended run = program.run();
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(" as remetente@oficina.test with OAuth 2.0\n"))
        << run.output.toStdString();
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), requestsBefore + 1);
    const QList<SmtpServer::Message> messages = smtp.messages().mid(1);
    ASSERT_EQ(messages.size(), 3) << run.output.toStdString();
    QStringList recipients;
    for (const SmtpServer::Message& message : messages) {
        EXPECT_EQ(message.authMechanism, row.used);
        recipients << message.rcptTos.first();
    }
    EXPECT_EQ(recipients,
        QStringList({QStringLiteral("a@cliente.test"), QStringLiteral("b@cliente.test"),
            QStringLiteral("c@cliente.test")}));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 3);
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 3);
    // One session and one log-in for each letter, the sessions made ahead included.
    const SmtpServer::Sessions seen = smtp.sessions();
    EXPECT_EQ(seen.sessions - sessionsBefore.sessions, 3);
    EXPECT_EQ(seen.auths - sessionsBefore.auths, 3);

    // The refresh tokens are in the store and nowhere else: not the state folder's other files (the
    // run log, the journal), not what the program printed, not ERP.INI.
    ASSERT_TRUE(QFile::exists(program.tokenFile()));
    expectNowhere(oauth.refreshTokensIssued(), program.copy().folder().path(), program.tokenFile(),
        {before.output, signIn.output, check.output, test.output, run.output});
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, OAuthProgram,
    testing::Values(MechanismRow {"Xoauth2", {QStringLiteral("XOAUTH2"), QStringLiteral("OAUTHBEARER")},
                        QStringLiteral("XOAUTH2")},
        MechanismRow {"Oauthbearer", {QStringLiteral("OAUTHBEARER")}, QStringLiteral("OAUTHBEARER")}),
    RowName());

TEST(OAuthProgramSignIn, WithoutOauth2InErpIniSaysSoAndStoresNothing)
{
    ErpFixture erp;
    const OAuthServer oauth;
    const SmtpServer smtp;
    ProgramCopy copy;
    copy.folder().writeIni(RunSettings(erp, smtp).iniBytes());
    const std::unique_ptr<QProcess> process = copy.start({QStringLiteral("--sign-in")});
    process->closeWriteChannel();
    ASSERT_TRUE(process->waitForFinished(30000));
    const QByteArray output = process->readAll();
    EXPECT_EQ(process->exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("remetron: sign-in failed: AUTENTICACAOEMAIL is not OAUTH2 in"))
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy.stateHome() + QStringLiteral("/remetron/tokens")));
}

// ---- The main window: a revoked sign-in

class OAuthWindow : public testing::Test {
protected:
    void SetUp() override
    {
        Settings::setFolderForTesting(folder.path());
        platform::setClockForTesting([] { return QDateTime(QDate(2026, 12, 9), QTime(9, 0)); });
        TForm_Remetron::setSeamsForTesting({});
        RunSettings settings(erp, *smtp);
        settings.usuarioEmail = mailbox;
        folder.writeIni(oauthIni(settings, oauth));
    }
    void TearDown() override
    {
        Settings::setFolderForTesting(QString());
        platform::setClockForTesting({});
    }

    void signIn()
    {
        auth::OAuthProvider provider;
        provider.clientId = oauth.options().clientId;
        provider.device = QUrl(oauth.url(QStringLiteral("/device")));
        provider.token = QUrl(oauth.url(QStringLiteral("/token")));
        provider.scope = QStringLiteral("https://mail.test/smtp offline_access");
        provider.flow = auth::Flow::Device;
        provider.account = mailbox;
        QString printed;
        QTextStream out(&printed);
        TypedInput in;
        auth::TokenStore store;
        auth::SignIn(provider, mailbox, {}, store, out, in.input()).run({});
    }

    // A run of the main window to its end; the boxes it showed.
    QStringList run()
    {
        LoopWatchdog watchdog(std::chrono::seconds(90));
        ModalBoxWatcher boxes;
        {
            auto form = std::make_unique<TForm_Remetron>();
            form->Edit1->setText(erp.user());
            form->senha->setText(erp.password());
            EXPECT_EQ(platform::Application::run(*form), 0);
        }
        EXPECT_FALSE(watchdog.fired());
        return boxes.texts();
    }

    ScopedEnvironment caFile {"SSL_CERT_FILE", TestCertificates::shared().caFile()};
    ScopedEnvironment caDir {"SSL_CERT_DIR", QString()};
    ScopedEnvironment noKeyring {"DBUS_SESSION_BUS_ADDRESS", QString()};
    QTemporaryDir state;
    ScopedEnvironment stateHome {"XDG_STATE_HOME", state.path()};
    IniFolder folder;
    ErpFixture erp;
    OAuthServer oauth;
    std::unique_ptr<SmtpServer> smtp
        = std::make_unique<SmtpServer>(smtpFor(oauth, {QStringLiteral("XOAUTH2")}));
};

TEST_F(OAuthWindow, ARevokedSignInFailsEveryLetterWithTheAdviceUntilSignedInAgain)
{
    seedThree(erp);
    signIn();
    oauth.revokeAll();

    const QStringList boxes = run();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    // The provider's refusal, given its meaning, in Portuguese whatever the locale.
    EXPECT_EQ(boxes[0],
        QStringLiteral("Erro: nenhum email pode ser enviado sem um token de acesso OAuth 2.0: ")
            + auth::OAuthError::fromProvider(QStringLiteral("invalid_grant"),
                QStringLiteral("AADSTS70000: the refresh token was revoked or has expired"), {70000})
                .portuguese());
    EXPECT_EQ(boxes[1],
        QStringLiteral(
            "Emails com problema: ALFA (a@cliente.test),BETA (b@cliente.test),GAMA (c@cliente.test)"));
    // One request for the whole run, nothing sent, nothing recorded.
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), 1);
    EXPECT_TRUE(smtp->messages().isEmpty());
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 0);
    // Without a token no letter can go, and the mail server sees nothing of the run.
    EXPECT_EQ(smtp->sessions().sessions, 0);

    signIn();
    EXPECT_TRUE(run().isEmpty());
    QStringList recipients;
    for (const SmtpServer::Message& message : smtp->messages())
        recipients << message.rcptTos.first();
    EXPECT_EQ(recipients,
        QStringList({QStringLiteral("a@cliente.test"), QStringLiteral("b@cliente.test"),
            QStringLiteral("c@cliente.test")}));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 3);
    EXPECT_EQ(oauth.requests(QStringLiteral("refresh_token")), 2);
    EXPECT_EQ(smtp->sessions().sessions, 3);
    EXPECT_EQ(smtp->sessions().auths, 3);
}

} // namespace
