// The real executable as a scheduler and an office see it, against private MariaDB and SMTP servers:
// its exit status, --unattended, stop signals between letters, an unreadable ERP.INI, and a run log
// that holds every failure before its box and never a password.
#include "ErpFixture.h"
#include "Eventually.h"
#include "FileContents.h"
#include "OfficeProgram.h"
#include "ProgramCopy.h"
#include "RowName.h"
#include "RunSettings.h"
#include "SmtpServer.h"
#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace {

// The office's own database login, as OfficeProgram makes it.
const QString& loginUser = OfficeProgram::loginUser;

using Office = OfficeProgram;

void seed(ErpFixture& erp, int customers, const QString& refused = {})
{
    erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("CENTRAL"));
    for (int codigo = 1; codigo <= customers; ++codigo)
        erp.addCustomerWithOrder(codigo, QStringLiteral("CLIENTE %1").arg(codigo, 2, 10, QLatin1Char('0')),
            codigo == 2 && !refused.isEmpty() ? refused : QStringLiteral("c%1@cliente.test").arg(codigo), 1,
            QStringLiteral("BOMBA"), 400);
}

// ---- Exit status of an unattended run, one row per outcome

enum class Outcome { AllDelivered, NoneDue, OneRefused, RecordingRefused, DatabaseDown, SettingMissing };

struct StatusRow {
    const char* name;
    Outcome outcome;
    int status;
    friend void PrintTo(const StatusRow& row, std::ostream* out) { printRowName(row, out); }
};

class ExitStatus : public testing::TestWithParam<StatusRow> { };

TEST_P(ExitStatus, TellsTheSchedulerWhatTheUnattendedRunCameTo)
{
    const StatusRow& row = GetParam();
    ErpFixture erp;
    SmtpServer::Options options;
    options.refusedRecipients = {QStringLiteral("recusado@cliente.test")};
    const SmtpServer smtp(options);
    seed(erp, row.outcome == Outcome::NoneDue ? 0 : 3,
        row.outcome == Outcome::OneRefused ? QStringLiteral("recusado@cliente.test") : QString());
    Office office(erp, smtp);
    if (row.outcome == Outcome::RecordingRefused) {
        erp.sql().execute(QStringLiteral("REVOKE ALL PRIVILEGES ON `%1`.* FROM %2@'127.0.0.1'; "
                                         "GRANT SELECT ON `%1`.* TO %2@'127.0.0.1'")
                .arg(erp.database(), erp.sql().quote(loginUser)));
    } else if (row.outcome == Outcome::DatabaseDown) {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        office.settings().porta = QString::number(probe.serverPort());
        probe.close();
        office.writeIni();
    } else if (row.outcome == Outcome::SettingMissing) {
        office.settings().banco.clear();
        office.writeIni();
    }

    const Ended ended = office.run();
    ASSERT_TRUE(ended.ended) << "the unattended run waited: " << ended;
    EXPECT_EQ(ended.code, row.status) << ended;
    // No box waited, and each one's text is in the log.
    if (row.outcome == Outcome::OneRefused || row.outcome == Outcome::DatabaseDown) {
        EXPECT_TRUE(office.log().contains(QStringLiteral("Message (no box, unattended): ")))
            << office.log().toStdString();
    }
    EXPECT_TRUE(office.log().contains(QStringLiteral("Ended with exit code %1").arg(row.status)));
    // A delivered letter's line carries the server's own 250, where a queue id would be.
    if (row.outcome == Outcome::AllDelivered) {
        EXPECT_TRUE(
            office.log().contains(QStringLiteral("Letter to customer 1 (CLIENTE 01) delivered: 250 ")))
            << office.log().toStdString();
    }
    // The database's refusal in words.
    if (row.outcome == Outcome::DatabaseDown) {
        EXPECT_TRUE(office.log().contains(QStringLiteral("connection refused: ")))
            << office.log().toStdString();
    }
    EXPECT_FALSE(ended.output.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << ended;
    EXPECT_FALSE(office.log().contains(QStringLiteral("XDG_RUNTIME_DIR"))) << office.log().toStdString();
    office.expectNoPassword(ended, smtp);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExitStatus,
    testing::Values(StatusRow {"every_letter_delivered_and_recorded", Outcome::AllDelivered, 0},
        StatusRow {"none_due", Outcome::NoneDue, 0},
        StatusRow {"a_letter_refused_by_the_server", Outcome::OneRefused, 3},
        StatusRow {"recording_refused_by_the_database", Outcome::RecordingRefused, 4},
        StatusRow {"database_unreachable", Outcome::DatabaseDown, 5},
        StatusRow {"database_name_missing", Outcome::SettingMissing, 5}),
    RowName());

// ---- Attended: the failure is on record while its box still waits

TEST(AttendedRun, LogsAFailedLetterBeforeItsBoxIsAnsweredAndExitsThreeAfterIt)
{
    ErpFixture erp;
    SmtpServer::Options options;
    options.refusedRecipients = {QStringLiteral("recusado@cliente.test")};
    const SmtpServer smtp(options);
    seed(erp, 3, QStringLiteral("recusado@cliente.test"));
    Office office(erp, smtp);
    office.attended();

    const std::unique_ptr<QProcess> process = office.start();
    const QString failedLine = QStringLiteral("Letter to customer 2 (CLIENTE 02) failed: ");
    ASSERT_TRUE(eventually([&] { return office.log().contains(failedLine); })) << office.log().toStdString();
    // The box waits for its OK: the program is still there, and the letters after it wait too.
    EXPECT_FALSE(process->waitForFinished(500));
    EXPECT_TRUE(office.log().contains(QStringLiteral("Message box: Erro ao enviar email.")));
    EXPECT_EQ(Office::lettersPerCustomer(smtp).value(QStringLiteral("c3@cliente.test")), 0);

    // SIGTERM closes the box, the run stops before letter 3, and says so.
    process->terminate();
    const Ended ended = office.wait(*process);
    ASSERT_TRUE(ended.ended) << ended;
    EXPECT_EQ(ended.code, 128 + SIGTERM) << ended;
    EXPECT_TRUE(office.log().contains(QStringLiteral("Run stopped by signal %1").arg(SIGTERM)))
        << office.log().toStdString();
    EXPECT_TRUE(office.log().contains(QStringLiteral("Run summary: 1 delivered, 1 recorded, 1 failed")))
        << office.log().toStdString();
    office.expectNoPassword(ended, smtp);

    // The next run sends each remaining letter once; the refused one fails again, exit 3.
    const Ended next = office.run();
    EXPECT_EQ(next.code, 3) << next;
    const QMap<QString, int> letters = Office::lettersPerCustomer(smtp);
    EXPECT_EQ(letters.value(QStringLiteral("c1@cliente.test")), 1);
    EXPECT_EQ(letters.value(QStringLiteral("c3@cliente.test")), 1);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 2);
    office.expectNoPassword(next, smtp);
}

// ---- Stop signals mid-run: no letter lost, none sent twice over the follow-up run

struct SignalRow {
    const char* name;
    int signal;
    friend void PrintTo(const SignalRow& row, std::ostream* out) { printRowName(row, out); }
};

class StopSignal : public testing::TestWithParam<SignalRow> { };

TEST_P(StopSignal, EndsTheRunBetweenLettersAndTheNextRunSendsEachRemainingLetterOnce)
{
    const int signal = GetParam().signal;
    ErpFixture erp;
    SmtpServer::Options options;
    // Letter 2's QUIT is held up a while: the signal arrives with letter 2 in hand.
    options.stallQuitOf = 2;
    options.stallSeconds = 2;
    const SmtpServer smtp(options);
    constexpr int customers = 4;
    seed(erp, customers);
    const Office office(erp, smtp);

    const std::unique_ptr<QProcess> process = office.start({QStringLiteral("--unattended")});
    ASSERT_TRUE(eventually([&] { return smtp.messages().size() == 2; })) << office.log().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), signal), 0);
    const Ended ended = office.wait(*process);
    ASSERT_TRUE(ended.ended) << ended;
    EXPECT_EQ(ended.code, 128 + signal) << ended;
    const QString log = office.log();
    EXPECT_TRUE(log.contains(QStringLiteral("stopped by signal %1").arg(signal))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Run summary: 2 delivered, 2 recorded"))) << log.toStdString();
    // The letter in hand was finished: delivered and recorded, nothing after it.
    EXPECT_EQ(smtp.messages().size(), 2);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 2);

    const Ended next = office.run();
    EXPECT_EQ(next.code, 0) << next;
    const QMap<QString, int> letters = Office::lettersPerCustomer(smtp);
    EXPECT_EQ(letters.size(), customers);
    for (auto it = letters.cbegin(); it != letters.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), customers);
    office.expectNoPassword(next, smtp);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
    testing::Values(
        SignalRow {"SIGTERM", SIGTERM}, SignalRow {"SIGHUP", SIGHUP}, SignalRow {"SIGINT", SIGINT}),
    RowName());

// ---- An ERP.INI that exists and cannot be read: an error, and no connection to anything

enum class Unreadable { NoPermission, AFolder };

struct UnreadableRow {
    const char* name;
    Unreadable kind;
    friend void PrintTo(const UnreadableRow& row, std::ostream* out) { printRowName(row, out); }
};

class UnreadableSettings : public testing::TestWithParam<UnreadableRow> { };

TEST_P(UnreadableSettings, AreAnErrorInTheLogAndCheckAndConnectToNothing)
{
    const Unreadable kind = GetParam().kind;
    if (kind == Unreadable::NoPermission && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 000";
    ErpFixture erp;
    const SmtpServer smtp;
    seed(erp, 1);
    Office office(erp, smtp);
    // Where the file or the defaults would lead: a listener tells whether anything came.
    QTcpServer database;
    ASSERT_TRUE(database.listen(QHostAddress::LocalHost));
    office.settings().host = QStringLiteral("127.0.0.1");
    office.settings().porta = QString::number(database.serverPort());
    office.writeIni();
    const QString ini = office.copy().iniPath();
    const QByteArray before = fileContents(ini);
    if (kind == Unreadable::NoPermission) {
        ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::Permissions()));
    } else {
        ASSERT_TRUE(QFile::remove(ini));
        ASSERT_TRUE(QDir().mkdir(ini));
    }

    const Ended ended = office.run();
    EXPECT_EQ(ended.code, 5) << ended;
    EXPECT_TRUE(office.log().contains(QStringLiteral("the settings file cannot be read")))
        << office.log().toStdString();
    const Ended check = office.run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 1) << check;
    EXPECT_TRUE(check.output.contains(QStringLiteral("FAILED    the file cannot be read"))) << check;
    EXPECT_FALSE(database.waitForNewConnection(200));
    EXPECT_TRUE(smtp.messages().isEmpty());
    if (kind == Unreadable::NoPermission) {
        ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_EQ(fileContents(ini), before) << "the file was written over";
    } else {
        EXPECT_TRUE(QFileInfo(ini).isDir());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadableSettings,
    testing::Values(UnreadableRow {"no_read_permission", Unreadable::NoPermission},
        UnreadableRow {"a_folder_of_that_name", Unreadable::AFolder}),
    RowName());

} // namespace
