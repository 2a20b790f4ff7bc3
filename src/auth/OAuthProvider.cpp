#include "auth/OAuthProvider.h"

#include "auth/OAuthError.h"

#include <QStringList>

namespace auth {

namespace {

QString upper(const QString& text)
{
    return text.trimmed().toUpper();
}

// An endpoint key's value: empty stays empty; anything else must be an https address with a host.
QUrl endpoint(const QString& key, const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw OAuthError(OAuthError::Kind::Settings,
            QStringLiteral("%1 must be an https address, not \"%2\"").arg(key, text));
    return url;
}

bool isTrue(const QString& value)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    return ok && number != 0;
}

} // namespace

bool OAuthSettings::enabled() const
{
    return upper(autenticacao) == QLatin1String("OAUTH2");
}

std::optional<Provider> OAuthProvider::providerOf(const OAuthSettings& settings, const QString& hostemail)
{
    const QString name = upper(settings.provedor);
    if (name.isEmpty()) {
        const QString host = hostemail.trimmed().toLower();
        if (host == QLatin1String("smtp.office365.com") || host == QLatin1String("smtp-mail.outlook.com"))
            return Provider::Microsoft;
        if (host == QLatin1String("smtp.gmail.com"))
            return Provider::Google;
        return Provider::Other;
    }
    if (name == QLatin1String("MICROSOFT"))
        return Provider::Microsoft;
    if (name == QLatin1String("GOOGLE"))
        return Provider::Google;
    if (name == QLatin1String("OUTRO"))
        return Provider::Other;
    return std::nullopt;
}

OAuthProvider OAuthProvider::resolve(const OAuthSettings& settings, const QString& hostemail)
{
    OAuthProvider result;
    const std::optional<Provider> provider = providerOf(settings, hostemail);
    result.appOnly = isTrue(settings.aplicativo);
    if (provider == Provider::Microsoft) {
        result.provider = Provider::Microsoft;
        const QString tenant = settings.locatario.trimmed().isEmpty() ? QStringLiteral("organizations")
                                                                      : settings.locatario.trimmed();
        const QString base = QStringLiteral("https://login.microsoftonline.com/%1/oauth2/v2.0/")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(tenant)));
        result.authorization = QUrl(base + QStringLiteral("authorize"));
        result.device = QUrl(base + QStringLiteral("devicecode"));
        result.token = QUrl(base + QStringLiteral("token"));
        result.scope = result.appOnly ? QStringLiteral("https://outlook.office365.com/.default")
                                      : QStringLiteral("https://outlook.office.com/SMTP.Send offline_access");
    } else if (provider == Provider::Google) {
        result.provider = Provider::Google;
        result.authorization = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
        result.token = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
        result.scope = QStringLiteral("https://mail.google.com/");
    } else if (provider == Provider::Other) {
        result.provider = Provider::Other;
    } else {
        throw OAuthError(OAuthError::Kind::Settings,
            QStringLiteral("OAUTH2PROVEDOR must be MICROSOFT, GOOGLE or OUTRO, not \"%1\"")
                .arg(settings.provedor.trimmed()));
    }
    if (const QUrl url = endpoint(QStringLiteral("OAUTH2AUTORIZACAO"), settings.autorizacao); !url.isEmpty())
        result.authorization = url;
    if (const QUrl url = endpoint(QStringLiteral("OAUTH2DISPOSITIVO"), settings.dispositivo); !url.isEmpty())
        result.device = url;
    if (const QUrl url = endpoint(QStringLiteral("OAUTH2TOKEN"), settings.token); !url.isEmpty())
        result.token = url;
    if (!settings.escopo.trimmed().isEmpty())
        result.scope = settings.escopo.simplified();
    result.clientId = settings.cliente.trimmed();

    if (result.clientId.isEmpty())
        throw OAuthError(OAuthError::Kind::Settings,
            QStringLiteral("OAUTH2CLIENTE is empty: write the client ID of the office's application"));
    if (result.token.isEmpty())
        throw OAuthError(OAuthError::Kind::Settings, QStringLiteral("OAUTH2TOKEN is empty"));
    if (result.scope.isEmpty())
        throw OAuthError(OAuthError::Kind::Settings, QStringLiteral("OAUTH2ESCOPO is empty"));
    if (!result.appOnly && result.device.isEmpty() && result.authorization.isEmpty())
        throw OAuthError(OAuthError::Kind::Settings,
            QStringLiteral("OAUTH2DISPOSITIVO and OAUTH2AUTORIZACAO are empty: there is no way to sign in"));
    return result;
}

QString OAuthProvider::name() const
{
    switch (provider) {
    case Provider::Microsoft:
        return QStringLiteral("MICROSOFT");
    case Provider::Google:
        return QStringLiteral("GOOGLE");
    case Provider::Other:
        break;
    }
    return QStringLiteral("OUTRO");
}

QString OAuthProvider::signInScope() const
{
    // The ID token that "openid email" adds names the mailbox the user signed in as; Microsoft puts
    // the sign-in name (preferred_username) in it only with "profile".
    QStringList scopes = scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList extras {QStringLiteral("openid"), QStringLiteral("email")};
    if (provider == Provider::Microsoft)
        extras << QStringLiteral("profile");
    for (const QString& extra : std::as_const(extras)) {
        if (!scopes.contains(extra))
            scopes << extra;
    }
    return scopes.join(QLatin1Char(' '));
}

} // namespace auth
