#include "TestKeyring.h"

#include <QProcess>

QString lockTestKeyring()
{
    QProcess lock;
    lock.start(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
            QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service.Lock"),
            QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
    if (!lock.waitForFinished(10000)) {
        lock.kill();
        lock.waitForFinished();
        return QStringLiteral("dbus-send did not answer within 10 s");
    }
    if (lock.exitStatus() != QProcess::NormalExit || lock.exitCode() != 0)
        return QStringLiteral("dbus-send: %1").arg(QString::fromLocal8Bit(lock.readAllStandardError()));
    return {};
}
