#include "app/CommandLine.h"

#include "app/Check.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace CommandLine {

Request parse(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList {QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption showVersion(QStringList {QStringLiteral("V"), QStringLiteral("version")});
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption unattended(QStringLiteral("unattended"));
    parser.addOptions({help, showVersion, check, unattended});
    if (!parser.parse(QStringList {QStringLiteral("remetron")} + arguments))
        return {Mode::Invalid, parser.errorText()};
    if (!parser.positionalArguments().isEmpty())
        return {Mode::Invalid,
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())};
    if (parser.isSet(help))
        return {Mode::Help, {}};
    if (parser.isSet(showVersion))
        return {Mode::Version, {}};
    if (parser.isSet(check))
        return {Mode::Check, {}};
    if (parser.isSet(unattended))
        return {Mode::Unattended, {}};
    // Only "--": an argument all the same, and no run.
    return {Mode::Invalid, QStringLiteral("unexpected argument '%1'").arg(arguments.first())};
}

QString version()
{
    return QStringLiteral("remetron %1\n").arg(QStringLiteral(REMETRON_VERSION));
}

QString usage()
{
    return QStringLiteral(
        "Usage: remetron [--check | --unattended | --help | --version]\n"
        "\n"
        "Sends the day's review reminder letters to the ERP's customers, records them in the ERP and\n"
        "closes itself. Started without arguments it does just that, with the settings of ERP.INI in\n"
        "its own folder; it needs a display.\n"
        "\n"
        "  --unattended   run with nobody at the screen (a systemd timer, cron): no box waits, each\n"
        "                 box's text goes to the run log, no display is needed, and a run that cannot\n"
        "                 start ends the program at once\n"
        "  --check        try the settings without sending or recording anything: read ERP.INI, connect\n"
        "                 to the database and list the customers due, log in to the mail server and log\n"
        "                 out again; exit status 0 when all is well, 1 otherwise; needs no display\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "Exit status of a run: 0 every due letter delivered and recorded (or none due, or a Sunday,\n"
        "or another copy running); 3 some letters failed; 4 some delivered letters are not recorded;\n"
        "5 with --unattended, the run could not start (a setting missing, the database unreachable,\n"
        "the journal unwritable); 128+N stopped by signal N (SIGTERM, SIGHUP, SIGINT).\n"
        "\n"
        "Each run is recorded in ~/.local/state/remetron/run.log (under $XDG_STATE_HOME when set) and\n"
        "on standard error. See remetron(1).\n");
}

int exec(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Request request = parse(arguments);
    switch (request.mode) {
    case Mode::Help:
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return 0;
    case Mode::Version:
        std::fputs(version().toLocal8Bit().constData(), stdout);
        return 0;
    case Mode::Check: {
        // No display: the core application is enough for the database and the mail server.
        const QCoreApplication application(argc, argv);
        QTextStream out(stdout);
        return Check::run(out);
    }
    case Mode::Run:
    case Mode::Unattended:
    case Mode::Invalid:
        break;
    }
    std::fputs(QStringLiteral("remetron: %1\n\n").arg(request.error).toLocal8Bit().constData(), stderr);
    std::fputs(usage().toLocal8Bit().constData(), stderr);
    return 2;
}

} // namespace CommandLine
