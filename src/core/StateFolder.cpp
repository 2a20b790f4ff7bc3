#include "core/StateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

QString stateFolder()
{
    // A relative XDG_STATE_HOME is invalid and must be ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/remetron"));
}

QString makeStateFolder(QString* error)
{
    const QString folder = stateFolder();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return QString();
    }
    // Created by us or not, it holds customers' addresses: the user's alone.
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1 private").arg(folder);
        return QString();
    }
    return folder;
}

} // namespace platform
