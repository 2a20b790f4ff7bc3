// AUTH with an OAuth 2.0 access token against aiosmtpd offering XOAUTH2 and OAUTHBEARER, which takes
// only the token its state file names and answers any other with the 334 error challenge, then 535.
#include "QtPrinters.h"
#include "RowName.h"
#include "ScopedEnvironment.h"
#include "SmtpServer.h"
#include "TestCertificates.h"
#include "mail/SmtpError.h"
#include "mail/SmtpMail.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using platform::SmtpError;
using platform::SmtpMail;

namespace {

const QString currentToken = QStringLiteral("at-current-token");

struct BearerRow {
    const char* name;
    QStringList offered;
    QString token;
    const char* mechanism; // the one that logged in; nullptr: the log-in fails
    QString failure; // a part of the failure's message
    friend void PrintTo(const BearerRow& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpBearer : public testing::TestWithParam<BearerRow> {
protected:
    SmtpBearer()
    {
        QFile state(m_folder.filePath(QStringLiteral("state.json")));
        if (!state.open(QIODevice::WriteOnly)
            || state.write("{\"access_token\": \"" + currentToken.toUtf8() + "\"}") < 0)
            throw std::runtime_error("cannot write state.json");
    }

    QString stateFile() const { return m_folder.filePath(QStringLiteral("state.json")); }

    ScopedEnvironment m_caFile {"SSL_CERT_FILE", TestCertificates::shared().caFile()};
    ScopedEnvironment m_caDir {"SSL_CERT_DIR", QString()};
    QTemporaryDir m_folder;
};

TEST_P(SmtpBearer, LogsInWithTheCurrentTokenOnlyAndNamesTheServersStatus)
{
    const BearerRow& row = GetParam();
    SmtpServer::Options options;
    options.mechanisms = row.offered;
    options.oauthStateFile = stateFile();
    const SmtpServer server(options);
    SmtpMail mail;
    mail.Host = server.host();
    mail.Port = QString::number(server.port());
    mail.SetTLS = true;
    mail.Username = options.user;
    // The right password too: with a token it must not be what logs in.
    mail.Password = options.password;
    mail.OAuthToken = row.token;
    mail.From = options.user;
    mail.AddAddress(QStringLiteral("cliente@cliente.test"));
    mail.Subject = QStringLiteral("Revisão");
    mail.AltBody = {QStringLiteral("Olá")};

    if (row.mechanism) {
        ASSERT_NO_THROW(mail.Send(false)) << server.errorOutput().toStdString();
        const QList<SmtpServer::Message> messages = server.messages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first().authMechanism, QString::fromLatin1(row.mechanism));
        EXPECT_EQ(messages.first().authLogin, options.user);
        return;
    }
    try {
        mail.Send(false);
        ADD_FAILURE() << "the letter went";
    } catch (const SmtpError& error) {
        EXPECT_EQ(error.step(), SmtpError::Step::Login);
        EXPECT_TRUE(error.message().contains(row.failure)) << error.message().toStdString();
        EXPECT_FALSE(error.message().contains(row.token)) << error.message().toStdString();
        EXPECT_FALSE(error.detail().contains(row.token)) << error.detail().toStdString();
    }
    EXPECT_TRUE(server.messages().isEmpty());
    // A check names the same failure.
    EXPECT_THROW(mail.CheckLogIn(), SmtpError);
}

// A run that renews its access token mid-way has sessions ready with the old one: AUTH waits for the
// letter, so the letter's own token logs in on them, and no session is dropped for another opened.
TEST_F(SmtpBearer, APreparedSessionLogsInWithTheLettersRenewedToken)
{
    SmtpServer::Options options;
    options.mechanisms = QStringList {QStringLiteral("XOAUTH2")};
    options.oauthStateFile = stateFile();
    const SmtpServer server(options);
    const auto letter = [&](const QString& token) {
        SmtpMail mail;
        mail.Host = server.host();
        mail.Port = QString::number(server.port());
        mail.SetTLS = true;
        mail.Username = options.user;
        mail.OAuthToken = token;
        mail.From = options.user;
        mail.AddAddress(QStringLiteral("cliente@cliente.test"));
        mail.Subject = QStringLiteral("Revisão");
        mail.AltBody = {QStringLiteral("Olá")};
        return mail;
    };
    letter(QStringLiteral("at-before-renewal")).PrepareSessions(1);
    SmtpMail mail = letter(currentToken);
    ASSERT_NO_THROW(mail.Send(false)) << server.errorOutput().toStdString();
    SmtpMail::DropPreparedSession();
    ASSERT_EQ(server.messages().size(), 1);
    const SmtpServer::Sessions seen = server.sessions();
    EXPECT_EQ(seen.sessions, 1);
    EXPECT_EQ(seen.auths, 1);
}

const QString xoauth2 = QStringLiteral("XOAUTH2");
const QString oauthbearer = QStringLiteral("OAUTHBEARER");
const QString refusedWithStatus = QStringLiteral(
    "535 5.7.8 Authentication credentials invalid (the server's status: schemes bearer, scope "
    "https://mail.test/, status 401)");

INSTANTIATE_TEST_SUITE_P(Rows, SmtpBearer,
    testing::Values(BearerRow {"Xoauth2", {xoauth2}, currentToken, "XOAUTH2", {}},
        BearerRow {"OauthbearerOnly", {oauthbearer}, currentToken, "OAUTHBEARER", {}},
        BearerRow {"BothPreferXoauth2", {oauthbearer, xoauth2}, currentToken, "XOAUTH2", {}},
        BearerRow {"PasswordMechanismsBeside", {QStringLiteral("PLAIN"), QStringLiteral("LOGIN"), xoauth2},
            currentToken, "XOAUTH2", {}},
        BearerRow {"StaleTokenXoauth2", {xoauth2}, QStringLiteral("at-stale"), nullptr, refusedWithStatus},
        BearerRow {
            "StaleTokenOauthbearer", {oauthbearer}, QStringLiteral("at-stale"), nullptr, refusedWithStatus},
        BearerRow {"NoOAuthMechanism", {QStringLiteral("PLAIN"), QStringLiteral("LOGIN")}, currentToken,
            nullptr, QStringLiteral("the server offers neither XOAUTH2 nor OAUTHBEARER")}),
    RowName());

} // namespace
