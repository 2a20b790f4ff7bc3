// The main block: the application object with its fixed title, the main window, the message loop.
// Any argument asks for something other than a run (CommandLine.h): those never reach the window.
#include "app/CommandLine.h"
#include "app/ProgramLog.h"
#include "app/Remetron.h"
#include "app/RunLogFile.h"
#include "app/RunLogHandler.h"
#include "widgets/Application.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    // Before anything can create the application object or read the library paths: --check loads
    // plugins too.
    platform::Application::restrictLibraryPaths();
    platform::Application::settleTimeZone();
    if (argc > 1)
        return CommandLine::exec(argc, argv);

    QString logProblem;
    const QString logPath = RunLogHandler::defaultPath(&logProblem);
    const RunLogHandler runLog(logPath.isEmpty() ? nullptr : std::make_unique<RunLogFile>(logPath));
    ProgramLog::started(logPath);
    if (logPath.isEmpty())
        qCWarning(lcApp).noquote() << QStringLiteral("No run log file: %1").arg(logProblem);
    QApplication application(argc, argv);
    platform::Application::setTitle(QStringLiteral("Remetron"));
    ProgramLog::settingsFile();
    TForm_Remetron window;
    Form_Remetron = &window;
    ProgramLog::settings(window);
    const int code = platform::Application::run(window);
    Form_Remetron = nullptr;
    ProgramLog::ended(code);
    return code;
}
