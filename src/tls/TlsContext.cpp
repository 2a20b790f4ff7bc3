#include "tls/TlsContext.h"

#include "core/Exception.h"
#include "tls/TrustStore.h"

#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace platform {

std::shared_ptr<TlsContext> TlsContext::forTrust(const QList<QSslCertificate>& extra)
{
    // One context at a time: a run has one trust, and a context left over from another trust would
    // only hold memory.
    static std::mutex mutex;
    static QString currentKey;
    static std::shared_ptr<TlsContext> current;
    const QString key = TrustStore::key(extra);
    const std::lock_guard<std::mutex> lock(mutex);
    if (!current || key != currentKey) {
        current.reset(new TlsContext(extra));
        currentKey = key;
    }
    return current;
}

TlsContext::TlsContext(const QList<QSslCertificate>& extra)
    : m_context(SSL_CTX_new(TLS_client_method()))
{
    if (!m_context)
        throw platform::Exception(platform::bilingual("TlsContext", "cannot create a TLS context"));
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // The chain is checked during the handshake, and a failed check ends it.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    // Sessions are kept here, by server, not in OpenSSL's own cache.
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(m_context, SSL_MODE_AUTO_RETRY);
    // Whole reads instead of a header and then a body for every record: half the system calls.
    SSL_CTX_set_read_ahead(m_context, 1);
    // A session ends with QUIT and its reply, which nothing can cut short unnoticed: the connection
    // is closed without a close_notify, as most mail clients do, sparing the server an exchange.
    SSL_CTX_set_quiet_shutdown(m_context, 1);
    TrustStore::load(SSL_CTX_get_cert_store(m_context), extra);
}

TlsContext::~TlsContext()
{
    for (SSL_SESSION* session : std::as_const(m_sessions))
        SSL_SESSION_free(session);
    SSL_CTX_free(m_context);
}

void TlsContext::SessionFree::operator()(SSL_SESSION* session) const
{
    SSL_SESSION_free(session);
}

TlsContext::SessionRef TlsContext::session(const QString& server) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    SSL_SESSION* session = m_sessions.value(server);
    if (!session || !SSL_SESSION_is_resumable(session) || SSL_SESSION_up_ref(session) != 1)
        return nullptr;
    return SessionRef(session);
}

void TlsContext::keepSession(const QString& server, SSL_SESSION* session)
{
    if (!session)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (SSL_SESSION* old = m_sessions.value(server))
        SSL_SESSION_free(old);
    m_sessions.insert(server, session);
}

} // namespace platform
