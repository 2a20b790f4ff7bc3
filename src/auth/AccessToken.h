#pragma once

#include "auth/OAuthError.h"
#include "auth/OAuthProvider.h"
#include "auth/TokenEndpoint.h"
#include "auth/TokenStore.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace auth {

// The access token of one run for one mailbox: asked for once, before the first letter, from the
// refresh token (or the app secret) in the token store, and again only when it would expire before
// the letter that needs it is sent. The store's lock is held from reading the refresh token to
// storing the rotated one, so that two runs never renew with the same refresh token; the rotated
// one is stored before anything else of the answer is looked at, the clock included: a crash or a
// refusal from then on leaves a refresh token that works.
//
// A failure is kept: every later call raises it again without asking the server, so that a run asks
// once, however many letters it has.
class AccessToken {
public:
    // The store is the one the provider's settings name unless one is given.
    AccessToken(OAuthProvider provider, QString mailbox, TokenEndpoint::Options endpoint,
        std::optional<TokenStore> store = std::nullopt);

    // The token for AUTH; raises OAuthError (see OAuthError::Kind) when none can be had.
    QString current(std::chrono::seconds margin = std::chrono::minutes(5));

    // After current(): when the token expires, and how many token requests were made.
    QDateTime expires() const { return m_expires; }
    int requests() const { return m_requests; }
    // The account the stored sign-in is for, after a current() that found one.
    const QString& signedInMailbox() const { return m_signedInMailbox; }
    const OAuthProvider& provider() const { return m_provider; }
    TokenStore& store() { return m_store; }

private:
    void obtain();

    OAuthProvider m_provider;
    QString m_mailbox;
    TokenEndpoint m_endpoint;
    TokenStore m_store;
    QString m_token;
    QDateTime m_expires;
    QString m_signedInMailbox;
    int m_requests = 0;
    std::optional<OAuthError> m_failure;
};

// Whether two addresses name one mailbox: the domain and, as providers treat them, the local part
// without regard to case.
bool sameMailbox(const QString& a, const QString& b);

} // namespace auth
