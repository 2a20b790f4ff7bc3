#include "app/CommandLine.h"

#include "app/Check.h"
#include "app/Preview.h"
#include "app/ProgramLog.h"
#include "app/RunLogHandler.h"
#include "app/Settings.h"
#include "app/TestLetter.h"
#include "auth/AccessToken.h"
#include "auth/OAuthError.h"
#include "auth/SignIn.h"
#include "auth/TerminalInput.h"
#include "core/StateFolder.h"
#include "core/Translation.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace CommandLine {

namespace {

// What QCommandLineParser found wrong, in the reader's language: its own errorText() is Qt's English.
QString parseError(
    const QCommandLineParser& parser, const QStringList& arguments, const QList<QCommandLineOption>& flags)
{
    if (!parser.unknownOptionNames().isEmpty())
        return platform::inReaderLanguage("CommandLine", "Unknown option '%1'.")
            .arg(parser.unknownOptionNames().constFirst());
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QStringLiteral("--")) || !argument.contains(QLatin1Char('=')))
            continue;
        const QString name = argument.mid(2, argument.indexOf(QLatin1Char('=')) - 2);
        for (const QCommandLineOption& flag : flags) {
            if (flag.names().contains(name))
                return platform::inReaderLanguage("CommandLine", "--%1 takes no value").arg(name);
        }
    }
    if (!arguments.isEmpty() && arguments.constLast() == QStringLiteral("--send-test"))
        return platform::inReaderLanguage(
            "CommandLine", "--send-test needs the ADDRESS to send the test letter to");
    return platform::inReaderLanguage("CommandLine", "the arguments cannot be read");
}

} // namespace

Request parse(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList {QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption showVersion(QStringList {QStringLiteral("V"), QStringLiteral("version")});
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption signIn(QStringLiteral("sign-in"));
    const QCommandLineOption consent(QStringLiteral("consent"));
    const QCommandLineOption appSecret(QStringLiteral("app-secret"));
    const QCommandLineOption unattended(QStringLiteral("unattended"));
    const QCommandLineOption preview(QStringLiteral("preview"));
    const QCommandLineOption sendTest(QStringLiteral("send-test"), QString(), QStringLiteral("ADDRESS"));
    const QList<QCommandLineOption> flags {
        help, showVersion, check, signIn, consent, appSecret, unattended, preview};
    parser.addOptions(flags);
    parser.addOption(sendTest);
    if (!parser.parse(QStringList {QStringLiteral("remetron")} + arguments))
        return {Mode::Invalid, parseError(parser, arguments, flags)};
    const QStringList positional = parser.positionalArguments();
    // --preview's FOLDER is the only argument that is no option.
    if (positional.size() > (parser.isSet(preview) ? 1 : 0))
        return {Mode::Invalid,
            platform::inReaderLanguage("CommandLine", "unexpected argument '%1'")
                .arg(positional.constLast())};
    if (parser.isSet(help))
        return {Mode::Help, {}};
    if (parser.isSet(showVersion))
        return {Mode::Version, {}};
    if ((parser.isSet(consent) || parser.isSet(appSecret)) && !parser.isSet(signIn))
        return {Mode::Invalid,
            platform::inReaderLanguage("CommandLine", "--%1 goes with --sign-in only")
                .arg(parser.isSet(consent) ? QStringLiteral("consent") : QStringLiteral("app-secret"))};
    QStringList actions;
    for (const QCommandLineOption* action : {&check, &signIn, &preview, &sendTest}) {
        if (parser.isSet(*action))
            actions << action->names().constFirst();
    }
    if (actions.size() > 1)
        return {Mode::Invalid,
            platform::inReaderLanguage("CommandLine", "--%1 and --%2 go one at a time")
                .arg(actions.at(0), actions.at(1))};
    if (parser.isSet(check))
        return {Mode::Check, {}};
    if (parser.isSet(signIn))
        return {Mode::SignIn, {}, parser.isSet(consent), parser.isSet(appSecret)};
    if (parser.isSet(preview)) {
        Request request {Mode::Preview, {}};
        request.folder = positional.value(0);
        return request;
    }
    if (parser.isSet(sendTest)) {
        Request request {Mode::SendTest, {}};
        request.address = parser.value(sendTest);
        if (request.address.trimmed().isEmpty())
            return {Mode::Invalid,
                platform::inReaderLanguage(
                    "CommandLine", "--send-test needs the ADDRESS to send the test letter to")};
        return request;
    }
    if (parser.isSet(unattended))
        return {Mode::Unattended, {}};
    // Only "--": an argument all the same, and no run.
    return {Mode::Invalid,
        platform::inReaderLanguage("CommandLine", "unexpected argument '%1'").arg(arguments.first())};
}

QString version()
{
    return QStringLiteral("remetron %1\n").arg(QStringLiteral(REMETRON_VERSION));
}

QString usage()
{
    return platform::inReaderLanguage("CommandLine",
        "Usage: remetron [--check | --preview [FOLDER] | --send-test ADDRESS |\n"
        "                 --sign-in [--consent] [--app-secret] | --unattended | --help | --version]\n"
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
        "  --preview [FOLDER]\n"
        "                 write every letter due now as a .eml file, one per customer and product\n"
        "                 (the sending limits may spread them over several runs), into FOLDER (by\n"
        "                 default a new folder in ~/.local/state/remetron/), to open in a mail\n"
        "                 reader; sends and records nothing; exit status 0, or 1 with the reason;\n"
        "                 needs no display\n"
        "  --send-test ADDRESS\n"
        "                 send one letter, the first due customer's (a sample letter when none is\n"
        "                 due), to ADDRESS alone: no customer gets it, no copy goes to the sending\n"
        "                 mailbox, nothing is recorded in the ERP or the delivery journal, and the run\n"
        "                 log says it was a test; exit status 0, or 1 with the reason; needs no display\n"
        "  --sign-in      with AUTENTICACAOEMAIL=OAUTH2: sign the mailbox USUARIOEMAIL in to its OAuth 2.0\n"
        "                 provider, once, as the user that runs the program, and keep the refresh token in\n"
        "                 the token store; prints an address to open in a browser (and a code); needs no\n"
        "                 display (over SSH, paste the address the browser was sent to); exit status 0\n"
        "                 when signed in, 1 otherwise\n"
        "  --consent      with --sign-in through the browser (OAUTH2FLUXO=NAVEGADOR): ask the user to\n"
        "                 consent again (prompt=consent)\n"
        "  --app-secret   with --sign-in: read the application's client secret from standard input into\n"
        "                 the token store (app-only access, or a client that needs its secret)\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "Exit status of a run: 0 every due letter delivered and recorded (or none due, or a Sunday,\n"
        "or another copy running); 3 some letters failed; 4 some delivered letters are not recorded;\n"
        "5 with --unattended, the run could not start (a setting missing, the database unreachable,\n"
        "the journal unwritable); 6 the database server still held the run's lock for its lost\n"
        "connection and would not let it be ended; 128+N stopped by signal N (SIGTERM, SIGHUP, SIGINT).\n"
        "\n"
        "Each run is recorded in ~/.local/state/remetron/run.log (under $XDG_STATE_HOME when set) and\n"
        "on standard error. The language of these lines follows LC_ALL, LC_MESSAGES or LANG (pt: Brazilian\n"
        "Portuguese, anything else: English). See remetron(1).\n");
}

namespace {

int signIn(const Request& request)
{
    QTextStream out(stdout);
    auth::TerminalInput in(STDIN_FILENO);
    const Settings::Values values = Settings::read();
    const auto fail = [&](const QString& reason) {
        out << Qt::flush;
        std::fputs(QCoreApplication::translate("CommandLine", "remetron: sign-in failed: %1")
                       .arg(reason)
                       .append(u'\n')
                       .toLocal8Bit()
                       .constData(),
            stderr);
        return 1;
    };
    if (!values.oauth.enabled())
        return fail(QCoreApplication::translate("CommandLine",
            "AUTENTICACAOEMAIL is not OAUTH2 in %1: the mail server is logged in to with SENHAEMAIL, and "
            "there "
            "is nothing to sign in for")
                .arg(Settings::path()));
    const QString mailbox = values.usuarioemail.trimmed();
    if (mailbox.isEmpty())
        return fail(
            QCoreApplication::translate("CommandLine", "USUARIOEMAIL is empty in %1").arg(Settings::path()));
    try {
        const auth::OAuthProvider provider
            = auth::OAuthProvider::resolve(values.oauth, values.hostemail, values.usuarioemail);
        if (provider.appOnly)
            out << QCoreApplication::translate(
                "CommandLine", "Signing the application in to %1 (client %2) for the mailbox %3.")
                       .arg(provider.name(), provider.clientId, mailbox);
        else
            out << QCoreApplication::translate(
                "CommandLine", "Signing %1 in to %2 (client %3) for the mailbox %4.")
                       .arg(provider.account, provider.name(), provider.clientId, mailbox);
        out << '\n'
            << QCoreApplication::translate("CommandLine", "OAUTH2FLUXO=%1, OAUTH2ARMAZEM=%2.")
                   .arg(provider.appOnly ? QStringLiteral("-") : provider.flowName(), provider.storeName())
            << '\n'
            << Qt::flush;
        auth::TokenStore store(provider.store);
        auth::SignIn signIn(provider, mailbox, auth::TokenEndpoint::Options {}, store, out, in);
        auth::SignIn::Options options;
        options.consent = request.consent;
        options.readSecret = request.appSecret;
        const auth::SignIn::Result result = signIn.run(options);
        if (!result.mailboxConfirmed)
            out << QCoreApplication::translate(
                "CommandLine", "Signed in for the mailbox %1 (the server did not name the account).")
                       .arg(mailbox);
        else if (auth::sameMailbox(result.mailbox, mailbox))
            out << QCoreApplication::translate("CommandLine", "Signed in for the mailbox %1.").arg(mailbox);
        else
            out << QCoreApplication::translate("CommandLine", "Signed in as %1 for the mailbox %2.")
                       .arg(result.mailbox, mailbox);
        out << '\n'
            << QCoreApplication::translate("CommandLine", "Kept in %1.").arg(result.storedIn) << '\n'
            << QCoreApplication::translate("CommandLine", "Try it with: remetron --check") << '\n'
            << Qt::flush;
        return 0;
    } catch (const auth::OAuthError& error) {
        return fail(error.message());
    }
}

// What --send-test did goes to the run log as a run's lines do, with the program's start and end.
int sendTest(const QString& address)
{
    const std::unique_ptr<RunLogHandler> runLog = ProgramLog::startRunLog();
    ProgramLog::settingsFile();
    QTextStream out(stdout);
    const int code = TestLetter::run(out, address);
    ProgramLog::ended(code);
    return code;
}

} // namespace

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
        platform::installReaderTranslator();
        QTextStream out(stdout);
        return Check::run(out);
    }
    case Mode::SignIn: {
        const QCoreApplication application(argc, argv);
        platform::installReaderTranslator();
        return signIn(request);
    }
    case Mode::Preview:
    case Mode::SendTest: {
        // The letter is laid out on the mail form, a widget, as a run lays it out: offscreen, since
        // there may be no display at all.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        platform::settleRuntimeFolder();
        const QApplication application(argc, argv);
        platform::installReaderTranslator();
        if (request.mode == Mode::SendTest)
            return sendTest(request.address);
        QTextStream out(stdout);
        return Preview::run(out, request.folder);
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
