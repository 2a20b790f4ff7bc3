#pragma once

#include <QString>
#include <QStringList>

// The program's arguments. Without any, the program runs as it always has (main.cpp); --unattended
// runs too, for a timer where nobody answers boxes; every other argument asks for something else, and
// none of them starts a run, shows a window or needs a display.
//
// What they print is in the reader's language (Translation.h): main.cpp chooses it before parse().
namespace CommandLine {

enum class Mode {
    Run, // no argument
    Unattended, // --unattended: a run whose boxes only go to the log, with no display
    Help, // -h, --help: the usage on standard output
    Version, // -V, --version: the version on standard output
    Check, // --check: the settings tried without sending anything (Check.h)
    SignIn, // --sign-in [--consent] [--app-secret]: the OAuth 2.0 sign-in, kept in the token store
    Preview, // --preview [FOLDER]: the letters a run would send now, as files (Preview.h)
    SendTest, // --send-test ADDRESS: one letter to ADDRESS alone, recorded nowhere (TestLetter.h)
    Invalid, // anything else: an error and the usage on standard error
};

struct Request {
    Mode mode = Mode::Run;
    QString error; // for Invalid
    bool consent = false; // --consent, with --sign-in only
    bool appSecret = false; // --app-secret, with --sign-in only
    QString folder {}; // --preview's FOLDER; empty for a new folder in the state folder
    QString address {}; // --send-test's ADDRESS
};

// The arguments after the program's name. --help wins over --version, both over the others; --check,
// --sign-in, --preview and --send-test go one at a time, and each wins over --unattended.
Request parse(const QStringList& arguments);

QString usage();
QString version();

// For a start whose arguments ask for no run: does what they ask and returns the exit code (0, 1 for a
// check that found a problem, a sign-in, preview or test letter that failed, 2 for invalid arguments).
int exec(int argc, char** argv);

} // namespace CommandLine
