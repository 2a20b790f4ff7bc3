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

struct ResolveRow {
    const char* name;
    QString hostemail;
    OAuthSettings settings;
    Provider provider;
    QString device; // empty: none
    QString token;
    QString scope;
    friend void PrintTo(const ResolveRow& row, std::ostream* out) { printRowName(row, out); }
};

class Resolve : public testing::TestWithParam<ResolveRow> { };

TEST_P(Resolve, GivesTheProvidersEndpointsAndScopes)
{
    const ResolveRow& row = GetParam();
    const OAuthProvider provider = OAuthProvider::resolve(row.settings, row.hostemail);
    EXPECT_EQ(provider.provider, row.provider);
    EXPECT_EQ(provider.device.toString(), row.device);
    EXPECT_EQ(provider.token.toString(), row.token);
    EXPECT_EQ(provider.scope, row.scope);
    EXPECT_EQ(provider.clientId, QStringLiteral("client-1"));
}

const QString microsoft = QStringLiteral("https://login.microsoftonline.com/organizations/oauth2/v2.0/");
const QString smtpSend = QStringLiteral("https://outlook.office.com/SMTP.Send offline_access");

INSTANTIATE_TEST_SUITE_P(Rows, Resolve,
    testing::Values(
        ResolveRow {"Office365", QStringLiteral("smtp.office365.com"), withClient(), Provider::Microsoft,
            microsoft + QStringLiteral("devicecode"), microsoft + QStringLiteral("token"), smtpSend},
        ResolveRow {"OutlookUpperCase", QStringLiteral(" SMTP-MAIL.OUTLOOK.COM "), withClient(),
            Provider::Microsoft, microsoft + QStringLiteral("devicecode"),
            microsoft + QStringLiteral("token"), smtpSend},
        ResolveRow {"Tenant", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) { s.locatario = QStringLiteral("oficina.onmicrosoft.com"); }),
            Provider::Microsoft,
            QStringLiteral(
                "https://login.microsoftonline.com/oficina.onmicrosoft.com/oauth2/v2.0/devicecode"),
            QStringLiteral("https://login.microsoftonline.com/oficina.onmicrosoft.com/oauth2/v2.0/token"),
            smtpSend},
        ResolveRow {"MicrosoftAppOnly", QStringLiteral("smtp.office365.com"),
            withClient([](OAuthSettings& s) { s.aplicativo = QStringLiteral("1"); }), Provider::Microsoft,
            microsoft + QStringLiteral("devicecode"), microsoft + QStringLiteral("token"),
            QStringLiteral("https://outlook.office365.com/.default")},
        // No device flow: Google's does not allow the mail scope.
        ResolveRow {"Gmail", QStringLiteral("smtp.gmail.com"), withClient(), Provider::Google, QString(),
            QStringLiteral("https://oauth2.googleapis.com/token"),
            QStringLiteral("https://mail.google.com/")},
        ResolveRow {"NamedGoogleOnAnotherHost", QStringLiteral("mail.oficina.test"),
            withClient([](OAuthSettings& s) { s.provedor = QStringLiteral("google"); }), Provider::Google,
            QString(), QStringLiteral("https://oauth2.googleapis.com/token"),
            QStringLiteral("https://mail.google.com/")},
        ResolveRow {"Other", QStringLiteral("mail.oficina.test"), withClient([](OAuthSettings& s) {
                        s.token = QStringLiteral("https://auth.test/token");
                        s.autorizacao = QStringLiteral("https://auth.test/authorize");
                        s.escopo = QStringLiteral("  smtp   offline  ");
                    }),
            Provider::Other, QString(), QStringLiteral("https://auth.test/token"),
            QStringLiteral("smtp offline")}),
    RowName());

struct RefuseRow {
    const char* name;
    QString hostemail;
    OAuthSettings settings;
    QString message;
    friend void PrintTo(const RefuseRow& row, std::ostream* out) { printRowName(row, out); }
};

class Refuse : public testing::TestWithParam<RefuseRow> { };

TEST_P(Refuse, NamesTheKeyToMend)
{
    try {
        OAuthProvider::resolve(GetParam().settings, GetParam().hostemail);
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
            QStringLiteral("OAUTH2TOKEN is empty")}),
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
