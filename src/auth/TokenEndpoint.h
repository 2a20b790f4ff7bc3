#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

namespace auth {

// The authorization server's endpoints that take a form and answer JSON (RFC 6749, 4 and 5; RFC 8628,
// 3.1), over HTTPS with QNetworkAccessManager under the mail server's trust (TrustStore: the system's
// authorities, SSL_CERT_FILE, SSL_CERT_DIR and the extra ones), the host name checked, no redirect
// followed and no cookie kept. Blocks the calling thread in an event loop of its own.
class TokenEndpoint {
public:
    struct Options {
        // The whole exchange, connection and TLS included, never takes longer.
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        QList<QSslCertificate> caCertificates;
        // A server clock further off than this from ours is this computer's fault, most likely.
        std::chrono::seconds clockTolerance = std::chrono::minutes(10);
    };

    // A JSON answer: a success, or an OAuth error (`error` set) the flow may want to handle.
    struct Answer {
        int status = 0;
        QJsonObject json;
        QString error; // the "error" code, empty for a success
        QString errorDescription;
    };

    explicit TokenEndpoint(Options options);

    // POSTs form to url. Raises OAuthError: Untrusted for a failed certificate check, Endpoint when
    // the server cannot be reached, does not answer within the limit, or answers anything but a JSON
    // object (an HTML page, garbage, a redirect), Clock when its Date is far off ours.
    Answer post(const QUrl& url, const QUrlQuery& form) const;

    // What a successful token answer holds.
    struct Tokens {
        QString accessToken;
        QString refreshToken; // empty when the server issued none
        std::chrono::seconds expiresIn {0};
        QString mailbox; // from the ID token's email, preferred_username or upn; empty without one
    };

    // Reads a token answer; raises OAuthError: SignInAgain for invalid_grant, Refused for any other
    // error code, Endpoint for a success without an access token.
    static Tokens tokensOf(const Answer& answer);

    // The claims of a JWT's payload, unverified: the ID token comes straight from the token endpoint
    // over checked TLS (OpenID Connect Core, 3.1.3.7), and names the mailbox only for a check.
    static QJsonObject claimsOf(const QString& jwt);

    // application/x-www-form-urlencoded, every reserved character encoded: QUrlQuery leaves "+" as it is,
    // which a server reads as a blank.
    static QByteArray formEncoded(const QUrlQuery& form);

    // "invalid_grant (the token was revoked)": the code and the description, for messages.
    static QString describe(const Answer& answer);

private:
    Options m_options;
};

} // namespace auth
