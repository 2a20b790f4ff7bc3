// A go-live with a backlog, as the real executable does it against a mail server that enforces a
// provider's limits (a minute and a day, scaled down; the server on the real clock, the program's
// minute shortened and its day moved by a faked clock): every letter goes once, within the limits,
// the rest waits for the next days, and nothing is a failure or a box.
#include "ErpFixture.h"
#include "Eventually.h"
#include "FileContents.h"
#include "PipeliningOffered.h"
#include "ProgramCopy.h"
#include "RowName.h"
#include "RunSettings.h"
#include "SmtpServer.h"
#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>

namespace {

// The program's minute in these tests, and the server's window of "a minute" with it.
constexpr int minuteMs = 2000;
constexpr double minuteSeconds = minuteMs / 1000.0;
constexpr int customers = 20;

struct Ended {
    int code = -1;
    QString output;
    friend std::ostream& operator<<(std::ostream& stream, const Ended& ended)
    {
        return stream << "exit " << ended.code << "\n" << ended.output.toStdString();
    }
};

// The program beside its ERP.INI, run unattended: a box would be logged as such, never wait.
class Office {
public:
    Office(ErpFixture& erp, const SmtpServer& smtp)
        : m_settings(erp, smtp)
    {
        m_copy.trustOnly(TestCertificates::shared().caFile());
        m_copy.environment().insert(QStringLiteral("REMETRON_TEST_MINUTE_MS"), QString::number(minuteMs));
        m_copy.setClock(m_day);
        m_settings.assunto = QStringLiteral("Revisão");
        m_settings.usuarioBanco = erp.user();
        m_settings.senhaBanco = erp.password();
        writeIni();
    }

    RunSettings& settings() { return m_settings; }
    void writeIni() const { m_copy.folder().writeIni(m_settings.iniBytes()); }
    ProgramCopy& copy() { return m_copy; }
    QString log() const { return QString::fromUtf8(fileContents(m_copy.runLogPath())); }
    // The program's clock from its next start: the next weekday at the same time.
    void nextDay()
    {
        do
            m_day = m_day.addDays(1);
        while (m_day.date().dayOfWeek() == Qt::Sunday);
        m_copy.setClock(m_day);
    }
    // Another computer's run a minute after this one's.
    void aMinuteAfter(const Office& other)
    {
        m_day = other.m_day.addSecs(60);
        m_copy.setClock(m_day);
    }
    void mailServer(const SmtpServer& smtp)
    {
        m_settings.portaEmail = QString::number(smtp.port());
        writeIni();
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments = {QStringLiteral("--unattended")}) const
    {
        return m_copy.start(arguments);
    }
    static Ended wait(QProcess& process, int limit = 120000)
    {
        if (!process.waitForFinished(limit)) {
            process.kill();
            process.waitForFinished(5000);
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
    }
    Ended run(const QStringList& arguments = {QStringLiteral("--unattended")}) const
    {
        return wait(*start(arguments));
    }

private:
    RunSettings m_settings;
    ProgramCopy m_copy;
    QDateTime m_day = ProgramCopy::aWeekdayFromNow();
};

void seed(ErpFixture& erp, int count)
{
    erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("CENTRAL"));
    for (int codigo = 1; codigo <= count; ++codigo)
        erp.addCustomerWithOrder(codigo, QStringLiteral("CLIENTE %1").arg(codigo, 2, 10, QLatin1Char('0')),
            QStringLiteral("c%1@cliente.test").arg(codigo), 1, QStringLiteral("BOMBA"), 400);
}

// Letters received per customer address, over every server the office used.
QMap<QString, int> lettersPerCustomer(std::initializer_list<const SmtpServer*> servers)
{
    QMap<QString, int> count;
    for (const SmtpServer* smtp : servers) {
        for (const SmtpServer::Message& message : smtp->messages())
            ++count[message.rcptTos.first()];
    }
    return count;
}

// Once the backlog is through: one letter and one agenda row per customer, the orders marked.
void expectEachCustomerOnce(
    ErpFixture& erp, std::initializer_list<const SmtpServer*> servers, int seeded = customers)
{
    const QMap<QString, int> letters = lettersPerCustomer(servers);
    EXPECT_EQ(letters.size(), seeded);
    for (auto it = letters.cbegin(); it != letters.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    for (int codigo = 1; codigo <= seeded; ++codigo)
        EXPECT_EQ(erp.count(QStringLiteral("agenda"), QStringLiteral("cliente = %1").arg(codigo)), 1)
            << codigo;
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'N'")), 0);
}

// What the pace, the day's share and the run's waits do is decided above the wire: the leg without
// PIPELINING skips those tests and keeps those whose refusals land on the wire.
bool onTheLegWithoutPipelining()
{
    return !pipeliningOffered();
}

void expectNoBox(const Office& office)
{
    EXPECT_FALSE(office.log().contains(QStringLiteral("(no box, unattended)"))) << office.log().toStdString();
    EXPECT_FALSE(office.log().contains(QStringLiteral(") failed: "))) << office.log().toStdString();
}

// ---- No limit set: the server's refusals for the rate are waited out, at whatever step they come

struct ThrottleRow {
    const char* name;
    const char* step;
    const char* reply;
    // Enough to meet the server's limit of six once; the office's backlog of twenty in one row.
    int letters;
    friend void PrintTo(const ThrottleRow& row, std::ostream* out) { printRowName(row, out); }
};

class ThrottledServer : public testing::TestWithParam<ThrottleRow> { };

TEST_P(ThrottledServer, EveryLetterGoesOnceWithinTheRunAndNoneFails)
{
    const ThrottleRow& row = GetParam();
    ErpFixture erp;
    SmtpServer::Options options;
    options.minuteLimit = 6;
    options.minuteSeconds = minuteSeconds;
    options.throttleAt = QString::fromUtf8(row.step);
    options.throttleReply = QString::fromUtf8(row.reply);
    const SmtpServer smtp(options);
    seed(erp, row.letters);
    const Office office(erp, smtp);

    const Ended ended = office.run();
    EXPECT_EQ(ended.code, 0) << ended;
    EXPECT_GT(smtp.sessions().refusals, 0) << "the server's limit was never met";
    EXPECT_TRUE(office.log().contains(
        QStringLiteral("refuses letters for now, for the rate: %1").arg(QString::fromUtf8(row.reply))))
        << office.log().toStdString();
    EXPECT_TRUE(office.log().contains(
        QStringLiteral("Run summary: %1 delivered, %1 recorded, 0 failed").arg(row.letters)))
        << office.log().toStdString();
    expectNoBox(office);
    expectEachCustomerOnce(erp, {&smtp}, row.letters);
}

INSTANTIATE_TEST_SUITE_P(Steps, ThrottledServer,
    testing::Values(ThrottleRow {"Greeting", "connect", "421 4.7.0 Try again later, closing connection.", 8},
        ThrottleRow {"Auth", "auth", "454 4.7.0 Too many login attempts, please try again later.", 8},
        ThrottleRow {"MailFromThenClosed", "mail",
            "421 4.4.2 Message submission rate for this client has exceeded the configured limit", customers},
        ThrottleRow {"RcptTo", "rcpt", "452 4.4.2 Submission rate exceeded", 8},
        ThrottleRow {"Data", "data", "432 4.3.2 STOREDRV.ClientSubmit; sender thread limit exceeded", 8},
        ThrottleRow {"TheFinalDot", "dot", "451 4.4.2 Submission rate exceeded, try again later", 8}),
    RowName());

// A server that keeps refusing: fifteen minutes of waits in all, then the letters left wait for the next
// run, none failed.
TEST(ThrottledServerThatNeverRelents, LeavesTheRestOnceTheRunsWaitsAreUsedUp)
{
    if (onTheLegWithoutPipelining())
        GTEST_SKIP();
    ErpFixture erp;
    SmtpServer::Options options;
    options.minuteLimit = 1;
    options.minuteSeconds = 600;
    const SmtpServer smtp(options);
    seed(erp, customers);
    Office office(erp, smtp);
    // A minute of a fifth of a second: the fifteen minutes take three.
    office.copy().environment().insert(QStringLiteral("REMETRON_TEST_MINUTE_MS"), QStringLiteral("200"));

    const Ended ended = office.run();
    EXPECT_EQ(ended.code, 0) << ended;
    EXPECT_EQ(smtp.messages().size(), 1);
    // The first refusal and one after each wait: 0.2, 0.4, 0.8 and 1.6 s.
    EXPECT_EQ(smtp.sessions().refusals, 5);
    EXPECT_TRUE(
        office.log().contains(QStringLiteral("still refuses letters for the rate after 3 s of waiting")))
        << office.log().toStdString();
    EXPECT_TRUE(office.log().contains(QStringLiteral("19 letters left for the next run")))
        << office.log().toStdString();
    expectNoBox(office);

    // The next run, once the server takes letters again, sends the rest once.
    const SmtpServer relented;
    office.mailServer(relented);
    const Ended next = office.run();
    EXPECT_EQ(next.code, 0) << next;
    EXPECT_EQ(relented.messages().size(), customers - 1);
    expectEachCustomerOnce(erp, {&smtp, &relented});
}

// Attended, the run waits out the server by itself: no box, and the window closes at the end.
TEST(ThrottledServerAttended, ShowsNoBoxAndEndsByItself)
{
    if (onTheLegWithoutPipelining())
        GTEST_SKIP();
    constexpr int letters = 8;
    ErpFixture erp;
    SmtpServer::Options options;
    options.minuteLimit = 6;
    options.minuteSeconds = minuteSeconds;
    const SmtpServer smtp(options);
    seed(erp, letters);
    Office office(erp, smtp);
    office.copy().environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const Ended ended = office.run({});
    EXPECT_EQ(ended.code, 0) << ended;
    EXPECT_GT(smtp.sessions().refusals, 0);
    EXPECT_FALSE(office.log().contains(QStringLiteral("Message box:"))) << office.log().toStdString();
    expectEachCustomerOnce(erp, {&smtp}, letters);
}

// ---- LIMITEMINUTO below the server's limit: never a refusal, and sessions keep to the pace too

TEST(PacedRun, NeverMeetsARefusal)
{
    if (onTheLegWithoutPipelining())
        GTEST_SKIP();
    // Twice the server's limit a minute: without the pace the server would refuse.
    constexpr int letters = 12;
    ErpFixture erp;
    SmtpServer::Options options;
    options.minuteLimit = 6;
    options.minuteSeconds = minuteSeconds;
    const SmtpServer smtp(options);
    seed(erp, letters);
    Office office(erp, smtp);
    office.settings().limiteMinuto = QStringLiteral("5");
    office.writeIni();

    const Ended ended = office.run();
    EXPECT_EQ(ended.code, 0) << ended;
    EXPECT_EQ(smtp.sessions().refusals, 0) << office.log().toStdString();
    EXPECT_TRUE(office.log().contains(QStringLiteral("Sending limits: 5 letters a minute, no limit a day")))
        << office.log().toStdString();
    // A session for each letter and no other: none was made ahead only to go stale.
    EXPECT_EQ(smtp.sessions().sessions, letters);
    EXPECT_LE(smtp.sessions().mostAtOnce, 2);
    expectNoBox(office);
    expectEachCustomerOnce(erp, {&smtp}, letters);
}

// ---- LIMITEDIA: a day's share a day, counted over the runs of each day

TEST(DailyShare, FourADayTheRestLeftWithoutABoxUntilTheBacklogIsThrough)
{
    if (onTheLegWithoutPipelining())
        GTEST_SKIP();
    ErpFixture erp;
    const SmtpServer smtp;
    seed(erp, customers);
    Office office(erp, smtp);
    office.settings().limiteDia = QStringLiteral("4");
    office.writeIni();

    const Ended first = office.run();
    EXPECT_EQ(first.code, 0) << first;
    EXPECT_EQ(smtp.messages().size(), 4);
    EXPECT_TRUE(
        office.log().contains(QStringLiteral("16 letters left for the next run, which can send them from ")))
        << office.log().toStdString();
    expectNoBox(office);

    // The same day: the share is spent already.
    const Ended again = office.run();
    EXPECT_EQ(again.code, 0) << again;
    EXPECT_EQ(smtp.messages().size(), 4);
    EXPECT_TRUE(
        office.log().contains(QStringLiteral("4 letters delivered in the last 24 hours, 0 of them by other")))
        << office.log().toStdString();
    // --check says as much, and how many days the rest take.
    const Ended check = office.run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 0) << check;
    EXPECT_TRUE(
        check.output.contains(QStringLiteral("ok        sending limits: no limit a minute, 4 letters in any "
                                             "24 hours (LIMITEMINUTO, LIMITEDIA; this server's own")))
        << check;
    EXPECT_TRUE(check.output.contains(QStringLiteral("16 letter(s) due"))) << check;
    // This computer's four, read from the journal the run keeps under the ERP's identity.
    EXPECT_TRUE(check.output.contains(QStringLiteral(
        "4 letter(s) delivered in the last 24 hours, 0 of them by other computers or accounts")))
        << check;
    EXPECT_TRUE(check.output.contains(QStringLiteral("0 more can go now"))) << check;
    EXPECT_TRUE(check.output.contains(QStringLiteral("the backlog is through in 4 daily runs"))) << check;
    EXPECT_TRUE(check.output.contains(
        QStringLiteral("All is well: a run now would send 0 letter(s); the other 16 wait for the next days")))
        << check;

    // Each next day, four more.
    for (int day = 1; day <= 4; ++day) {
        office.nextDay();
        const Ended next = office.run();
        EXPECT_EQ(next.code, 0) << next;
        EXPECT_EQ(smtp.messages().size(), 4 * (day + 1)) << "day " << day;
    }
    expectNoBox(office);
    expectEachCustomerOnce(erp, {&smtp});
}

// Another computer that sends this ERP's reminders through the same mailbox counts against the same
// day: its recorded letters through the agenda, one it could not record through the table of
// delivered letters.
struct OtherComputerRow {
    const char* name;
    bool oneNotRecorded;
    friend void PrintTo(const OtherComputerRow& row, std::ostream* out) { printRowName(row, out); }
};

class OtherComputer : public testing::TestWithParam<OtherComputerRow> { };

TEST_P(OtherComputer, LettersItDeliveredTodayCountAgainstTheShare)
{
    if (onTheLegWithoutPipelining())
        GTEST_SKIP();
    ErpFixture erp;
    const SmtpServer smtp;
    seed(erp, customers);
    if (GetParam().oneNotRecorded)
        erp.sql().execute(QStringLiteral(
            "CREATE TRIGGER recusa_3 BEFORE INSERT ON agenda FOR EACH ROW BEGIN IF NEW.cliente = 3 THEN "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'agenda bloqueada'; END IF; END"));
    Office front(erp, smtp);
    front.settings().limiteDia = QStringLiteral("4");
    front.writeIni();
    front.run();
    ASSERT_EQ(smtp.messages().size(), 4);

    Office back(erp, smtp);
    back.settings().limiteDia = QStringLiteral("4");
    back.writeIni();
    back.aMinuteAfter(front);
    const Ended ended = back.run();
    EXPECT_EQ(smtp.messages().size(), 4) << back.log().toStdString();
    EXPECT_TRUE(back.log().contains(
        QStringLiteral("4 letters delivered in the last 24 hours, 4 of them by other computers or accounts")))
        << back.log().toStdString();
    EXPECT_TRUE(back.log().contains(QStringLiteral("16 letters left for the next run"))) << ended;
}

INSTANTIATE_TEST_SUITE_P(Records, OtherComputer,
    testing::Values(OtherComputerRow {"AllRecorded", false}, OtherComputerRow {"OneNotRecorded", true}),
    RowName());

// ---- The provider's quota reply: stop for the day, the rest left

struct QuotaRow {
    const char* name;
    const char* step;
    const char* reply;
    friend void PrintTo(const QuotaRow& row, std::ostream* out) { printRowName(row, out); }
};

class SpentQuota : public testing::TestWithParam<QuotaRow> { };

TEST_P(SpentQuota, StopsSendingAndLeavesTheRestForTheNextRun)
{
    const QuotaRow& row = GetParam();
    ErpFixture erp;
    SmtpServer::Options options;
    options.dayLimit = 7;
    options.quotaAt = QString::fromUtf8(row.step);
    options.quotaReply = QString::fromUtf8(row.reply);
    const SmtpServer smtp(options);
    seed(erp, customers);
    Office office(erp, smtp);

    const Ended ended = office.run();
    EXPECT_EQ(ended.code, 0) << ended;
    EXPECT_EQ(smtp.messages().size(), 7);
    // One refusal: nothing more was tried after it.
    EXPECT_EQ(smtp.sessions().refusals, 1);
    EXPECT_TRUE(office.log().contains(
        QStringLiteral("the mailbox's sending quota is spent: %1").arg(QString::fromUtf8(row.reply))))
        << office.log().toStdString();
    EXPECT_TRUE(office.log().contains(QStringLiteral("13 letters left for the next run")))
        << office.log().toStdString();
    expectNoBox(office);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 7);

    // The next day the provider takes letters again.
    const SmtpServer nextDay;
    office.mailServer(nextDay);
    office.nextDay();
    const Ended next = office.run();
    EXPECT_EQ(next.code, 0) << next;
    EXPECT_EQ(nextDay.messages().size(), 13);
    expectEachCustomerOnce(erp, {&smtp, &nextDay});
}

INSTANTIATE_TEST_SUITE_P(Providers, SpentQuota,
    testing::Values(QuotaRow {"GoogleAtMailFrom", "mail", "550 5.4.5 Daily user sending quota exceeded."},
        QuotaRow {"MicrosoftAfterTheDot", "dot",
            "554 5.2.0 STOREDRV.Submission.Exception:SubmissionQuotaExceededException; Failed to process "
            "message due to a permanent exception"}),
    RowName());

// ---- A stop while the run waits ends it at once; the next run sends each letter left once

enum class Waiting { ForThePace, ForAThrottledServer };

struct StopRow {
    const char* name;
    Waiting waiting;
    friend void PrintTo(const StopRow& row, std::ostream* out) { printRowName(row, out); }
};

class StopWhileWaiting : public testing::TestWithParam<StopRow> { };

TEST_P(StopWhileWaiting, EndsWithinSecondsAndNothingIsLostOrSentTwice)
{
    const Waiting waiting = GetParam().waiting;
    ErpFixture erp;
    SmtpServer::Options options;
    if (waiting == Waiting::ForAThrottledServer) {
        options.minuteLimit = 1;
        options.minuteSeconds = 600;
    }
    const SmtpServer smtp(options);
    seed(erp, customers);
    Office office(erp, smtp);
    // Real minutes: the wait is a minute or more.
    office.copy().environment().remove(QStringLiteral("REMETRON_TEST_MINUTE_MS"));
    if (waiting == Waiting::ForThePace)
        office.settings().limiteMinuto = QStringLiteral("1");
    office.writeIni();

    const std::unique_ptr<QProcess> process = office.start();
    const QString waitLine = waiting == Waiting::ForThePace
        ? QStringLiteral("Letter to customer 1 (CLIENTE 01) recorded")
        : QStringLiteral("the letter to customer 2 (CLIENTE 02) goes again in 60.0 s");
    ASSERT_TRUE(eventually([&] { return office.log().contains(waitLine); })) << office.log().toStdString();
    QThread::msleep(500);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), SIGTERM), 0);
    const Ended ended = Office::wait(*process, 30000);
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_EQ(ended.code, 128 + SIGTERM) << ended;
    EXPECT_TRUE(office.log().contains(QStringLiteral("Run stopped by signal %1").arg(SIGTERM)))
        << office.log().toStdString();
    EXPECT_EQ(smtp.messages().size(), 1);
    expectNoBox(office);

    // The next run, without limits, on a server that takes everything.
    const SmtpServer after;
    office.mailServer(after);
    office.settings().limiteMinuto.clear();
    office.writeIni();
    const Ended next = office.run();
    EXPECT_EQ(next.code, 0) << next;
    expectEachCustomerOnce(erp, {&smtp, &after});
}

INSTANTIATE_TEST_SUITE_P(Waits, StopWhileWaiting,
    testing::Values(StopRow {"ForThePace", Waiting::ForThePace},
        StopRow {"ForAThrottledServer", Waiting::ForAThrottledServer}),
    RowName());

// ---- A limit that is no number: the run does not start, and --check says why

TEST(BadLimit, StartsNoRunAndFailsTheCheck)
{
    if (onTheLegWithoutPipelining())
        GTEST_SKIP();
    ErpFixture erp;
    const SmtpServer smtp;
    seed(erp, 2);
    Office office(erp, smtp);
    office.settings().limiteDia = QStringLiteral("dois mil");
    office.writeIni();

    const Ended ended = office.run();
    EXPECT_EQ(ended.code, 5) << ended;
    EXPECT_TRUE(office.log().contains(
        QStringLiteral("Run not started: LIMITEDIA must be a whole number of 0 or more, not \"dois mil\"")))
        << office.log().toStdString();
    EXPECT_TRUE(smtp.messages().isEmpty());
    const Ended check = office.run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 1) << check;
    EXPECT_TRUE(check.output.contains(QStringLiteral(
        "FAILED    LIMITEDIA must be a whole number of 0 or more, not \"dois mil\": a run does not start")))
        << check;
}

} // namespace
