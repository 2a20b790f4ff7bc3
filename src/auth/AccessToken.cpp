#include "auth/AccessToken.h"

#include "auth/OAuthError.h"

#include <QUrlQuery>

#include <utility>

namespace auth {

bool sameMailbox(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

AccessToken::AccessToken(
    OAuthProvider provider, QString mailbox, TokenEndpoint::Options endpoint, TokenStore store)
    : m_provider(std::move(provider))
    , m_mailbox(std::move(mailbox))
    , m_endpoint(std::move(endpoint))
    , m_store(std::move(store))
{
}

QString AccessToken::current(std::chrono::seconds margin)
{
    if (m_failure)
        throw *m_failure;
    if (m_token.isEmpty() || QDateTime::currentDateTimeUtc().addSecs(margin.count()) >= m_expires) {
        try {
            obtain();
        } catch (const OAuthError& error) {
            m_token.clear();
            m_failure = error;
            throw;
        }
    }
    return m_token;
}

void AccessToken::obtain()
{
    const QString provider = m_provider.name();
    const std::optional<TokenStore::Entry> stored = m_store.read(provider, m_mailbox);
    const QString signIn = m_provider.appOnly ? QStringLiteral("remetron --sign-in --app-secret")
                                              : QStringLiteral("remetron --sign-in");
    if (!stored || (m_provider.appOnly ? stored->appSecret.isEmpty() : stored->refreshToken.isEmpty()))
        throw OAuthError(OAuthError::Kind::NotSignedIn,
            platform::bilingual("AccessToken",
                "no sign-in yet for %1 with %2: sign in once, as the user that runs the program: %3")
                .arg(m_mailbox, provider, signIn));
    TokenStore::Entry entry = *stored;
    m_signedInMailbox = entry.mailbox;
    if (!entry.mailbox.isEmpty() && !sameMailbox(entry.mailbox, m_mailbox))
        throw OAuthError(OAuthError::Kind::WrongMailbox,
            platform::bilingual(
                "AccessToken", "the stored sign-in is for %1, not for USUARIOEMAIL %2: sign in as %2: %3")
                .arg(entry.mailbox, m_mailbox, signIn));

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), m_provider.clientId);
    if (m_provider.appOnly) {
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("client_credentials"));
        form.addQueryItem(QStringLiteral("scope"), m_provider.scope);
    } else {
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        form.addQueryItem(QStringLiteral("refresh_token"), entry.refreshToken);
        if (m_provider.provider != Provider::Google)
            form.addQueryItem(QStringLiteral("scope"), m_provider.signInScope());
    }
    if (!entry.appSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), entry.appSecret);
    ++m_requests;
    const TokenEndpoint::Tokens tokens = TokenEndpoint::tokensOf(m_endpoint.post(m_provider.token, form));

    // The old refresh token may be dead already: the new one is kept before anything else happens.
    const bool otherMailbox = !tokens.mailbox.isEmpty() && !sameMailbox(tokens.mailbox, m_mailbox);
    if (!tokens.refreshToken.isEmpty() && tokens.refreshToken != entry.refreshToken) {
        entry.refreshToken = tokens.refreshToken;
        if (!tokens.mailbox.isEmpty())
            entry.mailbox = tokens.mailbox;
        m_store.write(provider, m_mailbox, entry);
    }
    if (otherMailbox)
        throw OAuthError(OAuthError::Kind::WrongMailbox,
            platform::bilingual("AccessToken",
                "the token server gave a token for %1, not for USUARIOEMAIL %2: sign in as %2: %3")
                .arg(tokens.mailbox, m_mailbox, signIn));
    if (!tokens.mailbox.isEmpty())
        m_signedInMailbox = tokens.mailbox;
    m_token = tokens.accessToken;
    m_expires = QDateTime::currentDateTimeUtc().addSecs(tokens.expiresIn.count());
}

} // namespace auth
