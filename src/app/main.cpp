// The main block: the application object with its fixed title, the main window, the message loop.
// An argument other than --unattended asks for something other than a run (CommandLine.h): those never
// reach the window.
#include "app/CommandLine.h"
#include "app/ProgramLog.h"
#include "app/Remetron.h"
#include "app/RunLogHandler.h"
#include "core/StateFolder.h"
#include "core/StopSignal.h"
#include "core/Translation.h"
#include "widgets/Application.h"
#include "widgets/MessageBox.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    // Before anything can create the application object or read the library paths: --check loads
    // plugins too.
    platform::Application::restrictLibraryPaths();
    platform::Application::settleTimeZone();
    // One language for every line of this start, whatever follows.
    platform::setReaderLanguage(platform::languageOfEnvironment());
    platform::leaveOutQtLocaleNotice();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Mode mode = CommandLine::parse(arguments).mode;
    if (mode != CommandLine::Mode::Run && mode != CommandLine::Mode::Unattended)
        return CommandLine::exec(argc, argv);
    const bool unattended = mode == CommandLine::Mode::Unattended;

    const std::unique_ptr<RunLogHandler> runLog = ProgramLog::startRunLog();
    platform::settleRuntimeFolder();
    if (unattended) {
        // Nobody looks at the screen, and there may be none.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        platform::setUnattended(true);
        ProgramLog::unattended();
    }
    QApplication application(argc, argv);
    platform::installReaderTranslator();
    platform::Application::setTitle(QStringLiteral("Remetron"));
    const platform::StopSignal stopSignal;
    ProgramLog::settingsFile();
    TForm_Remetron window;
    Form_Remetron = &window;
    QObject::connect(
        &stopSignal, &platform::StopSignal::stopRequested, &window, &TForm_Remetron::stopBySignal);
    ProgramLog::settings(window);
    int code = platform::Application::run(window);
    if (code == 0)
        code = window.exitStatus();
    Form_Remetron = nullptr;
    ProgramLog::ended(code);
    return code;
}
