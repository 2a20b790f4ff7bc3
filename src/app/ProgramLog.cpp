#include "app/ProgramLog.h"

#include "app/Remetron.h"
#include "app/Settings.h"
#include "widgets/Edit.h"

#include <QCheckBox>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcApp, "remetron.app", QtInfoMsg)

namespace {

QString tlsMode(bool ssl, bool tls)
{
    if (ssl)
        return QStringLiteral("implicit TLS");
    return tls ? QStringLiteral("STARTTLS when offered") : QStringLiteral("no TLS");
}

} // namespace

namespace ProgramLog {

void started(const QString& runLogPath)
{
    qCInfo(lcApp).noquote() << QStringLiteral("Remetron %1 started").arg(QStringLiteral(REMETRON_VERSION));
    if (!runLogPath.isEmpty())
        qCInfo(lcApp).noquote() << QStringLiteral("Run log: %1").arg(runLogPath);
}

void settingsFile()
{
    const QString ini = Settings::path();
    qCInfo(lcApp).noquote() << QStringLiteral("Settings: %1%2")
                                   .arg(ini,
                                       QFileInfo::exists(ini)
                                           ? QString()
                                           : QStringLiteral(" (missing: the defaults are used)"));
}

void settings(const TForm_Remetron& window)
{
    qCInfo(lcApp).noquote() << QStringLiteral("Database: %1:%2/%3 as %4")
                                   .arg(window.host->text(), window.porta->text(), window.banco->text(),
                                       window.Edit1->text());
    qCInfo(lcApp).noquote() << QStringLiteral("Mail server: %1:%2, %3, as %4%5")
                                   .arg(window.hostemail->text(), window.portaemail->text(),
                                       tlsMode(window.ssl->isChecked(), window.tls->isChecked()),
                                       window.usuarioemail->text(),
                                       window.oauth.enabled() ? QStringLiteral(" with OAuth 2.0")
                                                              : QString());
}

void ended(int exitCode)
{
    qCInfo(lcApp).noquote() << QStringLiteral("Ended with exit code %1").arg(exitCode);
}

} // namespace ProgramLog
