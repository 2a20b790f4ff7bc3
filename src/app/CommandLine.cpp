#include "app/CommandLine.h"

#include "app/Check.h"
#include "app/Settings.h"
#include "auth/AccessToken.h"
#include "auth/OAuthError.h"
#include "auth/SignIn.h"
#include "auth/TerminalInput.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace CommandLine {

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
    parser.addOptions({help, showVersion, check, signIn, consent, appSecret, unattended});
    if (!parser.parse(QStringList {QStringLiteral("remetron")} + arguments))
        return {Mode::Invalid, parser.errorText()};
    if (!parser.positionalArguments().isEmpty())
        return {Mode::Invalid,
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())};
    if (parser.isSet(help))
        return {Mode::Help, {}};
    if (parser.isSet(showVersion))
        return {Mode::Version, {}};
    if ((parser.isSet(consent) || parser.isSet(appSecret)) && !parser.isSet(signIn))
        return {Mode::Invalid,
            QStringLiteral("--%1 goes with --sign-in only")
                .arg(parser.isSet(consent) ? QStringLiteral("consent") : QStringLiteral("app-secret"))};
    if (parser.isSet(check) && parser.isSet(signIn))
        return {Mode::Invalid, QStringLiteral("--check and --sign-in go one at a time")};
    if (parser.isSet(check))
        return {Mode::Check, {}};
    if (parser.isSet(signIn))
        return {Mode::SignIn, {}, parser.isSet(consent), parser.isSet(appSecret)};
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
        "Usage: remetron [--check | --sign-in [--consent] [--app-secret] | --unattended | --help |\n"
        "                 --version]\n"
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
        "on standard error. See remetron(1).\n");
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
        QTextStream out(stdout);
        return Check::run(out);
    }
    case Mode::SignIn: {
        const QCoreApplication application(argc, argv);
        return signIn(request);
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
