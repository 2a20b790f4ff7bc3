#include "auth/AccessToken.h"

#include "auth/OAuthError.h"

#include <QUrlQuery>

#include <utility>

namespace auth {

namespace {

using Kind = OAuthError::Kind;

} // namespace

bool sameMailbox(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

AccessToken::AccessToken(
    OAuthProvider provider, QString mailbox, TokenEndpoint::Options endpoint, std::optional<TokenStore> store)
    : m_provider(std::move(provider))
    , m_mailbox(std::move(mailbox))
    , m_endpoint(std::move(endpoint))
    , m_store(store ? *store : TokenStore(m_provider.store))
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
    const QString signIn = m_provider.appOnly ? QStringLiteral("remetron --sign-in --app-secret")
                                              : QStringLiteral("remetron --sign-in");
    // From reading the refresh token to storing the one that replaces it: another run that renews
    // meanwhile would send the token this one is about to spend.
    const TokenStore::Lock lock = TokenStore::lock(provider, m_mailbox);
    const std::optional<TokenStore::Entry> stored = m_store.read(provider, m_mailbox);
    if (!stored || (m_provider.appOnly ? stored->appSecret.isEmpty() : stored->refreshToken.isEmpty())) {
        if (m_store.place() == Store::Keyring)
            throw OAuthError(Kind::NotSignedIn,
                QT_TRANSLATE_NOOP("OAuthError",
                    "no sign-in yet for %1 with %2: sign in once, as the user that runs the program: %3 (it "
                    "is "
                    "kept in the desktop's keyring, OAUTH2ARMAZEM=CHAVEIRO)"),
                {m_mailbox, provider, signIn});
        throw OAuthError(Kind::NotSignedIn,
            QT_TRANSLATE_NOOP("OAuthError",
                "no sign-in yet for %1 with %2: sign in once, as the user that runs the program: %3 (it is "
                "kept in the file %4; one kept in the desktop's keyring needs OAUTH2ARMAZEM=CHAVEIRO)"),
            {m_mailbox, provider, signIn, TokenStore::filePath(provider, m_mailbox)});
    }
    TokenStore::Entry entry = *stored;
    m_signedInMailbox = entry.mailbox;
    if (!m_provider.appOnly && !entry.mailbox.isEmpty() && !sameMailbox(entry.mailbox, m_provider.account))
        throw OAuthError(Kind::WrongMailbox,
            QT_TRANSLATE_NOOP("OAuthError", "the stored sign-in is for %1, not for %2 %3: sign in as %3: %4"),
            {entry.mailbox, m_provider.accountKey, m_provider.account, signIn});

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
    const TokenEndpoint::Answer answer = m_endpoint.post(m_provider.token, form);

    // The old refresh token may be dead already: the new one is kept before anything else of the
    // answer is looked at, even a clock that would refuse it.
    const QString rotated = answer.json.value(QLatin1String("refresh_token")).toString();
    if (!m_provider.appOnly && answer.error.isEmpty() && !rotated.isEmpty()
        && rotated != entry.refreshToken) {
        entry.refreshToken = rotated;
        m_store.write(provider, m_mailbox, entry);
    }
    m_endpoint.checkClock(answer);
    const TokenEndpoint::Tokens tokens = TokenEndpoint::tokensOf(answer);
    if (!m_provider.appOnly && !tokens.mailbox.isEmpty() && !sameMailbox(tokens.mailbox, m_provider.account))
        throw OAuthError(Kind::WrongMailbox,
            QT_TRANSLATE_NOOP(
                "OAuthError", "the token server gave a token for %1, not for %2 %3: sign in as %3: %4"),
            {tokens.mailbox, m_provider.accountKey, m_provider.account, signIn});
    if (!tokens.mailbox.isEmpty())
        m_signedInMailbox = tokens.mailbox;
    m_token = tokens.accessToken;
    m_expires = QDateTime::currentDateTimeUtc().addSecs(tokens.expiresIn.count());
}

} // namespace auth
