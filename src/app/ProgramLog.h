#pragma once

#include <QLoggingCategory>

#include <memory>

class RunLogHandler;
class TForm_Remetron;

// The program's own lines in the run log, beside the run's (lcRun): which program, which settings,
// which servers, and the start and end of the process. Never a password.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace ProgramLog {

// Makes the run log the messages' handler (its file in the state folder, and standard error) for as
// long as the handler lives, and writes the program's version and the run log's own path, or why there
// is no file this time (standard error only). Before the application object, so that a start that
// fails there (no display) is on record too.
std::unique_ptr<RunLogHandler> startRunLog();
// A start with --unattended.
void unattended();
// The settings file, once the application object knows the program's folder.
void settingsFile();
// The database and the mail server the window's fields name, as the run will use them; never the
// passwords.
void settings(const TForm_Remetron& window);
// The end of the process, with its exit code.
void ended(int exitCode);

} // namespace ProgramLog
