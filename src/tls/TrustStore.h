#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <openssl/types.h>

namespace platform {

// The certificate authorities a TLS connection to a mail server trusts: the system's store, and, like
// any OpenSSL client, the bundle named by SSL_CERT_FILE and the hashed folders named by SSL_CERT_DIR
// (separated by ":"), plus those a caller hands over. Unlike OpenSSL's defaults, the environment adds
// to the system's store instead of replacing it.
class TrustStore {
public:
    // Fills store. The system's store and SSL_CERT_DIR's folders are looked up by subject when a
    // chain needs them, so only SSL_CERT_FILE's bundle is read whole. Unreadable files and folders add
    // nothing; a check then fails with its own reason.
    static void load(X509_STORE* store, const QList<QSslCertificate>& extra);

    // Changes whenever what load() would put in a store may have changed: the variables, the size and
    // time of each file and folder they name, and extra.
    static QString key(const QList<QSslCertificate>& extra);

    // The same authorities as a list, for a client that takes no OpenSSL store (QSslSocket and so
    // QNetworkAccessManager, which ignore SSL_CERT_FILE and SSL_CERT_DIR): the system's, the bundle of
    // SSL_CERT_FILE, the files of SSL_CERT_DIR's folders, and extra.
    static QList<QSslCertificate> certificates(const QList<QSslCertificate>& extra);
};

} // namespace platform
