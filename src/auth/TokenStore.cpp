#include "auth/TokenStore.h"

#include "auth/OAuthError.h"
#include "core/StateFolder.h"
#include "core/Translation.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace auth {

namespace {

using Kind = OAuthError::Kind;

const QString service = QStringLiteral("remetron");
// A keyring that does not answer (a locked one waiting for a prompt nobody sees) is given up on
// ("no answer within 10 s").
constexpr int keyringLimitMs = 10000;
// The entry files are a few hundred bytes; anything much larger is not one of ours.
constexpr qint64 largestEntry = 64 * 1024;

QString keyOf(const QString& provider, const QString& mailbox)
{
    return QStringLiteral("oauth2:%1:%2").arg(provider.toUpper(), mailbox.trimmed().toLower());
}

QString fileNameOf(const QString& provider, const QString& mailbox)
{
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9@._+-]"));
    QString name = QStringLiteral("%1-%2").arg(provider.toLower(), mailbox.trimmed().toLower());
    name.replace(unsafe, QStringLiteral("_"));
    return name;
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

platform::Bilingual errnoText(int number = errno)
{
    return platform::systemErrorText(number);
}

[[noreturn]] void keyringUnavailable(const OAuthError::Argument& reason)
{
    throw OAuthError(Kind::Keyring,
        QT_TRANSLATE_NOOP("OAuthError",
            "the keyring is locked or unavailable (%1), and OAUTH2ARMAZEM=CHAVEIRO keeps the sign-in there: "
            "unlock it by logging in to the desktop, or sign in again with OAUTH2ARMAZEM=ARQUIVO for runs "
            "without a desktop session: remetron --sign-in"),
        {reason});
}

// Runs a keyring job to its end; false when it did not end in time.
bool finish(QKeychain::Job& job)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&done, &loop] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(keyringLimitMs, &loop, &QEventLoop::quit);
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done;
}

// Why the keyring cannot give out its entries, or nothing when it can. A locked keyring answers a
// search for an entry with "not found" (its unlock prompt failed, or was dismissed), so the Secret
// Service is asked directly whether the collection QtKeychain uses, the default one, is locked.
std::optional<OAuthError::Argument> keyringClosed()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return OAuthError::Argument::ours(QT_TRANSLATE_NOOP("OAuthError", "no session bus"));
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage readAlias
        = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = bus.call(readAlias, QDBus::Block, keyringLimitMs);
    if (!collection.isValid())
        return OAuthError::Argument(collection.error().message());
    if (collection.value().path() == QLatin1String("/"))
        return OAuthError::Argument::ours(
            QT_TRANSLATE_NOOP("OAuthError", "the Secret Service has no default keyring"));
    QDBusMessage locked = QDBusMessage::createMethodCall(secrets, collection.value().path(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> answer = bus.call(locked, QDBus::Block, keyringLimitMs);
    if (!answer.isValid())
        return OAuthError::Argument(answer.error().message());
    if (answer.value().variant().toBool())
        return OAuthError::Argument::ours(QT_TRANSLATE_NOOP("OAuthError", "the keyring is locked"));
    return std::nullopt;
}

std::optional<QByteArray> readKeyring(const QString& key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    if (!finish(job))
        keyringUnavailable(
            QCoreApplication::translate("TokenStore", "no answer within %1 s").arg(keyringLimitMs / 1000));
    if (job.error() == QKeychain::NoError)
        return job.binaryData();
    if (job.error() == QKeychain::EntryNotFound) {
        if (const std::optional<OAuthError::Argument> closed = keyringClosed())
            keyringUnavailable(*closed);
        return std::nullopt;
    }
    keyringUnavailable(job.errorString());
}

void writeKeyring(const QString& key, const QByteArray& data)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setBinaryData(data);
    if (!finish(job))
        keyringUnavailable(
            QCoreApplication::translate("TokenStore", "no answer within %1 s").arg(keyringLimitMs / 1000));
    if (job.error() != QKeychain::NoError)
        keyringUnavailable(job.errorString());
}

[[noreturn]] void fileError(
    const char* sourceText, const QString& path, const platform::Bilingual& reason = platform::Bilingual())
{
    throw OAuthError(Kind::Store, sourceText, {path, reason});
}

// write, fsync, rename over the old one, fsync the folder: the old entry or the new, never half.
void writeFileAtomically(const QString& path, const QByteArray& data)
{
    const char* const cannotWrite
        = QT_TRANSLATE_NOOP("OAuthError", "the token file %1 cannot be written: %2");
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fileError(cannotWrite, path, errnoText());
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const platform::Bilingual reason = errnoText();
            ::close(fd);
            ::unlink(temporary.constData());
            fileError(cannotWrite, path, reason);
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const platform::Bilingual reason = errnoText();
        ::unlink(temporary.constData());
        fileError(cannotWrite, path, reason);
    }
    // rename() replaces a symbolic link at the target itself, never what it points to.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const platform::Bilingual reason = errnoText();
        ::unlink(temporary.constData());
        fileError(cannotWrite, path, reason);
    }
    const int folder = ::open(
        QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        throw OAuthError(
            Kind::Store, QT_TRANSLATE_NOOP("OAuthError", "the token folder cannot be made: %1"), {error});
    const QString folder = state + QStringLiteral("/tokens");
    const QByteArray name = QFile::encodeName(folder);
    if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        fileError(
            QT_TRANSLATE_NOOP("OAuthError", "the token folder %1 cannot be made: %2"), folder, errnoText());
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0
        && (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0))
        fileError(QT_TRANSLATE_NOOP("OAuthError",
                      "the token folder %1 is not a private folder of this user (it must be a folder of mode "
                      "0700, not a link)"),
            folder);
    return folder;
}

std::optional<TokenStore::Entry> readFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Without following a link: someone else's link could hand us a token of theirs, or make us
    // report on a file we were never meant to read.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int number = errno;
        if (number == ENOENT)
            return std::nullopt;
        if (number == ELOOP)
            fileError(
                QT_TRANSLATE_NOOP("OAuthError",
                    "the token file %1 is a symbolic link, which the program does not follow: remove it "
                    "and sign in again: remetron --sign-in"),
                path);
        fileError(
            QT_TRANSLATE_NOOP("OAuthError", "the token file %1 cannot be read: %2"), path, errnoText(number));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 077) != 0
        || status.st_uid != ::geteuid() || status.st_size > largestEntry) {
        ::close(fd);
        // Someone else could have read the refresh token, or put one of theirs there.
        fileError(QT_TRANSLATE_NOOP("OAuthError",
                      "the token file %1 is not a private file of this user (it must be mode 0600): sign in "
                      "again: remetron --sign-in"),
            path);
    }
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const platform::Bilingual reason = errnoText();
            ::close(fd);
            fileError(QT_TRANSLATE_NOOP("OAuthError", "the token file %1 cannot be read: %2"), path, reason);
        }
        if (n == 0 || bytes.size() > largestEntry)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    std::optional<TokenStore::Entry> entry = deserialise(bytes);
    if (!entry)
        fileError(QT_TRANSLATE_NOOP(
                      "OAuthError", "the token file %1 is damaged: sign in again: remetron --sign-in"),
            path);
    return entry;
}

} // namespace

TokenStore::TokenStore(Store place)
    : m_place(place)
{
}

QString TokenStore::filePath(const QString& provider, const QString& mailbox)
{
    return tokenFolder(false) + QLatin1Char('/') + fileNameOf(provider, mailbox) + QStringLiteral(".json");
}

QString TokenStore::describe(const QString& provider, const QString& mailbox) const
{
    if (m_place == Store::Keyring)
        return QCoreApplication::translate(
            "TokenStore", "the desktop's keyring (Secret Service: service \"%1\", key \"%2\")")
            .arg(service, keyOf(provider, mailbox));
    return QCoreApplication::translate("TokenStore", "the file %1").arg(filePath(provider, mailbox));
}

std::optional<TokenStore::Entry> TokenStore::read(const QString& provider, const QString& mailbox)
{
    if (m_place == Store::File)
        return readFile(filePath(provider, mailbox));
    const std::optional<QByteArray> data = readKeyring(keyOf(provider, mailbox));
    if (!data)
        return std::nullopt;
    if (std::optional<Entry> entry = deserialise(*data))
        return entry;
    throw OAuthError(Kind::Store,
        QT_TRANSLATE_NOOP(
            "OAuthError", "the entry in the keyring is damaged: sign in again: remetron --sign-in"));
}

void TokenStore::write(const QString& provider, const QString& mailbox, const Entry& entry)
{
    const QByteArray data = serialise(entry);
    if (m_place == Store::Keyring) {
        writeKeyring(keyOf(provider, mailbox), data);
        return;
    }
    tokenFolder(true);
    writeFileAtomically(filePath(provider, mailbox), data);
}

TokenStore::Lock::Lock(int fd)
    : m_fd(fd)
{
}

TokenStore::Lock::Lock(Lock&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

TokenStore::Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TokenStore::Lock TokenStore::lock(
    const QString& provider, const QString& mailbox, std::chrono::milliseconds limit)
{
    const QString path
        = tokenFolder(true) + QLatin1Char('/') + fileNameOf(provider, mailbox) + QStringLiteral(".lock");
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fileError(QT_TRANSLATE_NOOP("OAuthError", "the token store's lock %1 cannot be made: %2"), path,
            errnoText());
    const QDeadlineTimer deadline(limit);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Lock(fd);
        const int number = errno;
        if (number != EWOULDBLOCK && number != EINTR) {
            ::close(fd);
            fileError(QT_TRANSLATE_NOOP("OAuthError", "the token store's lock %1 cannot be taken: %2"), path,
                errnoText(number));
        }
        if (deadline.hasExpired()) {
            ::close(fd);
            throw OAuthError(Kind::Store,
                QT_TRANSLATE_NOOP("OAuthError",
                    "another copy of the program has been renewing the token for over %1 s (it holds %2): "
                    "try again later"),
                {QString::number(std::chrono::duration_cast<std::chrono::seconds>(limit).count()), path});
        }
        QThread::msleep(50);
    }
}

} // namespace auth
