#pragma once

#include "core/Translation.h"

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

// As <openssl/ssl.h> declares it, without all that header brings.
typedef struct ssl_session_st SSL_SESSION;

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

namespace platform {

class TlsContext;

// A client's TCP connection that can turn to TLS, in blocking calls that each end by a deadline: no
// event loop, no thread. Written for the mail client: one connection per session, plain text first
// (or not at all), then TLS over OpenSSL with the chain and the host name checked.
class TlsSocket {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;

    // A failed operation. The text is meant for diagnostics and, for a TLS failure, for the user (a box
    // shows it in Portuguese): it never holds what was sent.
    class Error : public std::exception {
    public:
        enum class Kind {
            Timeout, // the deadline passed
            Closed, // the peer ended the connection
            Network, // a system call failed (refused, reset, unreachable...)
            Tls, // the handshake or a record failed, or the peer's certificate was not accepted
            Interrupted, // an interruption's descriptor became readable (see setInterruptions)
        };
        // A text of ours, in the reader's language and in Portuguese (Translation.h).
        Error(Kind kind, Bilingual text)
            : m_kind(kind)
            , m_text(std::move(text))
        {
        }
        // A text as OpenSSL gave it.
        Error(Kind kind, const QString& text)
            : Error(kind, Bilingual::verbatim(text))
        {
        }
        Kind kind() const { return m_kind; }
        // In the reader's language, for a line; bilingualText() also has it for a box.
        const QString& text() const { return m_text.reader(); }
        const Bilingual& bilingualText() const { return m_text; }
        const char* what() const noexcept override { return "TlsSocket::Error"; }

    private:
        Kind m_kind;
        Bilingual m_text;
    };

    TlsSocket() = default;
    ~TlsSocket();
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    // Something that may end a wait before its deadline: a descriptor, polled beside the connection,
    // that becomes readable and stays so (a stop request, sessions given up). Once it is, a wait goes
    // on for `grace` at most, counted from when a wait first saw it, then raises Interrupted.
    struct Interruption {
        int fd = -1;
        std::chrono::milliseconds grace {0};
    };
    // Replaces the interruptions of every wait from now on; negative descriptors are left out, and
    // those past maxInterruptions.
    void setInterruptions(const std::vector<Interruption>& interruptions);
    static constexpr std::size_t maxInterruptions = 3;

    // Connects to the first address of host that answers (a name is resolved by the system's
    // resolver, whose own limits apply to that part).
    void connect(const QString& host, quint16 port, Deadline deadline);

    // The TLS handshake as a client of host, under context's trust: TLS 1.2 or later, SNI for a name,
    // the chain and the host name (or IP address) checked. session, when given, is offered for
    // resumption. Raises Error::Kind::Tls with the reason of a refused certificate in the words of
    // Qt's QSslError. Goes on from prepareTls() when that was called for the same handshake.
    void startTls(const TlsContext& context, const QString& host, SSL_SESSION* session, Deadline deadline);

    // Builds the handshake's first message (key generation included) and holds it back, sending and
    // reading nothing: done while the server is still answering STARTTLS, it costs the dialogue no
    // time. Plain text stays readable and writable until startTls(); a prepared handshake that is
    // never started is dropped with the connection. A failure here is left for startTls() to meet.
    void prepareTls(const TlsContext& context, const QString& host, SSL_SESSION* session);

    bool isEncrypted() const { return m_ssl != nullptr && !m_link.holding; }
    // Whether the handshake resumed an earlier session.
    bool isResumed() const;
    // The session to offer the next connection to the same server (a reference the caller frees),
    // or null when it cannot be resumed.
    SSL_SESSION* resumableSession() const;

    // Whether a byte has arrived that was not read yet, without waiting.
    bool hasUnreadBytes() const;

    // Waits for bytes and returns what arrived (never empty).
    QByteArray read(Deadline deadline);
    // Writes all of bytes.
    void write(const QByteArray& bytes, Deadline deadline);

    // Ends the connection. A sound TLS session is shut down (quietly, under TlsContext's settings)
    // so that it stays resumable.
    void close();

    // The address literal of the local end for EHLO ("[127.0.0.1]", "[IPv6:::1]"), empty when
    // unconnected.
    QByteArray localAddressLiteral() const;

    // What OpenSSL's I/O goes through: the socket, or, while a prepared handshake is held, a buffer.
    struct Link {
        int fd = -1;
        bool holding = false;
        QByteArray held;
    };

    // One address of a host, as the resolver gave it.
    struct Address;

private:
    // Connects to the first of addresses that answers, or raises for the last failure.
    void connectTo(const std::vector<Address>& addresses, Deadline deadline);
    // A new SSL object for a handshake as a client of host, its first message not built yet.
    void createTls(const TlsContext& context, const QString& host, SSL_SESSION* session);
    // Frees the SSL object, prepared or not, sending nothing.
    void dropTls();
    void writePlain(const QByteArray& bytes, Deadline deadline);
    // Waits until the descriptor is readable (or writable), the deadline passes, or an interruption
    // ends the wait.
    void waitFor(short events, Deadline deadline) const;
    // Turns an OpenSSL result into a wait, or raises.
    void handleTlsResult(int result, Deadline deadline, bool handshake);

    int m_fd = -1;
    struct Watched {
        Interruption interruption;
        // When a wait first saw its descriptor readable.
        std::optional<Clock::time_point> seenAt;
    };
    mutable std::vector<Watched> m_interruptions;
    SSL* m_ssl = nullptr;
    Link m_link;
    // A fatal TLS error forbids shutting the session down.
    bool m_tlsBroken = false;
};

} // namespace platform
