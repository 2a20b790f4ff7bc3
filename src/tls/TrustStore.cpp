#include "tls/TrustStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

namespace platform {

namespace {

QStringList certFolders()
{
    return qEnvironmentVariable("SSL_CERT_DIR").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The path with the size and time of what it names; stat() itself, as this runs for every letter
// and a local time would have to look up the time zone each time.
QString stamp(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return path;
    return path + QLatin1Char('\x1f') + QString::number(status.st_size) + QLatin1Char('\x1f')
        + QString::number(status.st_mtim.tv_sec) + QLatin1Char('.') + QString::number(status.st_mtim.tv_nsec);
}

} // namespace

void TrustStore::load(X509_STORE* store, const QList<QSslCertificate>& extra)
{
    // The system's folder is searched by subject hash (update-ca-certificates keeps its links), so
    // its few hundred authorities are never parsed all at once.
    if (X509_LOOKUP* folders = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
        X509_LOOKUP_add_dir(folders, X509_get_default_cert_dir(), X509_FILETYPE_PEM);
        for (const QString& folder : certFolders())
            X509_LOOKUP_add_dir(folders, QFile::encodeName(folder).constData(), X509_FILETYPE_PEM);
    }
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        X509_STORE_load_file(store, QFile::encodeName(file).constData());
    for (const QSslCertificate& certificate : extra) {
        const QByteArray der = certificate.toDer();
        const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
        if (X509* x509 = d2i_X509(nullptr, &data, der.size())) {
            X509_STORE_add_cert(store, x509);
            X509_free(x509);
        }
    }
    // A file that could not be read leaves its reasons behind; they belong to no handshake.
    ERR_clear_error();
}

QString TrustStore::key(const QList<QSslCertificate>& extra)
{
    QString key = stamp(qEnvironmentVariable("SSL_CERT_FILE"));
    for (const QString& folder : certFolders())
        key += QLatin1Char('\x1e') + stamp(folder);
    for (const QSslCertificate& certificate : extra)
        key += QLatin1Char('\x1e')
            + QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
    return key;
}

QList<QSslCertificate> TrustStore::certificates(const QList<QSslCertificate>& extra)
{
    QList<QSslCertificate> all = QSslConfiguration::systemCaCertificates();
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        all += QSslCertificate::fromPath(file, QSsl::Pem);
    for (const QString& folder : certFolders()) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files))
            all += QSslCertificate::fromPath(entry.filePath(), QSsl::Pem);
    }
    all += extra;
    return all;
}

} // namespace platform
