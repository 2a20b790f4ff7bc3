#include "core/StateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString stateFolder()
{
    // A relative XDG_STATE_HOME is invalid and must be ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/remetron"));
}

QString makeStateFolder(Bilingual* error)
{
    const QString folder = stateFolder();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = bilingual("StateFolder", "cannot create the folder %1").arg(folder);
        return QString();
    }
    // Created by us or not, it holds customers' addresses: the user's alone.
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        if (error)
            *error = bilingual("StateFolder", "cannot make the folder %1 private").arg(folder);
        return QString();
    }
    return folder;
}

QString makeStateFolder(QString* error)
{
    Bilingual why;
    const QString folder = makeStateFolder(&why);
    if (error)
        *error = why.reader();
    return folder;
}

namespace {
// What Qt asks of the folder: ours, and no one else's to enter.
bool isPrivateFolderOfOurs(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}
} // namespace

QString settleRuntimeFolder()
{
    const QString set = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!set.isEmpty())
        return set;
    QString folder = QStringLiteral("/run/user/%1").arg(::geteuid());
    if (!isPrivateFolderOfOurs(folder)) {
        const QString state = makeStateFolder();
        if (state.isEmpty())
            return QString();
        folder = state + QStringLiteral("/runtime");
        if (!QDir().mkpath(folder)
            || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            || !isPrivateFolderOfOurs(folder))
            return QString();
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    return folder;
}

} // namespace platform
