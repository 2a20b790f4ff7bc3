#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace auth {

// The OAuth 2.0 keys of ERP.INI as written there; empty when absent.
struct OAuthSettings {
    QString autenticacao; // AUTENTICACAOEMAIL: SENHA (the default) or OAUTH2
    QString provedor; // OAUTH2PROVEDOR: MICROSOFT, GOOGLE or OUTRO; by default after HOSTEMAIL
    QString cliente; // OAUTH2CLIENTE: the client ID of the office's application
    QString locatario; // OAUTH2LOCATARIO: the Microsoft tenant; default "organizations"
    QString autorizacao; // OAUTH2AUTORIZACAO: the authorization endpoint
    QString dispositivo; // OAUTH2DISPOSITIVO: the device authorization endpoint
    QString token; // OAUTH2TOKEN: the token endpoint
    QString escopo; // OAUTH2ESCOPO: the scopes, separated by blanks
    QString aplicativo; // OAUTH2APLICATIVO: 1 for app-only access (client credentials)

    // AUTENTICACAOEMAIL asks for OAuth 2.0; anything but OAUTH2 is today's password log-in.
    bool enabled() const;
};

enum class Provider { Microsoft, Google, Other };

// What signing in and refreshing need, the settings resolved against the provider's defaults. Keys
// that are set win over the defaults, for any provider.
struct OAuthProvider {
    Provider provider = Provider::Other;
    QString clientId;
    QUrl authorization;
    QUrl device; // empty: the authorization code flow with PKCE signs in
    QUrl token;
    QString scope;
    // Client credentials with the secret in the token store: no user signs in, no refresh token.
    bool appOnly = false;

    // Raises OAuthError (Settings) for an unknown provider, a missing client ID or endpoint, or an
    // endpoint that is not https.
    static OAuthProvider resolve(const OAuthSettings& settings, const QString& hostemail);

    // The provider OAUTH2PROVEDOR names or, when it is empty, the one whose server HOSTEMAIL is;
    // nothing for a name other than MICROSOFT, GOOGLE and OUTRO. Whatever the log-in: the providers'
    // other rules (how much a mailbox may send) follow the same settings.
    static std::optional<Provider> providerOf(const OAuthSettings& settings, const QString& hostemail);

    // MICROSOFT, GOOGLE or OUTRO, as the settings name it.
    QString name() const;
    // The scopes asked for when a user signs in: the mail scope and what names the mailbox.
    QString signInScope() const;
    // Google gives a refresh token only when asked for offline access in the authorization request.
    bool wantsOfflineAccessParameter() const { return provider == Provider::Google; }
};

} // namespace auth
