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
    QString locatario; // OAUTH2LOCATARIO: the Microsoft tenant; by default USUARIOEMAIL's domain
    QString autorizacao; // OAUTH2AUTORIZACAO: the authorization endpoint
    QString dispositivo; // OAUTH2DISPOSITIVO: the device authorization endpoint
    QString token; // OAUTH2TOKEN: the token endpoint
    QString escopo; // OAUTH2ESCOPO: the scopes, separated by blanks
    QString aplicativo; // OAUTH2APLICATIVO: 1 for app-only access (client credentials)
    QString armazem; // OAUTH2ARMAZEM: ARQUIVO (the default) or CHAVEIRO
    QString conta; // OAUTH2CONTA: the account that signs in; by default USUARIOEMAIL
    QString fluxo; // OAUTH2FLUXO: DISPOSITIVO or NAVEGADOR; by default after the provider

    // AUTENTICACAOEMAIL asks for OAuth 2.0; anything but OAUTH2 is today's password log-in.
    bool enabled() const;
};

enum class Provider { Microsoft, Google, Other };

// Where the refresh token (or the app secret) is kept: a private file, which a timer or cron run can
// always read, or the desktop's keyring, which only an unlocked desktop session opens. An entry stays
// where the sign-in put it.
enum class Store { File, Keyring };

// How a user signs in: a code typed on any device (RFC 8628), or a browser sent back to a loopback
// port of this computer (RFC 8252 with PKCE).
enum class Flow { Device, Browser };

// What signing in and refreshing need, the settings resolved against the provider's defaults. Keys
// that are set win over the defaults, for any provider.
struct OAuthProvider {
    Provider provider = Provider::Other;
    QString clientId;
    QUrl authorization;
    QUrl device;
    QUrl token;
    QString scope;
    // Client credentials with the secret in the token store: no user signs in, no refresh token.
    bool appOnly = false;
    Store store = Store::File;
    Flow flow = Flow::Browser;
    // The account that signs in, which the ID token must name: a delegate of a shared mailbox, or
    // the mailbox itself. The mailbox (USUARIOEMAIL) stays the sender and XOAUTH2's user.
    QString account;
    // The key that names the account in ERP.INI, for messages: OAUTH2CONTA, or USUARIOEMAIL when
    // that key is absent.
    QString accountKey = QStringLiteral("USUARIOEMAIL");

    // Raises OAuthError (Settings) for an unknown provider, store or flow, a missing client ID or
    // endpoint, an endpoint that is not https, a flow the provider does not allow, or app-only access
    // without a tenant of its own.
    static OAuthProvider resolve(
        const OAuthSettings& settings, const QString& hostemail, const QString& usuarioemail);

    // The provider OAUTH2PROVEDOR names or, when it is empty, the one whose server HOSTEMAIL is;
    // nothing for a name other than MICROSOFT, GOOGLE and OUTRO. Whatever the log-in: the providers'
    // other rules (how much a mailbox may send) follow the same settings.
    static std::optional<Provider> providerOf(const OAuthSettings& settings, const QString& hostemail);

    // MICROSOFT, GOOGLE or OUTRO, as the settings name it.
    QString name() const;
    // ARQUIVO or CHAVEIRO, DISPOSITIVO or NAVEGADOR, as the settings name them.
    QString storeName() const;
    QString flowName() const;
    // The scopes asked for when a user signs in: the mail scope and the OpenID scopes whose ID token
    // names the account (every one of them needs consent: the documents list them all).
    QString signInScope() const;
    // The scopes of access itself: the sign-in's less the OpenID ones and offline_access.
    QStringList mailScopes() const;
    // Google gives a refresh token only when asked for offline access in the authorization request,
    // and a second time only with the consent screen shown again.
    bool wantsOfflineAccessParameter() const { return provider == Provider::Google; }
    bool alwaysAsksForConsent() const { return provider == Provider::Google; }
    // The host of the loopback redirect: Microsoft registers http://localhost in its portal (the IP
    // literal takes an edit of the application's manifest) and ignores the port; the others take the
    // IP literal that RFC 8252, 8.3 recommends.
    QString loopbackHost() const;
};

} // namespace auth
