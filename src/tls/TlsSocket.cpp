#include "tls/TlsSocket.h"

#include "tls/TlsContext.h"

#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

struct TlsSocket::Address {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    sockaddr_storage address {};
    socklen_t length = 0;
};

namespace {

using Kind = TlsSocket::Error::Kind;

Bilingual systemError(int error)
{
    return systemErrorText(error);
}

// The resolver's failures an office meets, in words of ours; gai_strerror's own for the others.
Bilingual resolverError(int error)
{
    switch (error) {
    case EAI_NONAME:
        return bilingual("TlsSocket", "Name or service not known");
    case EAI_AGAIN:
        return bilingual("TlsSocket", "Temporary failure in name resolution");
    case EAI_FAIL:
        return bilingual("TlsSocket", "Non-recoverable failure in name resolution");
    case EAI_SYSTEM:
        return systemErrorText(errno);
    default:
        return Bilingual::verbatim(QString::fromLocal8Bit(gai_strerror(error)));
    }
}

int millisecondsUntil(TlsSocket::Deadline deadline)
{
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(deadline - TlsSocket::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE on a connection the peer reset;
// this one sends with MSG_NOSIGNAL, so the program never depends on how SIGPIPE is handled.
TlsSocket::Link& linkOf(BIO* bio)
{
    return *static_cast<TlsSocket::Link*>(BIO_get_data(bio));
}

int bioDescriptor(BIO* bio)
{
    return linkOf(bio).fd;
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int bioWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    if (TlsSocket::Link& link = linkOf(bio); link.holding) {
        link.held.append(data, size);
        return size;
    }
    const ssize_t sent = ::send(bioDescriptor(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (sent < 0 && wouldBlock(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int bioRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    // A held handshake reads nothing: what the socket holds is still the plain dialogue's.
    if (linkOf(bio).holding) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const ssize_t received = ::recv(bioDescriptor(bio), data, static_cast<size_t>(size), 0);
    if (received < 0 && wouldBlock(errno))
        BIO_set_retry_read(bio);
    return static_cast<int>(received);
}

long bioControl(BIO* bio, int command, long, void* argument)
{
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_C_GET_FD:
        // As a descriptor BIO answers SSL_get_fd().
        if (argument)
            *static_cast<int*>(argument) = bioDescriptor(bio);
        return bioDescriptor(bio);
    default:
        return 0;
    }
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* socketMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* created = BIO_meth_new(
            BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "remetron socket");
        BIO_meth_set_write(created, bioWrite);
        BIO_meth_set_read(created, bioRead);
        BIO_meth_set_ctrl(created, bioControl);
        BIO_meth_set_create(created, bioCreate);
        return created;
    }();
    return method;
}

// The reason of a refused certificate in the words of Qt's QSslError, which the mail sender's
// messages have always used.
Bilingual verificationText(long result)
{
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return bilingual("TlsSocket", "The issuer certificate could not be found");
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return bilingual("TlsSocket", "The certificate signature could not be decrypted");
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return bilingual("TlsSocket", "The public key in the certificate could not be read");
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return bilingual("TlsSocket", "The signature of the certificate is invalid");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return bilingual("TlsSocket", "The certificate is not yet valid");
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return bilingual("TlsSocket", "The certificate has expired");
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        return bilingual("TlsSocket", "The certificate's notBefore field contains an invalid time");
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return bilingual("TlsSocket", "The certificate's notAfter field contains an invalid time");
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return bilingual("TlsSocket", "The certificate is self-signed, and untrusted");
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return bilingual(
            "TlsSocket", "The root certificate of the certificate chain is self-signed, and untrusted");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return bilingual(
            "TlsSocket", "The issuer certificate of a locally looked up certificate could not be found");
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return bilingual("TlsSocket", "No certificates could be verified");
    case X509_V_ERR_INVALID_CA:
        return bilingual("TlsSocket", "One of the CA certificates is invalid");
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return bilingual("TlsSocket", "The basicConstraints path length parameter has been exceeded");
    case X509_V_ERR_INVALID_PURPOSE:
        return bilingual("TlsSocket", "The supplied certificate is unsuitable for this purpose");
    case X509_V_ERR_CERT_UNTRUSTED:
        return bilingual("TlsSocket", "The root CA certificate is not trusted for this purpose");
    case X509_V_ERR_CERT_REJECTED:
        return bilingual("TlsSocket", "The root CA certificate is marked to reject the specified purpose");
    case X509_V_ERR_SUBJECT_ISSUER_MISMATCH:
        return bilingual("TlsSocket",
            "The current candidate issuer certificate was rejected because its subject name "
            "did not match the issuer name of the current certificate");
    case X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH:
        return bilingual("TlsSocket",
            "The current candidate issuer certificate was rejected because its issuer name "
            "and serial number was present and did not match the authority key "
            "identifier of the current certificate");
    case X509_V_ERR_CERT_REVOKED:
        return bilingual("TlsSocket", "The peer certificate is blacklisted");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return bilingual(
            "TlsSocket", "The host name did not match any of the valid hosts for this certificate");
    default:
        return Bilingual::verbatim(QString::fromLatin1(X509_verify_cert_error_string(result)));
    }
}

// Whose certificate was refused and who issued it, so that an office can tell its own private
// authority from an intruder's, and where the guide says how to trust one. OpenSSL keeps no peer
// certificate of a failed handshake: the verify callback notes it as it is refused, on the handshake's
// own thread.
thread_local Bilingual refusedCertificate;

QString nameText(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return QString();
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QString text = size > 0 ? QString::fromUtf8(data, static_cast<qsizetype>(size)) : QString();
    BIO_free(bio);
    return text;
}

extern "C" int noteRefusedCertificate(int preverified, X509_STORE_CTX* store)
{
    if (preverified == 0 && refusedCertificate.isEmpty()) {
        if (const X509* certificate = X509_STORE_CTX_get0_cert(store)) {
            refusedCertificate = bilingual("TlsSocket",
                " (certificate of %1, issued by %2; to trust a private authority, see "
                "\"Trusting a private mail server's certificate\" in operations.md)")
                                     .arg(nameText(X509_get_subject_name(certificate)),
                                         nameText(X509_get_issuer_name(certificate)));
        }
    }
    return preverified;
}

// The name as DNS and certificates spell it: an internationalised name in its ASCII form (RFC 5890).
QByteArray asciiName(const QString& host)
{
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host.toUtf8() : ace;
}

// OpenSSL's queued errors, oldest first, emptying the queue.
QString queuedErrors()
{
    QStringList texts;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        texts.append(QString::fromLatin1(text));
    }
    return texts.join(QStringLiteral(", "));
}

// Whether the resolver takes host as a numeric address, in any spelling it accepts.
bool isAddressLiteral(const QByteArray& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

// The address the connected socket reached, as the 4 or 16 bytes a certificate's iPAddress holds; an
// IPv4 address reached over IPv6 as its 4 bytes. Empty when unknown.
QByteArray peerAddressBytes(int fd)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        return QByteArray(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        const QByteArray bytes(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
        if (bytes.startsWith(QByteArray(QByteArray(10, '\0') + QByteArray(2, '\xff'))))
            return bytes.right(4);
        return bytes;
    }
    return {};
}

using Address = TlsSocket::Address;

// A host's addresses are kept a short while: a run connects to its mail server once a letter, and
// every lookup reads the name service's files again. A connection that fails on kept addresses looks
// the host up afresh.
constexpr std::chrono::seconds keepAddressesFor {30};

struct Resolved {
    std::vector<Address> addresses;
    std::chrono::steady_clock::time_point at;
};

std::mutex resolvedMutex;

QHash<QByteArray, Resolved>& resolvedHosts()
{
    static QHash<QByteArray, Resolved> hosts;
    return hosts;
}

QByteArray addressKey(const QByteArray& name, quint16 port)
{
    return name + ':' + QByteArray::number(port);
}

// The host's addresses for port; kept ones when fresh is false and they are recent enough. Raises
// TlsSocket::Error when the host is not found.
std::vector<Address> addressesOf(const QString& host, quint16 port, bool fresh, bool* kept)
{
    const QByteArray name = asciiName(host);
    const QByteArray key = addressKey(name, port);
    const auto now = std::chrono::steady_clock::now();
    if (!fresh) {
        const std::lock_guard<std::mutex> lock(resolvedMutex);
        const auto found = resolvedHosts().constFind(key);
        if (found != resolvedHosts().constEnd() && now - found->at < keepAddressesFor) {
            *kept = true;
            return found->addresses;
        }
    }
    *kept = false;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: on a machine with nothing but loopback it would hide 127.0.0.1 itself.
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int resolved = ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (resolved != 0)
        throw TlsSocket::Error(
            Kind::Network, bilingual("TlsSocket", "Host not found: %1").arg(resolverError(resolved)));
    std::vector<Address> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address address;
        address.family = entry->ai_family;
        address.socktype = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    const std::lock_guard<std::mutex> lock(resolvedMutex);
    resolvedHosts().insert(key, Resolved {addresses, now});
    return addresses;
}

void forgetAddresses(const QString& host, quint16 port)
{
    const std::lock_guard<std::mutex> lock(resolvedMutex);
    resolvedHosts().remove(addressKey(asciiName(host), port));
}

} // namespace

TlsSocket::~TlsSocket()
{
    close();
}

void TlsSocket::connect(const QString& host, quint16 port, Deadline deadline)
{
    close();
    bool kept = false;
    std::vector<Address> addresses = addressesOf(host, port, false, &kept);
    for (;;) {
        try {
            connectTo(addresses, deadline);
            return;
        } catch (const Error& error) {
            if (!kept || error.kind() == Kind::Timeout || error.kind() == Kind::Interrupted)
                throw;
        }
        // The host may have moved since it was looked up.
        forgetAddresses(host, port);
        addresses = addressesOf(host, port, true, &kept);
    }
}

void TlsSocket::connectTo(const std::vector<Address>& addresses, Deadline deadline)
{
    Bilingual lastError = systemErrorText(ECONNREFUSED);
    Kind lastKind = Kind::Network;
    for (const Address& address : addresses) {
        const int fd
            = ::socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
        if (fd < 0) {
            lastError = systemError(errno);
            continue;
        }
        m_fd = fd;
        try {
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
                if (errno != EINPROGRESS)
                    throw Error(Kind::Network, systemError(errno));
                waitFor(POLLOUT, deadline);
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0)
                    throw Error(Kind::Network, systemError(error));
            }
        } catch (const Error& error) {
            ::close(fd);
            m_fd = -1;
            lastError = error.bilingualText();
            lastKind = error.kind();
            if (error.kind() == Kind::Timeout || error.kind() == Kind::Interrupted)
                break;
            continue;
        }
        // Every command is one write answered by one reply: Nagle's delay would only add latency.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return;
    }
    throw Error(lastKind, lastError);
}

void TlsSocket::createTls(const TlsContext& context, const QString& host, SSL_SESSION* session)
{
    m_ssl = SSL_new(context.handle());
    refusedCertificate = {};
    if (m_ssl)
        SSL_set_verify(m_ssl, SSL_VERIFY_PEER, noteRefusedCertificate);
    BIO* bio = m_ssl ? BIO_new(socketMethod()) : nullptr;
    if (!bio) {
        m_tlsBroken = true;
        throw Error(Kind::Tls, queuedErrors());
    }
    m_link.fd = m_fd;
    m_link.holding = false;
    m_link.held.clear();
    BIO_set_data(bio, &m_link);
    SSL_set_bio(m_ssl, bio, bio);

    const QByteArray name = asciiName(host);
    X509_VERIFY_PARAM* parameters = SSL_get0_param(m_ssl);
    // RFC 6125: the identity is taken from the subjectAltName alone, as browsers and Python do; a
    // certificate that names its host only in the subject's CN is refused.
    X509_VERIFY_PARAM_set_hostflags(
        parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    // Every check below must take, or nothing but the chain would be verified.
    if (isAddressLiteral(name)) {
        // The resolver reads many spellings of an address (127.1, 2130706433, 0x7f.1, 0177.0.0.1, a
        // zone after '%') that OpenSSL's text parser reads differently or not at all: the certificate
        // is checked against the address the socket reached, in binary. A zone only picks the link
        // and is no part of the address a certificate names. Never sent as SNI (RFC 6066).
        const QByteArray peer = peerAddressBytes(m_fd);
        if (peer.isEmpty()
            || X509_VERIFY_PARAM_set1_ip(parameters, reinterpret_cast<const unsigned char*>(peer.constData()),
                   static_cast<size_t>(peer.size()))
                != 1) {
            m_tlsBroken = true;
            throw Error(Kind::Tls,
                bilingual("TlsSocket", "The address %1 cannot be checked against the certificate").arg(host));
        }
    } else {
        // A name is matched against the certificate's DNS names and given as SNI (RFC 6066).
        if (name.isEmpty() || name.contains('\0')
            || X509_VERIFY_PARAM_set1_host(parameters, name.constData(), static_cast<size_t>(name.size()))
                != 1
            // SSL_set_tlsext_host_name, without its C cast.
            || SSL_ctrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                   const_cast<char*>(name.constData()))
                != 1) {
            m_tlsBroken = true;
            throw Error(Kind::Tls,
                bilingual("TlsSocket", "The host name %1 cannot be checked against the certificate")
                    .arg(host));
        }
    }
    if (session)
        SSL_set_session(m_ssl, session);
}

void TlsSocket::prepareTls(const TlsContext& context, const QString& host, SSL_SESSION* session)
{
    dropTls();
    try {
        createTls(context, host, session);
    } catch (const Error&) {
        dropTls();
        return;
    }
    m_link.holding = true;
    ERR_clear_error();
    // Writes the first flight into the held buffer, then wants to read: nothing more to do now.
    const int result = SSL_connect(m_ssl);
    if (result == 1 || SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ || m_link.held.isEmpty())
        dropTls();
    ERR_clear_error();
}

void TlsSocket::dropTls()
{
    if (m_ssl)
        SSL_free(m_ssl);
    m_ssl = nullptr;
    m_link.holding = false;
    m_link.held.clear();
    m_tlsBroken = false;
}

void TlsSocket::startTls(
    const TlsContext& context, const QString& host, SSL_SESSION* session, Deadline deadline)
{
    if (m_ssl && m_link.holding) {
        // The prepared first flight goes out now, then the handshake goes on over the socket.
        m_link.holding = false;
        const QByteArray held = std::exchange(m_link.held, QByteArray());
        writePlain(held, deadline);
    } else {
        dropTls();
        createTls(context, host, session);
        ERR_clear_error();
    }
    for (;;) {
        const int result = SSL_connect(m_ssl);
        if (result == 1)
            return;
        handleTlsResult(result, deadline, true);
    }
}

void TlsSocket::handleTlsResult(int result, Deadline deadline, bool handshake)
{
    const int systemErrno = errno;
    const int error = SSL_get_error(m_ssl, result);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        waitFor(POLLIN, deadline);
        return;
    case SSL_ERROR_WANT_WRITE:
        waitFor(POLLOUT, deadline);
        return;
    case SSL_ERROR_ZERO_RETURN:
        throw Error(Kind::Closed, bilingual("TlsSocket", "The remote host closed the connection"));
    default:
        break;
    }
    m_tlsBroken = true;
    if (handshake) {
        const long verified = SSL_get_verify_result(m_ssl);
        if (verified != X509_V_OK) {
            ERR_clear_error();
            throw Error(
                Kind::Tls, verificationText(verified) + std::exchange(refusedCertificate, Bilingual()));
        }
    }
    // A peer that hangs up without a close_notify has closed the connection all the same.
    if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        throw Error(Kind::Closed, bilingual("TlsSocket", "The remote host closed the connection"));
    }
    const QString queued = queuedErrors();
    if (!queued.isEmpty())
        throw Error(Kind::Tls,
            handshake ? bilingual("TlsSocket", "Error during SSL handshake: %1").arg(queued)
                      : Bilingual::verbatim(queued));
    if (error == SSL_ERROR_SYSCALL && result < 0 && systemErrno != 0)
        throw Error(Kind::Network, systemError(systemErrno));
    throw Error(Kind::Closed, bilingual("TlsSocket", "The remote host closed the connection"));
}

bool TlsSocket::isResumed() const
{
    return isEncrypted() && SSL_session_reused(m_ssl) == 1;
}

SSL_SESSION* TlsSocket::resumableSession() const
{
    if (!isEncrypted() || m_tlsBroken)
        return nullptr;
    SSL_SESSION* session = SSL_get1_session(m_ssl);
    if (session && !SSL_SESSION_is_resumable(session)) {
        SSL_SESSION_free(session);
        return nullptr;
    }
    return session;
}

bool TlsSocket::hasUnreadBytes() const
{
    if (m_fd < 0)
        return false;
    if (isEncrypted() && SSL_has_pending(m_ssl) == 1)
        return true;
    char byte = 0;
    return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

QByteArray TlsSocket::read(Deadline deadline)
{
    if (m_fd < 0)
        throw Error(Kind::Closed, bilingual("TlsSocket", "The remote host closed the connection"));
    QByteArray buffer(16384, Qt::Uninitialized);
    // A reply is read after its command was sent, when it has seldom arrived yet: waiting first
    // (poll returns at once for bytes or an end already there) spares a read that finds nothing.
    const bool encrypted = isEncrypted();
    if (!encrypted || SSL_has_pending(m_ssl) != 1)
        waitFor(POLLIN, deadline);
    for (;;) {
        if (encrypted) {
            size_t received = 0;
            ERR_clear_error();
            const int result
                = SSL_read_ex(m_ssl, buffer.data(), static_cast<size_t>(buffer.size()), &received);
            if (result == 1) {
                buffer.truncate(static_cast<qsizetype>(received));
                return buffer;
            }
            handleTlsResult(result, deadline, false);
            continue;
        }
        const ssize_t received = ::recv(m_fd, buffer.data(), static_cast<size_t>(buffer.size()), 0);
        if (received > 0) {
            buffer.truncate(received);
            return buffer;
        }
        if (received == 0)
            throw Error(Kind::Closed, bilingual("TlsSocket", "The remote host closed the connection"));
        if (!wouldBlock(errno))
            throw Error(Kind::Network, systemError(errno));
        waitFor(POLLIN, deadline);
    }
}

void TlsSocket::write(const QByteArray& bytes, Deadline deadline)
{
    if (m_fd < 0)
        throw Error(Kind::Closed, bilingual("TlsSocket", "The remote host closed the connection"));
    if (!isEncrypted()) {
        writePlain(bytes, deadline);
        return;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto left = static_cast<size_t>(bytes.size() - done);
        size_t written = 0;
        ERR_clear_error();
        // A write that must wait is repeated with the same arguments, as OpenSSL requires.
        const int result = SSL_write_ex(m_ssl, bytes.constData() + done, left, &written);
        if (result == 1)
            done += static_cast<qsizetype>(written);
        else
            handleTlsResult(result, deadline, false);
    }
}

void TlsSocket::writePlain(const QByteArray& bytes, Deadline deadline)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto left = static_cast<size_t>(bytes.size() - done);
        const ssize_t sent = ::send(m_fd, bytes.constData() + done, left, MSG_NOSIGNAL);
        if (sent >= 0) {
            done += sent;
            continue;
        }
        if (!wouldBlock(errno))
            throw Error(Kind::Network, systemError(errno));
        waitFor(POLLOUT, deadline);
    }
}

void TlsSocket::setInterruptions(const std::vector<Interruption>& interruptions)
{
    m_interruptions.clear();
    for (const Interruption& interruption : interruptions) {
        if (interruption.fd >= 0 && m_interruptions.size() < maxInterruptions)
            m_interruptions.push_back({interruption, std::nullopt});
    }
}

void TlsSocket::waitFor(short events, Deadline deadline) const
{
    for (;;) {
        // An interruption seen already shortens the wait to its grace, and is not polled again.
        Deadline until = deadline;
        bool interrupted = false;
        std::array<pollfd, maxInterruptions + 1> descriptors {};
        std::array<Watched*, maxInterruptions> polled {};
        descriptors[0] = {m_fd, events, 0};
        std::size_t count = 1;
        for (Watched& watched : m_interruptions) {
            if (watched.seenAt) {
                const Deadline end = *watched.seenAt + watched.interruption.grace;
                if (end <= until) {
                    until = end;
                    interrupted = true;
                }
                continue;
            }
            polled[count - 1] = &watched;
            descriptors[count++] = {watched.interruption.fd, POLLIN, 0};
        }
        const int ready = ::poll(descriptors.data(), count, millisecondsUntil(until));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw Error(Kind::Network, systemError(errno));
        }
        bool newlySeen = false;
        for (std::size_t i = 1; i < count; ++i) {
            if (descriptors[i].revents != 0) {
                polled[i - 1]->seenAt = Clock::now();
                newlySeen = true;
            }
        }
        if (descriptors[0].revents != 0)
            return; // errors and hang-ups show in the call that follows
        if (newlySeen)
            continue;
        if (ready == 0 || Clock::now() >= until) {
            if (interrupted)
                throw Error(Kind::Interrupted, bilingual("TlsSocket", "Network operation interrupted"));
            throw Error(Kind::Timeout, bilingual("TlsSocket", "Network operation timed out"));
        }
    }
}

void TlsSocket::close()
{
    // A session not shut down is marked unusable for resumption; under the context's quiet shutdown
    // this only says so, without sending a close_notify.
    if (isEncrypted() && !m_tlsBroken && SSL_is_init_finished(m_ssl))
        SSL_shutdown(m_ssl);
    dropTls();
    ERR_clear_error();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

QByteArray TlsSocket::localAddressLiteral() const
{
    if (m_fd < 0)
        return {};
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    const QHostAddress local(reinterpret_cast<const sockaddr*>(&address));
    if (local.protocol() == QAbstractSocket::IPv6Protocol)
        return "[IPv6:" + local.toString().toLatin1() + ']';
    return '[' + local.toString().toLatin1() + ']';
}

} // namespace platform
