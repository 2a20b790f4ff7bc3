#pragma once

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <openssl/types.h>

// As <openssl/ssl.h> declares it, without all that header brings.
typedef struct ssl_session_st SSL_SESSION;

#include <memory>
#include <mutex>

namespace platform {

// The TLS client context of the run: one OpenSSL context, its trust loaded once, shared by every
// connection made under the same trust, with the sessions that later connections resume. A change of
// trust (SSL_CERT_FILE, SSL_CERT_DIR, a file or folder they name, or the extra authorities) gives a
// fresh context with no sessions: what was set up under the old trust is never resumed under the new.
class TlsContext {
public:
    // The context for the current trust plus extra; the same one for as long as that trust holds.
    // Only the first call under a trust reads its authorities.
    static std::shared_ptr<TlsContext> forTrust(const QList<QSslCertificate>& extra);

    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* handle() const { return m_context; }

    struct SessionFree {
        void operator()(SSL_SESSION* session) const;
    };
    using SessionRef = std::unique_ptr<SSL_SESSION, SessionFree>;

    // The session kept for server ("host:port"), a reference of the caller's own; null when none.
    // Safe beside keepSession() on another thread: a session logs in ahead while the last one QUITs.
    SessionRef session(const QString& server) const;
    // Keeps session (a reference the context takes over) for the next connection to server.
    void keepSession(const QString& server, SSL_SESSION* session);

private:
    explicit TlsContext(const QList<QSslCertificate>& extra);

    SSL_CTX* m_context = nullptr;
    mutable std::mutex m_mutex;
    QHash<QString, SSL_SESSION*> m_sessions;
};

} // namespace platform
