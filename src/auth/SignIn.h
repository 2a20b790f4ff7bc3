#pragma once

#include "auth/OAuthProvider.h"
#include "auth/TokenEndpoint.h"
#include "auth/TokenStore.h"

#include <QDateTime>
#include <QString>

#include <chrono>

class QTextStream;

namespace auth {

// Signing in once, in a terminal, as the user that runs the program, and keeping what that gives in
// the token store:
// - with a device authorization endpoint: the device authorization grant (RFC 8628), its address and
//   code printed, the token endpoint polled at the server's interval until the code expires;
// - without one: the authorization code grant with PKCE (RFC 7636, S256) and a redirect to a
//   loopback port of 127.0.0.1 (RFC 8252), the system browser opened where there is a display and the
//   address printed for a browser elsewhere;
// - app-only: client credentials with the secret read from `in`, tried before it is stored.
class SignIn {
public:
    struct Options {
        bool consent = false; // ask for prompt=consent, which is never forced otherwise
        bool readSecret = false; // read the application's secret from `in` first
        // How long the loopback redirect is waited for.
        std::chrono::seconds browserLimit = std::chrono::minutes(10);
    };

    struct Result {
        QString mailbox; // as the authorization server named it; USUARIOEMAIL when it did not
        bool mailboxConfirmed = false; // the server named it
        QString storedIn;
        QDateTime accessTokenExpires;
    };

    SignIn(OAuthProvider provider, QString mailbox, TokenEndpoint::Options endpoint, TokenStore& store,
        QTextStream& out, QTextStream& in);

    // Raises OAuthError with the reason when the sign-in fails; nothing is stored then.
    Result run(const Options& options);

    // PKCE's S256 challenge of a verifier (RFC 7636, 4.2).
    static QString challengeOf(const QString& verifier);

private:
    TokenEndpoint::Tokens deviceFlow();
    TokenEndpoint::Tokens codeFlow(const Options& options);
    TokenEndpoint::Tokens clientCredentials();
    QUrlQuery clientForm() const;

    OAuthProvider m_provider;
    QString m_mailbox;
    TokenEndpoint m_endpoint;
    TokenStore& m_store;
    QTextStream& m_out;
    QTextStream& m_in;
    QString m_secret;
    std::chrono::seconds m_browserLimit {600};
};

} // namespace auth
