#include "app/ProgramLog.h"

#include "app/Remetron.h"
#include "app/RunLogFile.h"
#include "app/RunLogHandler.h"
#include "app/Settings.h"
#include "core/Translation.h"
#include "widgets/Edit.h"

#include <QCheckBox>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcApp, "remetron.app", QtInfoMsg)

// Some of these lines are written before the application object exists, or after it is gone: all of
// them through inReaderLanguage, which needs none.
using platform::inReaderLanguage;

namespace {

QString tlsMode(bool ssl, bool tls)
{
    if (ssl)
        return inReaderLanguage("ProgramLog", "implicit TLS");
    return tls ? inReaderLanguage("ProgramLog", "STARTTLS when offered")
               : inReaderLanguage("ProgramLog", "no TLS");
}

} // namespace

namespace ProgramLog {

std::unique_ptr<RunLogHandler> startRunLog()
{
    QString problem;
    const QString path = RunLogHandler::defaultPath(&problem);
    auto handler
        = std::make_unique<RunLogHandler>(path.isEmpty() ? nullptr : std::make_unique<RunLogFile>(path));
    qCInfo(lcApp).noquote()
        << inReaderLanguage("ProgramLog", "Remetron %1 started").arg(QStringLiteral(REMETRON_VERSION));
    if (path.isEmpty())
        qCWarning(lcApp).noquote() << inReaderLanguage("ProgramLog", "No run log file: %1").arg(problem);
    else
        qCInfo(lcApp).noquote() << inReaderLanguage("ProgramLog", "Run log: %1").arg(path);
    return handler;
}

void unattended()
{
    qCInfo(lcApp).noquote() << inReaderLanguage(
        "ProgramLog", "Unattended: no box waits, each box's text is logged");
}

void settingsFile()
{
    const QString ini = Settings::path();
    qCInfo(lcApp).noquote() << inReaderLanguage("ProgramLog", "Settings: %1%2")
                                   .arg(ini,
                                       QFileInfo::exists(ini) ? QString()
                                                              : inReaderLanguage("ProgramLog",
                                                                    " (missing: the defaults are used)"));
}

void settings(const TForm_Remetron& window)
{
    qCInfo(lcApp).noquote() << inReaderLanguage("ProgramLog", "Database: %1:%2/%3 as %4")
                                   .arg(window.host->text(), window.porta->text(), window.banco->text(),
                                       window.Edit1->text());
    qCInfo(lcApp).noquote() << inReaderLanguage("ProgramLog", "Mail server: %1:%2, %3, as %4%5")
                                   .arg(window.hostemail->text(), window.portaemail->text(),
                                       tlsMode(window.ssl->isChecked(), window.tls->isChecked()),
                                       window.usuarioemail->text(),
                                       window.oauth.enabled()
                                           ? inReaderLanguage("ProgramLog", " with OAuth 2.0")
                                           : QString());
}

void ended(int exitCode)
{
    qCInfo(lcApp).noquote() << inReaderLanguage("ProgramLog", "Ended with exit code %1").arg(exitCode);
}

} // namespace ProgramLog
