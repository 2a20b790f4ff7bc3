#include "auth/TokenStore.h"

#include "auth/OAuthError.h"
#include "core/StateFolder.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace auth {

namespace {

const QString service = QStringLiteral("remetron");
// A keyring that does not answer (a locked one waiting for a prompt nobody sees) is given up on.
constexpr int keyringLimitMs = 10000;

QString keyOf(const QString& provider, const QString& mailbox)
{
    return QStringLiteral("oauth2:%1:%2").arg(provider.toUpper(), mailbox.trimmed().toLower());
}

QByteArray serialise(const TokenStore::Entry& entry)
{
    QJsonObject object;
    object.insert(QLatin1String("mailbox"), entry.mailbox);
    if (!entry.refreshToken.isEmpty())
        object.insert(QLatin1String("refresh_token"), entry.refreshToken);
    if (!entry.appSecret.isEmpty())
        object.insert(QLatin1String("app_secret"), entry.appSecret);
    object.insert(QLatin1String("signed_in"), entry.signedIn.toUTC().toString(Qt::ISODate));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TokenStore::Entry> deserialise(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    TokenStore::Entry entry;
    entry.mailbox = object.value(QLatin1String("mailbox")).toString();
    entry.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    entry.appSecret = object.value(QLatin1String("app_secret")).toString();
    entry.signedIn = QDateTime::fromString(object.value(QLatin1String("signed_in")).toString(), Qt::ISODate);
    return entry;
}

[[noreturn]] void storeError(const platform::Bilingual& what)
{
    throw OAuthError(OAuthError::Kind::Store, what);
}

platform::Bilingual errnoText()
{
    return platform::systemErrorText(errno);
}

// Runs a keyring job to its end; false when it did not end in time.
bool finish(QKeychain::Job& job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(keyringLimitMs, &loop, &QEventLoop::quit);
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&done] { done = true; });
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done;
}

enum class KeyringRead { Found, Missing, Unavailable };

KeyringRead readKeyring(const QString& key, QByteArray* data)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    if (!finish(job))
        return KeyringRead::Unavailable;
    if (job.error() == QKeychain::EntryNotFound)
        return KeyringRead::Missing;
    if (job.error() != QKeychain::NoError)
        return KeyringRead::Unavailable;
    *data = job.binaryData();
    return KeyringRead::Found;
}

bool writeKeyring(const QString& key, const QByteArray& data)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setBinaryData(data);
    return finish(job) && job.error() == QKeychain::NoError;
}

// write, fsync, rename over the old one, fsync the folder: the old entry or the new, never half.
void writeFileAtomically(const QString& path, const QByteArray& data)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        storeError(platform::bilingual("TokenStore", "the token store file %1 cannot be written: %2")
                       .arg(path, errnoText()));
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const platform::Bilingual reason = errnoText();
            ::close(fd);
            ::unlink(temporary.constData());
            storeError(platform::bilingual("TokenStore", "the token store file %1 cannot be written: %2")
                           .arg(path, reason));
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const platform::Bilingual reason = errnoText();
        ::unlink(temporary.constData());
        storeError(platform::bilingual("TokenStore", "the token store file %1 cannot be written: %2")
                       .arg(path, reason));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const platform::Bilingual reason = errnoText();
        ::unlink(temporary.constData());
        storeError(platform::bilingual("TokenStore", "the token store file %1 cannot be replaced: %2")
                       .arg(path, reason));
    }
    const int folder
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

QString tokenFolder(bool create)
{
    platform::Bilingual error;
    const QString state = create ? platform::makeStateFolder(&error) : platform::stateFolder();
    if (state.isEmpty())
        storeError(platform::bilingual("TokenStore", "the token store folder cannot be made: %1").arg(error));
    const QString folder = state + QStringLiteral("/tokens");
    if (create && !QFileInfo::exists(folder)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            storeError(platform::bilingual("TokenStore", "the token store folder %1 cannot be made: %2")
                           .arg(folder, errnoText()));
    }
    return folder;
}

} // namespace

TokenStore::TokenStore(bool useKeyring)
    : m_useKeyring(useKeyring)
{
}

QString TokenStore::filePath(const QString& provider, const QString& mailbox)
{
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9@._+-]"));
    QString name = QStringLiteral("%1-%2").arg(provider.toLower(), mailbox.trimmed().toLower());
    name.replace(unsafe, QStringLiteral("_"));
    return tokenFolder(false) + QLatin1Char('/') + name + QStringLiteral(".json");
}

QString TokenStore::describe(const QString& provider, const QString& mailbox) const
{
    if (m_lastBackend == Backend::Keyring)
        return QStringLiteral("the Secret Service keyring (service \"%1\", key \"%2\")")
            .arg(service, keyOf(provider, mailbox));
    return QStringLiteral("the file %1").arg(filePath(provider, mailbox));
}

std::optional<TokenStore::Entry> TokenStore::read(const QString& provider, const QString& mailbox)
{
    const QString path = filePath(provider, mailbox);
    struct stat status { };
    // A write that reaches the keyring removes the file, so a file there is the newer entry: one
    // written while the keyring was away, holding the refresh token the server rotated to.
    const bool inFile = ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
    if (m_useKeyring && !inFile) {
        QByteArray data;
        if (readKeyring(keyOf(provider, mailbox), &data) == KeyringRead::Found) {
            m_lastBackend = Backend::Keyring;
            if (std::optional<Entry> entry = deserialise(data))
                return entry;
            storeError(platform::bilingual("TokenStore", "the token store entry in the keyring is damaged"));
        }
    }
    m_lastBackend = Backend::File;
    if (!inFile)
        return std::nullopt;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        storeError(platform::bilingual("TokenStore", "the token store file %1 cannot be read: %2")
                       .arg(path, errnoText()));
    }
    // Someone else could have read the refresh token, or put one of theirs there.
    if (!S_ISREG(status.st_mode) || (status.st_mode & 077) != 0 || status.st_uid != ::geteuid())
        storeError(platform::bilingual("TokenStore",
            "the token store file %1 is not a private file of this user (it must be mode 0600): sign in "
            "again: remetron --sign-in")
                       .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        storeError(platform::bilingual("TokenStore", "the token store file %1 cannot be read: %2")
                       .arg(path, platform::Bilingual::verbatim(file.errorString())));
    std::optional<Entry> entry = deserialise(file.readAll());
    if (!entry)
        storeError(platform::bilingual(
            "TokenStore", "the token store file %1 is damaged: sign in again: remetron --sign-in")
                       .arg(path));
    return entry;
}

void TokenStore::write(const QString& provider, const QString& mailbox, const Entry& entry)
{
    const QByteArray data = serialise(entry);
    if (m_useKeyring && writeKeyring(keyOf(provider, mailbox), data)) {
        m_lastBackend = Backend::Keyring;
        // One place only: a stale file would be read whenever the keyring is away.
        const QString path = filePath(provider, mailbox);
        if (QFileInfo::exists(path))
            QFile::remove(path);
        return;
    }
    m_lastBackend = Backend::File;
    tokenFolder(true);
    writeFileAtomically(filePath(provider, mailbox), data);
}

} // namespace auth
