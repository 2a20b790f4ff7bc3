#include "auth/OAuthProvider.h"

#include "auth/OAuthError.h"

#include <QStringList>

namespace auth {

namespace {

using Kind = OAuthError::Kind;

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
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError", "%1 must be an https address, not \"%2\""), {key, text});
    return url;
}

bool isTrue(const QString& value)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    return ok && number != 0;
}

const QStringList openIdScopes {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile"),
    QStringLiteral("offline_access")};

// Microsoft's tenant: OAUTH2LOCATARIO; else `consumers` for personal Outlook.com accounts, whose
// server is smtp-mail.outlook.com; else the mailbox's domain, which names its tenant once verified
// there. `organizations` would refuse an application registered for its own tenant only (AADSTS50194).
QString tenantOf(
    const OAuthSettings& settings, const QString& host, const QString& usuarioemail, bool appOnly)
{
    static const QStringList shared {
        QStringLiteral("organizations"), QStringLiteral("common"), QStringLiteral("consumers")};
    QString tenant = settings.locatario.trimmed();
    if (tenant.isEmpty()) {
        const QString mailbox = usuarioemail.trimmed();
        const qsizetype at = mailbox.lastIndexOf(QLatin1Char('@'));
        if (host == QLatin1String("smtp-mail.outlook.com") && !appOnly)
            tenant = QStringLiteral("consumers");
        else if (at > 0 && at + 1 < mailbox.size())
            tenant = mailbox.mid(at + 1).toLower();
    }
    if (appOnly && (tenant.isEmpty() || shared.contains(tenant.toLower())))
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError",
                "app-only access (OAUTH2APLICATIVO=1) needs the tenant's ID or domain in OAUTH2LOCATARIO, "
                "not \"%1\""),
            {tenant});
    if (tenant.isEmpty())
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError",
                "OAUTH2LOCATARIO is empty and USUARIOEMAIL has no domain: write the tenant's ID or domain "
                "in OAUTH2LOCATARIO"));
    return tenant;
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

OAuthProvider OAuthProvider::resolve(
    const OAuthSettings& settings, const QString& hostemail, const QString& usuarioemail)
{
    OAuthProvider result;
    const QString host = hostemail.trimmed().toLower();
    const std::optional<Provider> provider = providerOf(settings, hostemail);
    result.appOnly = isTrue(settings.aplicativo);
    if (provider == Provider::Microsoft) {
        result.provider = Provider::Microsoft;
        const QString tenant = tenantOf(settings, host, usuarioemail, result.appOnly);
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
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError", "OAUTH2PROVEDOR must be MICROSOFT, GOOGLE or OUTRO, not \"%1\""),
            {settings.provedor.trimmed()});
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

    const QString store = upper(settings.armazem);
    if (store.isEmpty() || store == QLatin1String("ARQUIVO"))
        result.store = Store::File;
    else if (store == QLatin1String("CHAVEIRO"))
        result.store = Store::Keyring;
    else
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError", "OAUTH2ARMAZEM must be ARQUIVO or CHAVEIRO, not \"%1\""),
            {settings.armazem.trimmed()});

    const QString flow = upper(settings.fluxo);
    if (flow == QLatin1String("DISPOSITIVO"))
        result.flow = Flow::Device;
    else if (flow == QLatin1String("NAVEGADOR"))
        result.flow = Flow::Browser;
    else if (!flow.isEmpty())
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError", "OAUTH2FLUXO must be DISPOSITIVO or NAVEGADOR, not \"%1\""),
            {settings.fluxo.trimmed()});
    else if (result.provider == Provider::Microsoft)
        result.flow = Flow::Device;
    else if (result.provider == Provider::Google)
        result.flow = Flow::Browser;
    else
        result.flow = result.device.isEmpty() ? Flow::Browser : Flow::Device;

    result.account = settings.conta.trimmed();
    if (!result.account.isEmpty())
        result.accountKey = QStringLiteral("OAUTH2CONTA");
    else
        result.account = usuarioemail.trimmed();

    if (result.clientId.isEmpty())
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP(
                "OAuthError", "OAUTH2CLIENTE is empty: write the client ID of the office's application"));
    if (result.token.isEmpty())
        throw OAuthError(Kind::Settings, QT_TRANSLATE_NOOP("OAuthError", "OAUTH2TOKEN is empty"));
    if (result.scope.isEmpty())
        throw OAuthError(Kind::Settings, QT_TRANSLATE_NOOP("OAuthError", "OAUTH2ESCOPO is empty"));
    if (result.appOnly) {
        if (!settings.conta.trimmed().isEmpty())
            throw OAuthError(Kind::Settings,
                QT_TRANSLATE_NOOP("OAuthError",
                    "OAUTH2CONTA names the account that signs in, and with OAUTH2APLICATIVO=1 none does: "
                    "remove "
                    "one of the two"));
        return result;
    }
    if (result.flow == Flow::Device && result.device.isEmpty()) {
        if (result.provider == Provider::Google)
            throw OAuthError(Kind::Settings,
                QT_TRANSLATE_NOOP("OAuthError",
                    "Google's device flow does not allow the mail scope: remove OAUTH2FLUXO, or write "
                    "OAUTH2FLUXO=NAVEGADOR"));
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError",
                "OAUTH2FLUXO=DISPOSITIVO needs the device authorization endpoint in OAUTH2DISPOSITIVO"));
    }
    if (result.flow == Flow::Browser && result.authorization.isEmpty())
        throw OAuthError(Kind::Settings,
            QT_TRANSLATE_NOOP("OAuthError",
                "OAUTH2DISPOSITIVO and OAUTH2AUTORIZACAO are empty: there is no way to sign in"));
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

QString OAuthProvider::storeName() const
{
    return store == Store::Keyring ? QStringLiteral("CHAVEIRO") : QStringLiteral("ARQUIVO");
}

QString OAuthProvider::flowName() const
{
    return flow == Flow::Device ? QStringLiteral("DISPOSITIVO") : QStringLiteral("NAVEGADOR");
}

QString OAuthProvider::signInScope() const
{
    // The ID token that "openid email" adds names the account that signed in; Microsoft puts the
    // sign-in name (preferred_username) in it only with "profile".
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

QStringList OAuthProvider::mailScopes() const
{
    QStringList scopes;
    for (const QString& one : scope.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!openIdScopes.contains(one))
            scopes << one;
    }
    return scopes;
}

QString OAuthProvider::loopbackHost() const
{
    return provider == Provider::Microsoft ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
}

} // namespace auth
