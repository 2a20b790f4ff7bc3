// The program's arguments and what they do, as the real executable does it with no display at all:
// --help, --version and wrong arguments start nothing; --check tries the settings against a private
// MariaDB server and aiosmtpd without sending, recording or saving anything; and a start without
// arguments leaves its record in the run log. The database account is the one docs/operations.md
// tells the office to create, with exactly its grants.
#include "app/CommandLine.h"

#include "DocumentedGrants.h"
#include "ErpFixture.h"
#include "FileContents.h"
#include "IniFolder.h"
#include "ProgramCopy.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "RunSettings.h"
#include "SmtpServer.h"
#include "TestCertificates.h"
#include "app/Check.h"
#include "app/DatabaseLogin.h"
#include "app/Settings.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// ---- Parsing

struct ParseRow {
    const char* name;
    QStringList arguments;
    CommandLine::Mode mode;
    QString folder {}; // --preview's
    QString address {}; // --send-test's
    friend void PrintTo(const ParseRow& row, std::ostream* out) { printRowName(row, out); }
};

class Parse : public testing::TestWithParam<ParseRow> { };

TEST_P(Parse, GivesTheModeOrAnError)
{
    const CommandLine::Request request = CommandLine::parse(GetParam().arguments);
    EXPECT_EQ(request.mode, GetParam().mode);
    EXPECT_EQ(request.error.isEmpty(), request.mode != CommandLine::Mode::Invalid)
        << request.error.toStdString();
    EXPECT_EQ(request.folder, GetParam().folder);
    EXPECT_EQ(request.address, GetParam().address);
}

using M = CommandLine::Mode;
INSTANTIATE_TEST_SUITE_P(Rows, Parse,
    testing::Values(ParseRow {"none", {}, M::Run}, ParseRow {"help", {QStringLiteral("--help")}, M::Help},
        ParseRow {"shortHelp", {QStringLiteral("-h")}, M::Help},
        ParseRow {"version", {QStringLiteral("--version")}, M::Version},
        ParseRow {"shortVersion", {QStringLiteral("-V")}, M::Version},
        ParseRow {"check", {QStringLiteral("--check")}, M::Check},
        ParseRow {"helpWinsOverCheck", {QStringLiteral("--check"), QStringLiteral("--help")}, M::Help},
        ParseRow {"unattended", {QStringLiteral("--unattended")}, M::Unattended},
        ParseRow {
            "checkWinsOverUnattended", {QStringLiteral("--unattended"), QStringLiteral("--check")}, M::Check},
        ParseRow {
            "unattendedAndPositional", {QStringLiteral("--unattended"), QStringLiteral("now")}, M::Invalid},
        ParseRow {"unknownOption", {QStringLiteral("--send-now")}, M::Invalid},
        ParseRow {"singleDashCheck", {QStringLiteral("-check")}, M::Invalid},
        ParseRow {"checkWithValue", {QStringLiteral("--check=yes")}, M::Invalid},
        ParseRow {"positional", {QStringLiteral("ERP.INI")}, M::Invalid},
        ParseRow {"checkAndPositional", {QStringLiteral("--check"), QStringLiteral("now")}, M::Invalid},
        ParseRow {"doubleDashAlone", {QStringLiteral("--")}, M::Invalid},
        ParseRow {"signIn", {QStringLiteral("--sign-in")}, M::SignIn},
        ParseRow {"signInWithBoth",
            {QStringLiteral("--app-secret"), QStringLiteral("--sign-in"), QStringLiteral("--consent")},
            M::SignIn},
        ParseRow {"consentAlone", {QStringLiteral("--consent")}, M::Invalid},
        ParseRow {
            "appSecretWithCheck", {QStringLiteral("--check"), QStringLiteral("--app-secret")}, M::Invalid},
        ParseRow {"checkAndSignIn", {QStringLiteral("--check"), QStringLiteral("--sign-in")}, M::Invalid},
        ParseRow {
            "qtPlatformArgument", {QStringLiteral("-platform"), QStringLiteral("offscreen")}, M::Invalid},
        ParseRow {"preview", {QStringLiteral("--preview")}, M::Preview},
        ParseRow {"previewIntoAFolder", {QStringLiteral("--preview"), QStringLiteral("/tmp/cartas")},
            M::Preview, QStringLiteral("/tmp/cartas")},
        ParseRow {"previewTwoFolders",
            {QStringLiteral("--preview"), QStringLiteral("a"), QStringLiteral("b")}, M::Invalid},
        ParseRow {"previewWinsOverUnattended", {QStringLiteral("--unattended"), QStringLiteral("--preview")},
            M::Preview},
        ParseRow {"previewAndCheck", {QStringLiteral("--preview"), QStringLiteral("--check")}, M::Invalid},
        ParseRow {"sendTest", {QStringLiteral("--send-test"), QStringLiteral("ti@oficina.test")}, M::SendTest,
            QString(), QStringLiteral("ti@oficina.test")},
        ParseRow {"sendTestWithEquals", {QStringLiteral("--send-test=ti@oficina.test")}, M::SendTest,
            QString(), QStringLiteral("ti@oficina.test")},
        ParseRow {"sendTestWithoutAddress", {QStringLiteral("--send-test")}, M::Invalid},
        ParseRow {"sendTestAndPositional",
            {QStringLiteral("--send-test"), QStringLiteral("ti@oficina.test"), QStringLiteral("b@x.test")},
            M::Invalid},
        ParseRow {"sendTestAndSignIn",
            {QStringLiteral("--sign-in"), QStringLiteral("--send-test"), QStringLiteral("ti@oficina.test")},
            M::Invalid},
        ParseRow {"previewWithValue", {QStringLiteral("--preview=/tmp")}, M::Invalid}),
    RowName());

// ---- The check in the test's own process

// The settings a run needs, left empty: each named, no server tried (an empty host would reach whatever
// listens on this machine), ERP.INI left as it was.
TEST(CheckOfEmptySettings, NamesEachAndTriesNoServer)
{
    const IniFolder folder;
    const QByteArray text = "[REMETRONCOBRANCA]\r\nHOST=\r\nBANCO=\r\nUSUARIOEMAIL=\r\nHOSTEMAIL=\r\n";
    ASSERT_NO_FATAL_FAILURE(folder.writeIni(text));
    Settings::setFolderForTesting(folder.path());
    QString output;
    QTextStream out(&output);
    const int code = Check::run(out);
    Settings::setFolderForTesting(QString());

    EXPECT_EQ(code, 1) << output.toStdString();
    for (const char* expected :
        {"FAILED    HOST is empty: a run does nothing\n", "FAILED    BANCO is empty: a run does nothing\n",
            "FAILED    USUARIOEMAIL is empty: a run does nothing\n",
            "note      not tried: HOST or BANCO is empty\n", "FAILED    SMTP Error: Server not informed\n"})
        EXPECT_TRUE(output.contains(QString::fromUtf8(expected))) << expected << "\n" << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("connected"))) << output.toStdString();
    EXPECT_EQ(folder.iniBytes(), text);
}

// ---- The executable

struct Outcome {
    bool ended = false;
    int code = -1;
    QString out;
    QString err;
};

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome)
{
    return stream << "exit " << outcome.code << "\n--- stdout\n"
                  << outcome.out.toStdString() << "--- stderr\n"
                  << outcome.err.toStdString();
}

// A copy of the executable started without any display, with the test CA trusted.
class Program : public ProgramCopy {
public:
    Program()
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment().remove(QString::fromLatin1(name));
        trustOnly(TestCertificates::shared().caFile());
    }

    // The settings for these servers; `mailPassword` as the office typed it.
    void writeIni(const ErpFixture& erp, const QString& databasePort, const SmtpServer& smtp,
        const QString& mailPassword) const
    {
        RunSettings settings(erp, smtp);
        settings.porta = databasePort;
        settings.hostEmail = QStringLiteral("localhost");
        settings.senhaEmail = mailPassword;
        settings.assunto = QStringLiteral("Revisão");
        settings.titulo = QStringLiteral("AVISO");
        settings.rodape = QStringLiteral("Ligue já");
        folder().writeIni(settings.iniBytes());
    }

    // Runs it to its end (a minute at most).
    Outcome run(const QStringList& arguments) const
    {
        const std::unique_ptr<QProcess> process = start(arguments, QProcess::SeparateChannels);
        Outcome outcome;
        outcome.ended = process->waitForFinished(60000);
        if (!outcome.ended) {
            process->kill();
            process->waitForFinished(5000);
        }
        outcome.code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        outcome.out = QString::fromUtf8(process->readAllStandardOutput());
        outcome.err = QString::fromUtf8(process->readAllStandardError());
        return outcome;
    }
};

struct ArgumentsRow {
    const char* name;
    QStringList arguments;
    int code;
    const char* stdoutStart; // empty: nothing on standard output
    const char* stderrHolds; // empty: nothing on standard error
    friend void PrintTo(const ArgumentsRow& row, std::ostream* out) { printRowName(row, out); }
};

class Arguments : public testing::TestWithParam<ArgumentsRow> { };

// With no display at all, no ERP.INI and no servers: each answers at once, and none starts a run,
// writes ERP.INI or a run log.
TEST_P(Arguments, AnswerWithoutADisplayAndStartNothing)
{
    const ArgumentsRow& row = GetParam();
    const Program program;
    const Outcome outcome = program.run(row.arguments);
    ASSERT_TRUE(outcome.ended) << outcome;
    EXPECT_EQ(outcome.code, row.code) << outcome;
    if (*row.stdoutStart)
        EXPECT_TRUE(outcome.out.startsWith(QString::fromUtf8(row.stdoutStart))) << outcome;
    else
        EXPECT_TRUE(outcome.out.isEmpty()) << outcome;
    if (*row.stderrHolds) {
        EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("remetron: "))) << outcome;
        EXPECT_TRUE(outcome.err.contains(QString::fromUtf8(row.stderrHolds))) << outcome;
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("Usage: remetron"))) << outcome;
    } else {
        EXPECT_TRUE(outcome.err.isEmpty()) << outcome;
    }
    EXPECT_FALSE(QFile::exists(program.iniPath()));
    EXPECT_FALSE(QFile::exists(program.stateHome()));
}

INSTANTIATE_TEST_SUITE_P(Rows, Arguments,
    testing::Values(ArgumentsRow {"help", {QStringLiteral("--help")}, 0, "Usage: remetron [--check", ""},
        ArgumentsRow {"version", {QStringLiteral("--version")}, 0, "remetron " REMETRON_VERSION "\n", ""},
        ArgumentsRow {"unknownOption", {QStringLiteral("--now")}, 2, "", "Unknown option 'now'"},
        ArgumentsRow {"positional", {QStringLiteral("hoje")}, 2, "", "unexpected argument 'hoje'"},
        ArgumentsRow {"sendTestWithoutAddress", {QStringLiteral("--send-test")}, 2, "",
            "--send-test needs the ADDRESS to send the test letter to"},
        ArgumentsRow {
            "previewWithValue", {QStringLiteral("--preview=/tmp")}, 2, "", "--preview takes no value"}),
    RowName());

// ---- Against the servers

// The database account made with the grant statements the documents give, for the built-in login
// from this machine, on this test's database.
void createDocumentedAccount(ErpFixture& erp)
{
    const QString user = QString::fromLatin1(DatabaseLogin::user);
    const QString account = QStringLiteral("%1@'127.0.0.1'").arg(erp.sql().quote(user));
    erp.sql().execute(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
    DocumentedGrants::apply(erp.sql(), erp.database(), QStringLiteral("127.0.0.1"), user,
        QString::fromLatin1(DatabaseLogin::password));
    // Exactly these grants: SELECT on six tables, INSERT on agenda, UPDATE on ordem_servico, and the
    // program's own two tables.
    const QString grants
        = erp.sql()
              .rows(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(TABLE_NAME, ':', PRIVILEGE_TYPE) "
                                   "ORDER BY TABLE_NAME, PRIVILEGE_TYPE) FROM "
                                   "information_schema.TABLE_PRIVILEGES WHERE GRANTEE = %1")
                      .arg(erp.sql().quote(QStringLiteral("'%1'@'127.0.0.1'").arg(user))))
              .value(0)
              .value(0);
    if (grants
        != QStringLiteral(
            "agenda:INSERT,agenda:SELECT,cliente:SELECT,ordem_servico:SELECT,ordem_servico:UPDATE,"
            "parametros:SELECT,produto:SELECT,remetron_delivered_letters:DELETE,"
            "remetron_delivered_letters:INSERT,remetron_delivered_letters:SELECT,"
            "remetron_erp_identity:INSERT,remetron_erp_identity:SELECT,usuario:SELECT"))
        throw std::runtime_error("unexpected grants: " + grants.toStdString());
}

// Two customers due (one with two products), one reminded recently, one whose orders have no closing
// date.
void seedCustomers(ErpFixture& erp)
{
    erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("REFRIGERAÇÃO CENTRAL"));
    erp.addCustomerWithOrder(
        1, QStringLiteral("ALFA AÇAÍ"), QStringLiteral("a@cliente.test"), 1, QStringLiteral("BOMBA A"), 400);
    erp.addCustomerWithOrder(
        2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test"), 2, QStringLiteral("BOMBA B"), 500);
    erp.addOrder({.cliente = 2, .produto = 1, .closedDaysAgo = 450});
    erp.addCustomerWithOrder(
        3, QStringLiteral("RECENTE"), QStringLiteral("r@cliente.test"), 1, QStringLiteral("BOMBA A"), 30);
    erp.addCustomerWithOrder(4, QStringLiteral("SEM DATA"), QStringLiteral("s@cliente.test"), 1,
        QStringLiteral("BOMBA A"), std::nullopt);
}

// A TCP port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no free port");
    return probe.serverPort();
}

class CheckAgainstServers : public testing::Test {
protected:
    void SetUp() override
    {
        createDocumentedAccount(erp);
        seedCustomers(erp);
    }

    // Nothing of a run happened: no letter, no agenda row, no order marked, ERP.INI as it was, no run
    // log.
    void expectNothingDone(const QByteArray& iniBefore)
    {
        EXPECT_TRUE(smtp.messages().isEmpty());
        EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
        EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 0);
        EXPECT_EQ(fileContents(program.iniPath()), iniBefore);
        EXPECT_FALSE(QFile::exists(program.runLogPath()));
    }

    ErpFixture erp;
    SmtpServer smtp;
    Program program;
};

// All is well: the customers due listed one line each, the mail log-in done, nothing sent. A run of
// another copy holding the run's lock does not stop the check, and keeps its lock.
TEST_F(CheckAgainstServers, ListsTheCustomersDueLogsInAndSendsNothing)
{
    if (!ProgramCopy::canSetClock())
        GTEST_SKIP() << "libfaketime is missing: install faketime";
    program.setClock(ProgramCopy::aWeekdayFromNow());
    program.writeIni(erp, erp.portText(), smtp, smtp.options().password);
    const QByteArray iniBefore = fileContents(program.iniPath());
    SqlSession otherCopy = erp.server().userSession(erp.database());
    ASSERT_EQ(otherCopy.value(
                  QStringLiteral("SELECT GET_LOCK(left(concat('remetron.lembretes.', database()), 64), 0)")),
        QStringLiteral("1"));

    const Outcome outcome = program.run({QStringLiteral("--check")});
    ASSERT_TRUE(outcome.ended) << outcome;
    EXPECT_EQ(outcome.code, 0) << outcome;
    EXPECT_TRUE(outcome.err.isEmpty()) << outcome;
    const QString& out = outcome.out;
    EXPECT_TRUE(out.contains(QStringLiteral("Settings: %1\n  ok").arg(program.iniPath()))) << outcome;
    EXPECT_TRUE(out.contains(QStringLiteral("Database: %1:%2/%3 as %4\n  ok        connected")
            .arg(erp.host(), erp.portText(), erp.database(), QLatin1StringView(DatabaseLogin::user))))
        << outcome;
    EXPECT_TRUE(out.contains(QStringLiteral("3 letter(s) due, to 2 customer(s)"))) << outcome;
    const QString closed400 = erp.daysAgo(400).toString(Qt::ISODate);
    const QString closed450 = erp.daysAgo(450).toString(Qt::ISODate);
    EXPECT_TRUE(
        out.contains(QStringLiteral("1  ALFA AÇAÍ  <a@cliente.test>  closed %1  BOMBA A\n").arg(closed400)))
        << outcome;
    EXPECT_TRUE(
        out.contains(QStringLiteral("2  BETA  <b@cliente.test>  closed %1  BOMBA A\n").arg(closed450)))
        << outcome;
    EXPECT_TRUE(
        out.contains(QStringLiteral("2  BETA  <b@cliente.test>  closed %1  BOMBA B\n").arg(closed450)))
        << outcome;
    EXPECT_FALSE(out.contains(QStringLiteral("RECENTE"))) << outcome;
    EXPECT_TRUE(out.contains(QStringLiteral("1 more row(s) without a closing date"))) << outcome;
    EXPECT_TRUE(out.contains(QStringLiteral("STARTTLS, EHLO, AUTH PLAIN accepted, QUIT; nothing sent")))
        << outcome;
    EXPECT_TRUE(out.contains(QStringLiteral("All is well: a run now would send 3 letter(s)."))) << outcome;
    EXPECT_FALSE(out.contains(smtp.options().password)) << outcome;
    expectNothingDone(iniBefore);
    EXPECT_EQ(otherCopy.value(
                  QStringLiteral("SELECT IS_USED_LOCK(left(concat('remetron.lembretes.', database()), 64)) "
                                 "= CONNECTION_ID()")),
        QStringLiteral("1"));
}

// On a Sunday a run does nothing: the check says so where it sums up, not only in a note above the
// customers due.
TEST_F(CheckAgainstServers, OnASundaySaysThatARunTodaySendsNothing)
{
    if (!ProgramCopy::canSetClock())
        GTEST_SKIP() << "libfaketime is missing: install faketime";
    QDateTime sunday = QDateTime::currentDateTime().addSecs(3600);
    while (sunday.date().dayOfWeek() != Qt::Sunday)
        sunday = sunday.addDays(1);
    program.setClock(sunday);
    program.writeIni(erp, erp.portText(), smtp, smtp.options().password);
    const QByteArray iniBefore = fileContents(program.iniPath());

    const Outcome outcome = program.run({QStringLiteral("--check")});
    ASSERT_TRUE(outcome.ended) << outcome;
    EXPECT_EQ(outcome.code, 0) << outcome;
    EXPECT_TRUE(
        outcome.out.contains(QStringLiteral("note      today is a Sunday: a run started today does nothing")))
        << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral(
        "All is well, but today is a Sunday: a run started today sends nothing. 3 letter(s) are due now.")))
        << outcome;
    EXPECT_FALSE(outcome.out.contains(QStringLiteral("a run now would send"))) << outcome;
    expectNothingDone(iniBefore);
}

// A wrong mail password: the AUTH step named, exit 1; the database part still reported.
TEST_F(CheckAgainstServers, AWrongMailPasswordFailsAtAuth)
{
    program.writeIni(erp, erp.portText(), smtp, QStringLiteral("not the password"));
    const QByteArray iniBefore = fileContents(program.iniPath());
    const Outcome outcome = program.run({QStringLiteral("--check")});
    ASSERT_TRUE(outcome.ended) << outcome;
    EXPECT_EQ(outcome.code, 1) << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("3 letter(s) due"))) << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("FAILED    SMTP Error: Unable to Login. / 535")))
        << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("(AUTH refused)"))) << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("1 problem(s) found"))) << outcome;
    EXPECT_FALSE(outcome.out.contains(QStringLiteral("not the password"))) << outcome;
    expectNothingDone(iniBefore);
}

// The database down: its step fails with the client's text, exit 1; the mail log-in still tried.
TEST_F(CheckAgainstServers, ADatabaseThatIsDownFailsAtConnecting)
{
    program.writeIni(erp, QString::number(closedPort()), smtp, smtp.options().password);
    const QByteArray iniBefore = fileContents(program.iniPath());
    const Outcome outcome = program.run({QStringLiteral("--check")});
    ASSERT_TRUE(outcome.ended) << outcome;
    EXPECT_EQ(outcome.code, 1) << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral(
        "FAILED    cannot connect: connection refused: Can't connect to server on '127.0.0.1'")))
        << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("AUTH PLAIN accepted"))) << outcome;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("1 problem(s) found"))) << outcome;
    expectNothingDone(iniBefore);
}

// A start without arguments, unattended (offscreen, a weekday clock): the run completes with the
// documented grants, and the run log, private, holds the program's lines and, copied on standard
// error, the same lines; no password anywhere in it.
TEST_F(CheckAgainstServers, ARunLeavesItsRecordInTheRunLog)
{
    if (!ProgramCopy::canSetClock())
        GTEST_SKIP() << "libfaketime is missing: install faketime";
    program.writeIni(erp, erp.portText(), smtp, smtp.options().password);
    program.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setClock(ProgramCopy::aWeekdayFromNow());

    const Outcome outcome = program.run({});
    ASSERT_TRUE(outcome.ended) << outcome;
    EXPECT_EQ(outcome.code, 0) << outcome;
    EXPECT_EQ(smtp.messages().size(), 3) << outcome;
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 3);

    const QString log = QString::fromUtf8(fileContents(program.runLogPath()));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(program.runLogPath()).constData(), &status), 0) << outcome;
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const QString expected[] = {
        QStringLiteral("info remetron.app: Remetron %1 started\n").arg(QStringLiteral(REMETRON_VERSION)),
        QStringLiteral("info remetron.app: Run log: %1\n").arg(program.runLogPath()),
        QStringLiteral("info remetron.app: Settings: %1\n").arg(program.iniPath()),
        QStringLiteral("info remetron.app: Database: %1:%2/%3 as %4\n")
            .arg(erp.host(), erp.portText(), erp.database(), QLatin1StringView(DatabaseLogin::user)),
        QStringLiteral("info remetron.app: Mail server: localhost:%1, STARTTLS when offered, as %2\n")
            .arg(QString::number(smtp.port()), smtp.options().user),
        QStringLiteral("info remetron.app: Ended with exit code 0\n"),
    };
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = log.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << log.toStdString();
        at = std::max<qsizetype>(at, found);
    }
    // Every line a record; the same records on standard error.
    const QRegularExpression record(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \[\d+\] \w+ [\w.]+: )"));
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(record.match(line).hasMatch()) << line.toStdString();
        EXPECT_TRUE(outcome.err.contains(line)) << line.toStdString();
    }
    for (const QString& secret : {smtp.options().password, QString::fromLatin1(DatabaseLogin::password)}) {
        EXPECT_FALSE(log.contains(secret)) << log.toStdString();
        EXPECT_FALSE(outcome.err.contains(secret));
    }

    // The next start appends to the same log.
    const Outcome second = program.run({});
    EXPECT_EQ(second.code, 0) << second;
    EXPECT_EQ(
        QString::fromUtf8(fileContents(program.runLogPath())).count(QStringLiteral("Ended with exit code 0")),
        2);
    EXPECT_EQ(smtp.messages().size(), 3);
}

} // namespace
