// What each provider refusal means, and that the documents give every one a row an office can find.
#include "auth/OAuthError.h"

#include "QtPrinters.h"
#include "RowName.h"
#include "core/Translation.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

using auth::OAuthError;
using Kind = OAuthError::Kind;

namespace {

struct MeaningRow {
    const char* name;
    QString error;
    QString description;
    QList<int> codes;
    Kind kind;
    QString start; // the sentence's start, before the provider's words
    friend void PrintTo(const MeaningRow& row, std::ostream* out) { printRowName(row, out); }
};

class Meaning : public testing::TestWithParam<MeaningRow> { };

TEST_P(Meaning, SaysWhatToDoWithTheProvidersOwnWords)
{
    const MeaningRow& row = GetParam();
    const OAuthError error = OAuthError::fromProvider(row.error, row.description, row.codes);
    EXPECT_EQ(error.kind(), row.kind);
    EXPECT_TRUE(error.message().startsWith(row.start)) << error.message().toStdString();
    const QString said
        = row.description.isEmpty() ? row.error : row.error + QStringLiteral(": ") + row.description;
    EXPECT_TRUE(error.message().contains(QLatin1Char('(') + said + QLatin1Char(')')))
        << error.message().toStdString();
    // What to do follows the provider's words, unless the provider's words are all there is.
    if (!row.start.startsWith(QLatin1String("the token server refused"))) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("): "))) << error.message().toStdString();
    }
    EXPECT_FALSE(error.portuguese().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, Meaning,
    testing::Values(
        // The AADSTS code says more than the error code it comes with.
        MeaningRow {"ConsentAsInvalidGrant", QStringLiteral("invalid_grant"),
            QStringLiteral(
                "AADSTS65001: The user or administrator has not consented to use the application."),
            {65001}, Kind::Refused,
            QStringLiteral("the application lacks consent for a permission it asks for")},
        MeaningRow {"ConditionalAccessAsAccessDenied", QStringLiteral("access_denied"),
            QStringLiteral("AADSTS53003: Access has been blocked by Conditional Access policies."), {53003},
            Kind::Refused, QStringLiteral("a Conditional Access policy blocked the sign-in")},
        MeaningRow {"PublicClientFlowsOff", QStringLiteral("invalid_client"),
            QStringLiteral("AADSTS7000218: The request body must contain the following parameter: "
                           "'client_assertion' or 'client_secret'."),
            {7000218}, Kind::Settings, QStringLiteral("the application may not sign in without a secret")},
        MeaningRow {"SingleTenantOnOrganizations", QStringLiteral("invalid_request"),
            QStringLiteral("AADSTS50194: Application 'x' is not configured as a multi-tenant application."),
            {50194}, Kind::Settings, QStringLiteral("the application takes accounts of its own tenant only")},
        MeaningRow {"ExpiredSecret", QStringLiteral("invalid_client"),
            QStringLiteral("AADSTS7000222: The provided client secret keys for app 'x' are expired."),
            {7000222}, Kind::Settings, QStringLiteral("the application's client secret has expired")},
        // Codes read from the description when the answer has no error_codes (a redirect's).
        MeaningRow {"CodeFromTheDescriptionOnly", QStringLiteral("access_denied"),
            QStringLiteral("AADSTS53003: Access has been blocked by Conditional Access policies."), {},
            Kind::Refused, QStringLiteral("a Conditional Access policy blocked the sign-in")},
        MeaningRow {"Declined", QStringLiteral("authorization_declined"), QString(), {}, Kind::Refused,
            QStringLiteral("the sign-in was declined on the provider's page")},
        MeaningRow {"Denied", QStringLiteral("access_denied"), QString(), {}, Kind::Refused,
            QStringLiteral("the sign-in or the consent was refused")},
        MeaningRow {"BadCode", QStringLiteral("bad_verification_code"), QString(), {}, Kind::Refused,
            QStringLiteral("the provider did not recognise the code")},
        MeaningRow {"ExpiredCode", QStringLiteral("expired_token"), QString(), {}, Kind::Refused,
            QStringLiteral("the code expired before the sign-in was finished")},
        MeaningRow {"Revoked", QStringLiteral("invalid_grant"),
            QStringLiteral(
                "AADSTS70000: The provided value for the input parameter 'refresh_token' is not valid."),
            {70000}, Kind::SignInAgain, QStringLiteral("the sign-in was revoked or has expired")},
        MeaningRow {"InPerson", QStringLiteral("interaction_required"),
            QStringLiteral("AADSTS50076: you must use multi-factor authentication"), {50076},
            Kind::SignInAgain, QStringLiteral("the provider wants the account to sign in again in person")},
        MeaningRow {"UnknownClient", QStringLiteral("invalid_client"), QStringLiteral("Unauthorized"), {},
            Kind::Settings, QStringLiteral("the provider does not know the application or its secret")},
        MeaningRow {"Scope", QStringLiteral("invalid_scope"), QString(), {}, Kind::Settings,
            QStringLiteral("the provider does not allow a scope asked for")},
        MeaningRow {"WorkspacePolicy", QStringLiteral("admin_policy_enforced"), QString(), {}, Kind::Refused,
            QStringLiteral("the Google Workspace administrator does not allow this application")},
        MeaningRow {"InternalApp", QStringLiteral("org_internal"), QString(), {}, Kind::Refused,
            QStringLiteral("the application is Internal to another Google Workspace organisation")},
        MeaningRow {"Unknown", QStringLiteral("temporarily_unavailable"), QStringLiteral("try later"), {},
            Kind::Refused, QStringLiteral("the token server refused (temporarily_unavailable: try later)")}),
    RowName());

TEST(OAuthErrorText, ReplacesArgumentsInOnePass)
{
    EXPECT_EQ(
        auth::withArguments(QStringLiteral("%1 and %2, 100%"), {QStringLiteral("%2"), QStringLiteral("b")}),
        QStringLiteral("%2 and b, 100%"));
    EXPECT_EQ(
        auth::withArguments(QStringLiteral("%3 stays"), {QStringLiteral("a")}), QStringLiteral("%3 stays"));
}

// Each refusal the program gives a meaning, and the mail server's two, has a row in the table of
// docs/operations.md that an IT person reads the meaning from.
TEST(OAuthErrorText, EveryKnownAnswerHasARowInTheDocuments)
{
    QFile file(QStringLiteral(REMETRON_SOURCE_DIR "/docs/operations.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QStringList rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("| ")))
            rows << line.section(QLatin1Char('|'), 1, 1);
    }
    QStringList answers = OAuthError::knownAnswers();
    answers << QStringLiteral("5.7.3") << QStringLiteral("5.7.139");
    for (const QString& answer : std::as_const(answers)) {
        const QRegularExpression named(
            QStringLiteral("`[^`]*\\b%1\\b[^`]*`").arg(QRegularExpression::escape(answer)));
        EXPECT_TRUE(std::any_of(rows.cbegin(), rows.cend(),
            [&named](const QString& first) { return named.match(first).hasMatch(); }))
            << answer.toStdString() << " has no row of its own in docs/operations.md";
    }
}

} // namespace
