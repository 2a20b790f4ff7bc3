#pragma once

#include "auth/OAuthProvider.h"
#include "auth/TokenEndpoint.h"
#include "auth/TokenStore.h"

#include <QDateTime>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <optional>

class QTextStream;

namespace auth {

class TerminalInput;

// Signing in once, in a terminal, as the user that runs the program, and keeping what that gives in
// the token store the settings name:
// - OAUTH2FLUXO=DISPOSITIVO: the device authorization grant (RFC 8628), its address and code printed,
//   the token endpoint polled at the server's interval until the code expires;
// - OAUTH2FLUXO=NAVEGADOR: the authorization code grant with PKCE (RFC 7636, S256) and a redirect to
//   a loopback port of this computer (RFC 8252), the system browser opened where there is a display
//   and the address printed for a browser elsewhere. A browser on another computer (the sign-in
//   runs over SSH) cannot reach that port: the address it was sent to, pasted into the terminal,
//   finishes the sign-in just the same;
// - app-only: client credentials with the secret read from `in`, tried before it is stored.
// The ID token must name the account of the settings (OAUTH2CONTA, or the mailbox itself).
class SignIn {
public:
    struct Options {
        // Ask for the consent screen again (prompt=consent): the browser sign-in only, since the
        // device code flow has no such request. Google's is always asked for, so that a second
        // sign-in also ends with a refresh token.
        bool consent = false;
        bool readSecret = false; // read the application's secret from `in` first, without echo
        // How long the loopback redirect (or the pasted address) is waited for.
        std::chrono::seconds browserLimit = std::chrono::minutes(10);
    };

    struct Result {
        QString mailbox; // the account as the authorization server named it; the settings' when it did not
        bool mailboxConfirmed = false; // the server named it
        QString storedIn;
        QDateTime accessTokenExpires;
    };

    SignIn(OAuthProvider provider, QString mailbox, TokenEndpoint::Options endpoint, TokenStore& store,
        QTextStream& out, TerminalInput& in);

    // Raises OAuthError with the reason when the sign-in fails; nothing is stored then.
    Result run(const Options& options);

    // PKCE's S256 challenge of a verifier (RFC 7636, 4.2).
    static QString challengeOf(const QString& verifier);

private:
    TokenEndpoint::Tokens deviceFlow();
    TokenEndpoint::Tokens codeFlow(const Options& options);
    TokenEndpoint::Tokens clientCredentials();
    // The token endpoint's answer to a grant, its clock checked and its error given a meaning.
    TokenEndpoint::Tokens tokensFor(const QUrlQuery& form);
    QUrlQuery clientForm() const;
    // The code of the authorization server's answer (the redirect's query); raises OAuthError for
    // an answer of another sign-in (state), a refusal, or an answer without a code.
    static QString codeOf(const QUrlQuery& answer, const QString& state);

    OAuthProvider m_provider;
    QString m_mailbox;
    TokenEndpoint m_endpoint;
    TokenStore& m_store;
    QTextStream& m_out;
    TerminalInput& m_in;
    QString m_secret;
    std::chrono::seconds m_browserLimit {600};
};

} // namespace auth
