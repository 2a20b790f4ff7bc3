// The OAuth 2.0 settings resolved against each provider's defaults.
#include "auth/OAuthProvider.h"

#include "QtPrinters.h"
#include "RowName.h"
#include "auth/OAuthError.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using auth::OAuthError;
using auth::OAuthProvider;
using auth::OAuthSettings;
using auth::Provider;

namespace {

OAuthSettings withClient(std::function<void(OAuthSettings&)> change = {})
{
    OAuthSettings settings;
    settings.autenticacao = QStringLiteral("OAUTH2");
    settings.cliente = QStringLiteral("client-1");
    if (change)
        change(settings);
    return settings;
}

const QString mailbox = QStringLiteral("frontdesk@oficina.test");

struct ResolveRow {
    const char* name;
    QString hostemail;
    OAuthSettings settings;
    Provider provider;
    QString device; // empty: none
    QString token;
    QString scope;
    auth::Flow flow;
    auth::Store store = auth::Store::File;
    QString account = mailbox;
    QString accountKey = QStringLiteral("USUARIOEMAIL");
    friend void PrintTo(const ResolveRow& row, std::ostream* out) { printRowName(row, out); }
};

class Resolve : public testing::TestWithParam<ResolveRow> { };

TEST_P(Resolve, GivesTheProvidersEndpointsAndScopes)
{
    const ResolveRow& row = GetParam();
    const OAuthProvider provider = OAuthProvider::resolve(row.settings, row.hostemail, mailbox);
    EXPECT_EQ(provider.provider, row.provider);
    EXPECT_EQ(provider.device.toString(), row.device);
    EXPECT_EQ(provider.token.toString(), row.token);
    EXPECT_EQ(provider.scope, row.scope);
    EXPECT_EQ(provider.clientId, QStringLiteral("client-1"));
    EXPECT_EQ(provider.flow, row.flow);
    EXPECT_EQ(provider.store, row.store);
    EXPECT_EQ(provider.account, row.account);
    EXPECT_EQ(provider.accountKey, row.accountKey);
}

// Without OAUTH2LOCATARIO the tenant is the mailbox's domain: a verified domain names its tenant, and
// an application registered for its own tenant only refuses `organizations` (AADSTS50194).
const QString microsoft = QStringLiteral("https://login.microsoftonline.com/oficina.test/oauth2/v2.0/");
const QString consumers = QStringLiteral("https://login.microsoftonline.com/consumers/oauth2/v2.0/");
const QString smtpSend = QStringLiteral("https://outlook.office.com/SMTP.Send offline_access");
using auth::Flow;
using auth::Store;

INSTANTIATE_TEST_SUITE_P(Rows, Resolve,
    testing::Values(ResolveRow {"Office365", QStringLiteral("smtp.office365.com"), withClient(),
                        Provider::Microsoft, microsoft + QStringLiteral("devicecode"),
                        microsoft + QStringLiteral("token"), smtpSend, Flow::Device},
        // Personal Outlook.com accounts belong to no tenant of the office's.
        ResolveRow {"OutlookUpperCase", QStringLiteral(" SMTP-MAIL.OUTLOOK.COM "), withClient(),
            Provider::Microsoft, consumers + QStringLiteral("devicecode"),
            consumers + QStringLiteral("token"), smtpSend, Flow::Device},
        ResolveRow {"Tenant", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) { s.locatario = QStringLiteral("oficina.onmicrosoft.com"); }),
            Provider::Microsoft,
            QStringLiteral(
                "https://login.microsoftonline.com/oficina.onmicrosoft.com/oauth2/v2.0/devicecode"),
            QStringLiteral("https://login.microsoftonline.com/oficina.onmicrosoft.com/oauth2/v2.0/token"),
            smtpSend, Flow::Device},
        ResolveRow {"MicrosoftAppOnly", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) { s.aplicativo = QStringLiteral("1"); }), Provider::Microsoft,
            microsoft + QStringLiteral("devicecode"), microsoft + QStringLiteral("token"),
            QStringLiteral("https://outlook.office365.com/.default"), Flow::Device},
        ResolveRow {"MicrosoftBrowserKeyringDelegate", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) {
                s.fluxo = QStringLiteral("navegador");
                s.armazem = QStringLiteral(" Chaveiro ");
                s.conta = QStringLiteral(" recepcao@oficina.test ");
            }),
            Provider::Microsoft, microsoft + QStringLiteral("devicecode"),
            microsoft + QStringLiteral("token"), smtpSend, Flow::Browser, Store::Keyring,
            QStringLiteral("recepcao@oficina.test"), QStringLiteral("OAUTH2CONTA")},
        // No device flow: Google's does not allow the mail scope.
        ResolveRow {"Gmail", QStringLiteral("smtp.gmail.com"), withClient(), Provider::Google, QString(),
            QStringLiteral("https://oauth2.googleapis.com/token"), QStringLiteral("https://mail.google.com/"),
            Flow::Browser},
        ResolveRow {"NamedGoogleOnAnotherHost", QStringLiteral("mail.oficina.test"),
            withClient([](OAuthSettings& s) { s.provedor = QStringLiteral("google"); }), Provider::Google,
            QString(), QStringLiteral("https://oauth2.googleapis.com/token"),
            QStringLiteral("https://mail.google.com/"), Flow::Browser},
        ResolveRow {"Other", QStringLiteral("mail.oficina.test"), withClient([](OAuthSettings& s) {
                        s.token = QStringLiteral("https://auth.test/token");
                        s.autorizacao = QStringLiteral("https://auth.test/authorize");
                        s.escopo = QStringLiteral("  smtp   offline  ");
                    }),
            Provider::Other, QString(), QStringLiteral("https://auth.test/token"),
            QStringLiteral("smtp offline"), Flow::Browser},
        ResolveRow {"OtherWithDeviceEndpoint", QStringLiteral("mail.oficina.test"),
            withClient([](OAuthSettings& s) {
                s.token = QStringLiteral("https://auth.test/token");
                s.dispositivo = QStringLiteral("https://auth.test/device");
                s.escopo = QStringLiteral("smtp");
            }),
            Provider::Other, QStringLiteral("https://auth.test/device"),
            QStringLiteral("https://auth.test/token"), QStringLiteral("smtp"), Flow::Device}),
    RowName());

TEST(Resolve, SignInAsksForTheMailScopeAndWhatNamesTheAccount)
{
    const OAuthProvider microsoftProvider
        = OAuthProvider::resolve(withClient(), QStringLiteral("smtp.office365.com"), mailbox);
    EXPECT_EQ(microsoftProvider.signInScope(),
        QStringLiteral("https://outlook.office.com/SMTP.Send offline_access openid email profile"));
    EXPECT_EQ(
        microsoftProvider.mailScopes(), QStringList {QStringLiteral("https://outlook.office.com/SMTP.Send")});
    EXPECT_EQ(microsoftProvider.loopbackHost(), QStringLiteral("localhost"));
    const OAuthProvider googleProvider
        = OAuthProvider::resolve(withClient(), QStringLiteral("smtp.gmail.com"), mailbox);
    EXPECT_EQ(googleProvider.signInScope(), QStringLiteral("https://mail.google.com/ openid email"));
    EXPECT_EQ(googleProvider.loopbackHost(), QStringLiteral("127.0.0.1"));
}

struct RefuseRow {
    const char* name;
    QString hostemail;
    OAuthSettings settings;
    QString message;
    QString usuarioemail = mailbox;
    friend void PrintTo(const RefuseRow& row, std::ostream* out) { printRowName(row, out); }
};

class Refuse : public testing::TestWithParam<RefuseRow> { };

TEST_P(Refuse, NamesTheKeyToMend)
{
    try {
        OAuthProvider::resolve(GetParam().settings, GetParam().hostemail, GetParam().usuarioemail);
        ADD_FAILURE() << "resolved";
    } catch (const OAuthError& error) {
        EXPECT_EQ(error.kind(), OAuthError::Kind::Settings);
        EXPECT_EQ(error.message(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Refuse,
    testing::Values(
        RefuseRow {"NoClient", QStringLiteral("smtp.gmail.com"),
            withClient([](OAuthSettings& s) { s.cliente.clear(); }),
            QStringLiteral("OAUTH2CLIENTE is empty: write the client ID of the office's application")},
        RefuseRow {"UnknownProvider", QStringLiteral("smtp.gmail.com"),
            withClient([](OAuthSettings& s) { s.provedor = QStringLiteral("YAHOO"); }),
            QStringLiteral("OAUTH2PROVEDOR must be MICROSOFT, GOOGLE or OUTRO, not \"YAHOO\"")},
        // A refresh token must never cross the network in the clear.
        RefuseRow {"PlainHttpToken", QStringLiteral("smtp.gmail.com"),
            withClient([](OAuthSettings& s) { s.token = QStringLiteral("http://auth.test/token"); }),
            QStringLiteral("OAUTH2TOKEN must be an https address, not \"http://auth.test/token\"")},
        RefuseRow {"OtherWithoutEndpoints", QStringLiteral("mail.oficina.test"), withClient(),
            QStringLiteral("OAUTH2TOKEN is empty")},
        RefuseRow {"UnknownStore", QStringLiteral("smtp.gmail.com"),
            withClient([](OAuthSettings& s) { s.armazem = QStringLiteral("NUVEM"); }),
            QStringLiteral("OAUTH2ARMAZEM must be ARQUIVO or CHAVEIRO, not \"NUVEM\"")},
        RefuseRow {"UnknownFlow", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) { s.fluxo = QStringLiteral("SENHA"); }),
            QStringLiteral("OAUTH2FLUXO must be DISPOSITIVO or NAVEGADOR, not \"SENHA\"")},
        RefuseRow {"GoogleDeviceFlow", QStringLiteral("smtp.gmail.com"),
            withClient([](OAuthSettings& s) { s.fluxo = QStringLiteral("DISPOSITIVO"); }),
            QStringLiteral("Google's device flow does not allow the mail scope: remove OAUTH2FLUXO, or write "
                           "OAUTH2FLUXO=NAVEGADOR")},
        // Client credentials name the tenant whose mailbox they reach: a shared endpoint has none.
        RefuseRow {"AppOnlyOnOrganizations", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) {
                s.aplicativo = QStringLiteral("1");
                s.locatario = QStringLiteral("organizations");
            }),
            QStringLiteral("app-only access (OAUTH2APLICATIVO=1) needs the tenant's ID or domain in "
                           "OAUTH2LOCATARIO, not \"organizations\"")},
        RefuseRow {"AppOnlyWithAnAccount", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) {
                s.aplicativo = QStringLiteral("1");
                s.conta = QStringLiteral("recepcao@oficina.test");
            }),
            QStringLiteral(
                "OAUTH2CONTA names the account that signs in, and with OAUTH2APLICATIVO=1 none does: "
                "remove one of the two")},
        RefuseRow {"MicrosoftMailboxWithoutDomain", QStringLiteral("smtp.office365.com"), withClient(),
            QStringLiteral(
                "OAUTH2LOCATARIO is empty and USUARIOEMAIL has no domain: write the tenant's ID or "
                "domain in OAUTH2LOCATARIO"),
            QStringLiteral("frontdesk")}),
    RowName());

TEST(OAuthSettings, OnlyOauth2TurnsItOn)
{
    for (const auto& [value, enabled] : {std::pair {"", false}, std::pair {"SENHA", false},
             std::pair {"oauth2", true}, std::pair {" OAUTH2 ", true}, std::pair {"OAUTH", false}}) {
        OAuthSettings settings;
        settings.autenticacao = QString::fromLatin1(value);
        EXPECT_EQ(settings.enabled(), enabled) << value;
    }
}

} // namespace
