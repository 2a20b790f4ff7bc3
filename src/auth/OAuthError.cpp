#include "auth/OAuthError.h"

#include "core/Translation.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <utility>

namespace auth {

namespace {

constexpr const char* context = "OAuthError";

// What a provider's refusal means. An AADSTS code says more than the error code it comes with
// (AADSTS65001 comes as invalid_grant, AADSTS53003 as access_denied), so the codes are looked at first.
// %1 is the provider's own answer.
struct Meaning {
    const char* error; // the error code, or nullptr for a row of an AADSTS code
    int aadsts;
    OAuthError::Kind kind;
    const char* sentence;
};

using Kind = OAuthError::Kind;

constexpr Meaning meanings[] = {
    {nullptr, 7000218, Kind::Settings,
        QT_TRANSLATE_NOOP("OAuthError",
            "the application may not sign in without a secret (%1): in its registration, set Authentication "
            "> Allow public client flows to Yes, and register http://localhost under \"Mobile and desktop "
            "applications\", not \"Web\"")},
    {nullptr, 65001, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "the application lacks consent for a permission it asks for (%1): an administrator grants "
            "consent for every permission it lists (API permissions > Grant admin consent), then sign in "
            "again: remetron --sign-in")},
    {nullptr, 50194, Kind::Settings,
        QT_TRANSLATE_NOOP("OAuthError",
            "the application takes accounts of its own tenant only (%1): write the tenant's ID or domain in "
            "OAUTH2LOCATARIO")},
    {nullptr, 53003, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "a Conditional Access policy blocked the sign-in (%1): sign in through the browser "
            "(OAUTH2FLUXO=NAVEGADOR), since such policies often block device codes, or have an "
            "administrator allow the application")},
    {nullptr, 7000222, Kind::Settings,
        QT_TRANSLATE_NOOP("OAuthError",
            "the application's client secret has expired (%1): make a new one in its registration "
            "(Certificates & secrets) and store it: remetron --sign-in --app-secret")},
    {nullptr, 700016, Kind::Settings,
        QT_TRANSLATE_NOOP("OAuthError",
            "the tenant does not know the application (%1): check OAUTH2CLIENTE and OAUTH2LOCATARIO")},
    {nullptr, 90002, Kind::Settings,
        QT_TRANSLATE_NOOP("OAuthError",
            "the tenant was not found (%1): write the tenant's ID, or one of its verified domains, in "
            "OAUTH2LOCATARIO")},
    {"authorization_declined", 0, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "the sign-in was declined on the provider's page (%1): run remetron --sign-in again and accept")},
    {"access_denied", 0, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "the sign-in or the consent was refused (%1): run remetron --sign-in again and accept; where "
            "users may not consent, an administrator grants consent first")},
    {"bad_verification_code", 0, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "the provider did not recognise the code (%1): run remetron --sign-in again and enter the new "
            "code exactly as shown")},
    {"expired_token", 0, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "the code expired before the sign-in was finished (%1): run remetron --sign-in again and finish "
            "within the time shown")},
    {"invalid_grant", 0, Kind::SignInAgain,
        QT_TRANSLATE_NOOP(
            "OAuthError", "the sign-in was revoked or has expired (%1): sign in again: remetron --sign-in")},
    {"interaction_required", 0, Kind::SignInAgain,
        QT_TRANSLATE_NOOP("OAuthError",
            "the provider wants the account to sign in again in person, for multi-factor authentication or "
            "a new policy (%1): remetron --sign-in")},
    {"invalid_client", 0, Kind::Settings,
        QT_TRANSLATE_NOOP("OAuthError",
            "the provider does not know the application or its secret (%1): check OAUTH2CLIENTE, and store "
            "the secret again if it has one: remetron --sign-in --app-secret")},
    {"invalid_scope", 0, Kind::Settings,
        QT_TRANSLATE_NOOP("OAuthError",
            "the provider does not allow a scope asked for (%1): check OAUTH2ESCOPO and the permissions the "
            "application's registration lists")},
    {"admin_policy_enforced", 0, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "the Google Workspace administrator does not allow this application (%1): trust it in the "
            "Admin console, Security > Access and data control > API controls")},
    {"org_internal", 0, Kind::Refused,
        QT_TRANSLATE_NOOP("OAuthError",
            "the application is Internal to another Google Workspace organisation (%1): sign in with an "
            "account of that organisation, or make the application External")},
};

const char* const unknownRefusal = QT_TRANSLATE_NOOP("OAuthError", "the token server refused (%1)");

} // namespace

QString withArguments(const QString& text, const QStringList& arguments)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'%' && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            qsizetype end = i + 1;
            int number = 0;
            while (end < text.size() && text.at(end).isDigit() && number < 100)
                number = number * 10 + text.at(end++).digitValue();
            if (number >= 1 && number <= arguments.size()) {
                result += arguments.at(number - 1);
                i = end - 1;
                continue;
            }
        }
        result += c;
    }
    return result;
}

OAuthError::OAuthError(Kind kind, const char* sourceText, QList<Argument> arguments)
    : platform::Exception(rendered(sourceText, arguments))
    , m_kind(kind)
{
}

platform::Bilingual OAuthError::rendered(const char* sourceText, const QList<Argument>& arguments)
{
    QStringList reader;
    QStringList portuguese;
    for (const Argument& argument : arguments) {
        reader << argument.text.reader();
        portuguese << argument.text.portuguese();
    }
    const platform::Bilingual text = platform::bilingual(context, sourceText);
    return {withArguments(text.reader(), reader), withArguments(text.portuguese(), portuguese)};
}

OAuthError OAuthError::fromProvider(const QString& error, const QString& description, QList<int> codes)
{
    static const QRegularExpression aadsts(QStringLiteral("AADSTS(\\d{4,9})"));
    if (codes.isEmpty()) {
        for (QRegularExpressionMatchIterator it = aadsts.globalMatch(description); it.hasNext();)
            codes << it.next().captured(1).toInt();
    }
    const QString said = description.isEmpty() ? error : QStringLiteral("%1: %2").arg(error, description);
    for (const Meaning& meaning : meanings) {
        if (meaning.error == nullptr && codes.contains(meaning.aadsts))
            return OAuthError(meaning.kind, meaning.sentence, {said});
    }
    for (const Meaning& meaning : meanings) {
        if (meaning.error != nullptr && error == QLatin1StringView(meaning.error))
            return OAuthError(meaning.kind, meaning.sentence, {said});
    }
    return OAuthError(Kind::Refused, unknownRefusal, {said});
}

QStringList OAuthError::knownAnswers()
{
    QStringList answers;
    for (const Meaning& meaning : meanings)
        answers << (meaning.error != nullptr ? QString::fromLatin1(meaning.error)
                                             : QStringLiteral("AADSTS%1").arg(meaning.aadsts));
    return answers;
}

} // namespace auth
