#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <optional>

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
        // Microsoft's error_codes.
        QList<int> codes;
        // The server's Date less this computer's clock, in seconds; 0 without a Date.
        qint64 clockOffset = 0;
    };

    explicit TokenEndpoint(Options options);

    // POSTs form to url. Raises OAuthError: Untrusted for a failed certificate check, Endpoint when
    // the server cannot be reached, does not answer within the limit, or answers anything but a JSON
    // object (an HTML page, garbage, a redirect).
    Answer post(const QUrl& url, const QUrlQuery& form) const;

    // Raises OAuthError (Clock) when the answer's Date is further off this computer's clock than the
    // tolerance: left to the caller, which stores a rotated refresh token first.
    void checkClock(const Answer& answer) const;

    // What a successful token answer holds.
    struct Tokens {
        QString accessToken;
        QString refreshToken; // empty when the server issued none
        std::chrono::seconds expiresIn {0};
        QString mailbox; // from the ID token's email, preferred_username or upn; empty without one
        // The scopes granted, when the server says (Google's consent screen lets a user untick one).
        std::optional<QStringList> grantedScopes;
    };

    // Reads a token answer; raises OAuthError for an error code, with its meaning
    // (OAuthError::fromProvider), and Endpoint for a success without an access token.
    static Tokens tokensOf(const Answer& answer);

    // The claims of a JWT's payload, unverified: the ID token comes straight from the token endpoint
    // over checked TLS (OpenID Connect Core, 3.1.3.7), and names the mailbox only for a check.
    static QJsonObject claimsOf(const QString& jwt);

    // application/x-www-form-urlencoded, every reserved character encoded: QUrlQuery leaves "+" as it is,
    // which a server reads as a blank.
    static QByteArray formEncoded(const QUrlQuery& form);

private:
    Options m_options;
};

} // namespace auth
