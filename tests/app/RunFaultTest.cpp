// The real executable on its bad days: each fault injected in a run, then a clean run as the next
// day's start would be, with and without PIPELINING offered (this binary runs both ways). Over both
// runs no customer gets a second letter within a run, nor ever a second agenda row; a letter goes again
// in the clean run only where the server may hold it already, and then with the same Message-ID; the
// mail server sees one session and one AUTH for each letter sent.
#include "ErpFixture.h"
#include "Eventually.h"
#include "FileContents.h"
#include "MariaDbServer.h"
#include "PipeliningOffered.h"
#include "ProgramCopy.h"
#include "RowName.h"
#include "RunSettings.h"
#include "ScriptedSmtpServer.h"
#include "SmtpServer.h"
#include "TcpProxy.h"
#include "TestCertificates.h"
#include "mail/SmtpClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>

namespace {

// The desks' own database login, and the mailbox's.
const QString loginUser = QStringLiteral("balcao");
const QString loginPassword = QStringLiteral("Db-Pw-balcao!7");
const QString mailUser = QStringLiteral("remetente@oficina.test");
const QString mailPassword = QStringLiteral("s3nh@ secreta");
constexpr int customers = 4;

struct Ended {
    bool ended = false;
    int code = -1;
    QString output;
    friend std::ostream& operator<<(std::ostream& stream, const Ended& ended)
    {
        return stream << "exit " << ended.code << "\n" << ended.output.toStdString();
    }
};

QString address(int codigo)
{
    return QStringLiteral("c%1@cliente.test").arg(codigo);
}

// What the mail server saw: the Message-IDs of each customer's letters, in order, and its sessions
// and AUTHs.
struct Mail {
    QMap<QString, QStringList> ids;
    int sessions = 0;
    int auths = 0;

    int letters() const
    {
        int count = 0;
        for (const QStringList& each : ids)
            count += static_cast<int>(each.size());
        return count;
    }
    // What came after `before`.
    Mail since(const Mail& before) const
    {
        Mail later {ids, sessions - before.sessions, auths - before.auths};
        for (auto it = before.ids.cbegin(); it != before.ids.cend(); ++it)
            later.ids[it.key()].remove(0, it.value().size());
        return later;
    }
};

QString messageIdOf(const QByteArray& content)
{
    static const QRegularExpression header(
        QStringLiteral("^Message-ID:\\s*(<[^>\\r\\n]+>)"), QRegularExpression::MultilineOption);
    return header.match(QString::fromLatin1(content)).captured(1);
}

Mail seenBy(const SmtpServer& smtp)
{
    Mail mail;
    for (const SmtpServer::Message& message : smtp.messages())
        mail.ids[message.rcptTos.first()] << messageIdOf(message.content);
    mail.sessions = smtp.sessions().sessions;
    mail.auths = smtp.sessions().auths;
    return mail;
}

Mail seenBy(const ScriptedSmtpServer& smtp)
{
    static const QRegularExpression customer(QStringLiteral("\\bc\\d+@cliente\\.test\\b"));
    Mail mail;
    for (const QByteArray& message : smtp.messages())
        mail.ids[customer.match(QString::fromLatin1(message)).captured()] << messageIdOf(message);
    mail.sessions = smtp.connections();
    mail.auths = static_cast<int>(smtp.commands().count(QStringLiteral("AUTH")));
    return mail;
}

// A front desk: the program in a folder of its own beside its ERP.INI, with a state folder of its own
// (its delivery journals, its run log) and its computer's regional settings; unattended, on a weekday.
class Desk {
public:
    explicit Desk(const QString& locale = QStringLiteral("pt_BR.UTF-8"))
    {
        for (const char* name :
            {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
            m_copy.environment().remove(QString::fromLatin1(name));
        // The desk's regional settings from its locale; the log, which these tests read, in English.
        m_copy.environment().insert(QStringLiteral("LANG"), locale);
        m_copy.environment().insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C.UTF-8"));
        m_copy.trustOnly(TestCertificates::shared().caFile());
        m_copy.setClock(ProgramCopy::aWeekdayFromNow());
    }

    // ERP.INI for these settings, with the desks' own login.
    void use(RunSettings settings) const
    {
        settings.usuarioBanco = loginUser;
        settings.senhaBanco = loginPassword;
        settings.assunto = QStringLiteral("Revisão");
        m_copy.folder().writeIni(settings.iniBytes());
    }

    std::unique_ptr<QProcess> start() const { return m_copy.start({QStringLiteral("--unattended")}); }
    Ended wait(QProcess& process, int limit = 240000) const
    {
        Ended ended;
        ended.ended = process.waitForFinished(limit);
        if (!ended.ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        ended.output = QString::fromUtf8(process.readAll());
        ended.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return ended;
    }
    Ended run() const
    {
        const std::unique_ptr<QProcess> process = start();
        return wait(*process);
    }

    QString log() const { return QString::fromUtf8(fileContents(m_copy.runLogPath())); }
    // The delivery journals it keeps, by file name.
    QStringList journals() const
    {
        return QDir(m_copy.stateHome() + QStringLiteral("/remetron"))
            .entryList({QStringLiteral("journal-*.jsonl")}, QDir::Files, QDir::Name);
    }

private:
    ProgramCopy m_copy;
};

// The ERP of a test: its desks' login, its company and `count` due customers, each with one order of a
// product of its own closed 400 days ago.
void seed(ErpFixture& erp, int count = customers, const QString& domain = QStringLiteral("cliente.test"))
{
    erp.sql().execute(QStringLiteral("CREATE USER IF NOT EXISTS %1@'127.0.0.1' IDENTIFIED BY %2; "
                                     "GRANT ALL PRIVILEGES ON `%3`.* TO %1@'127.0.0.1'")
            .arg(erp.sql().quote(loginUser), erp.sql().quote(loginPassword), erp.database()));
    erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("CENTRAL"));
    for (int codigo = 1; codigo <= count; ++codigo)
        erp.addCustomerWithOrder(codigo, QStringLiteral("CLIENTE %1").arg(codigo),
            QStringLiteral("c%1@%2").arg(codigo).arg(domain), codigo, QStringLiteral("BOMBA %1").arg(codigo),
            400);
}

// Over a fault run and its clean run: one agenda row per customer and its orders marked, and one
// letter each, or two with one Message-ID for the customers in `repeated`.
void expectEachOnce(ErpFixture& erp, const Mail& mail, const QStringList& repeated = {},
    const QString& domain = QStringLiteral("cliente.test"))
{
    for (int codigo = 1; codigo <= customers; ++codigo) {
        const QString to = QStringLiteral("c%1@%2").arg(codigo).arg(domain);
        const QStringList ids = mail.ids.value(to);
        if (repeated.contains(to)) {
            ASSERT_EQ(ids.size(), 2) << to.toStdString();
            EXPECT_EQ(ids.first(), ids.last()) << "a repeat carries the first attempt's Message-ID";
        } else {
            EXPECT_EQ(ids.size(), 1) << to.toStdString();
        }
        EXPECT_EQ(erp.count(QStringLiteral("agenda"), QStringLiteral("cliente = %1").arg(codigo)), 1)
            << "customer " << codigo;
    }
    EXPECT_EQ(
        erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), customers);
}

// Within one run no customer gets a second letter, and every letter had a session and an AUTH of its own
// (`extraSessions` more sessions where the case allows them). A run held up past the time a session
// logged in ahead may wait (a reply or a statement slower than that) gives those sessions up, unused and
// never logged in, as a server closing them would: at most `givenUp` more sessions, no more AUTHs.
void expectOneSessionPerLetter(const Mail& run, int extraSessions = 0, int extraAuths = 0, int givenUp = 0)
{
    for (auto it = run.ids.cbegin(); it != run.ids.cend(); ++it)
        EXPECT_LE(it.value().size(), 1) << it.key().toStdString() << " got a second letter in one run";
    EXPECT_GE(run.sessions, run.letters() + extraSessions);
    EXPECT_LE(run.sessions, run.letters() + extraSessions + givenUp);
    EXPECT_EQ(run.auths, run.letters() + extraAuths);
}

// A scripted mail server with STARTTLS and AUTH, PIPELINING as this binary offers it, and `extra`.
QJsonObject mailScript(const QJsonObject& extra = {})
{
    QJsonObject script {{QStringLiteral("cert"), TestCertificates::shared().server().certificate},
        {QStringLiteral("key"), TestCertificates::shared().server().key},
        {QStringLiteral("ehlo"), QJsonArray {QStringLiteral("STARTTLS")}},
        {QStringLiteral("ehlo_tls"), QJsonArray {QStringLiteral("AUTH PLAIN LOGIN")}},
        {QStringLiteral("user"), mailUser}, {QStringLiteral("password"), mailPassword},
        {QStringLiteral("auth_required"), true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        script.insert(it.key(), it.value());
    return script;
}

RunSettings settingsFor(const ErpFixture& erp, const ScriptedSmtpServer& smtp)
{
    return RunSettings(erp, smtp.host(), smtp.port(), mailUser, mailPassword);
}

// ---- The mail server's faults around the letter's message

struct SmtpFaultRow {
    const char* name;
    QJsonObject script; // the scripted server's keys for the case
    int faultStatus; // the faulty run's exit status
    QStringList repeated {}; // the customers whose letter may be at the server after the faulty run
    QStringList faultLog {};
    QStringList cleanLog {};
    // The one session and AUTH more a server that lists PIPELINING and does not take AUTH PLAIN's
    // initial response costs, once per run.
    bool authChallenge = false;
    // The faulty run is held up past the time a prepared session may wait.
    bool heldUp = false;
    friend void PrintTo(const SmtpFaultRow& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpFault : public testing::TestWithParam<SmtpFaultRow> { };

TEST_P(SmtpFault, NoLetterGoesTwiceInARunAndARepeatKeepsItsMessageId)
{
    const SmtpFaultRow& row = GetParam();
    ErpFixture erp;
    seed(erp);
    const ScriptedSmtpServer smtp(mailScript(row.script));
    Desk desk;
    desk.use(settingsFor(erp, smtp));

    const Ended fault = desk.run();
    ASSERT_TRUE(fault.ended) << fault;
    EXPECT_EQ(fault.code, row.faultStatus) << fault;
    ASSERT_TRUE(smtp.waitUntilIdle());
    const Mail afterFault = seenBy(smtp);
    const int challenged = row.authChallenge && pipeliningOffered() ? 1 : 0;
    expectOneSessionPerLetter(
        afterFault, challenged, challenged, row.heldUp ? platform::SmtpClient::maxConnections : 0);
    for (const QString& part : row.faultLog)
        EXPECT_TRUE(desk.log().contains(part)) << part.toStdString() << "\n" << desk.log().toStdString();

    const Ended clean = desk.run();
    EXPECT_EQ(clean.code, 0) << clean;
    ASSERT_TRUE(smtp.waitUntilIdle());
    const Mail all = seenBy(smtp);
    const Mail cleanRun = all.since(afterFault);
    const int challengedAgain = cleanRun.letters() > 0 ? challenged : 0;
    expectOneSessionPerLetter(cleanRun, challengedAgain, challengedAgain);
    for (const QString& part : row.cleanLog)
        EXPECT_TRUE(desk.log().contains(part)) << part.toStdString() << "\n" << desk.log().toStdString();
    expectEachOnce(erp, all, row.repeated);
}

INSTANTIATE_TEST_SUITE_P(Faults, SmtpFault,
    testing::Values(
        // The connection is reset once the server has stored letter 2, before its answer.
        SmtpFaultRow {"reset_after_the_dot_with_the_message_stored",
            {{QStringLiteral("replies"),
                QJsonObject {{QStringLiteral("MESSAGE"),
                    QJsonArray {QStringLiteral("250 2.0.0 Ok: queued"), QStringLiteral("<reset>"),
                        QStringLiteral("250 2.0.0 Ok: queued")}}}}},
            3, {address(2)},
            {QStringLiteral("Letter to customer 2 (CLIENTE 2) failed: SMTP Error: Unable to send Mail data."),
                QStringLiteral("Letter to customer 2 (CLIENTE 2) may have reached the mail server"),
                QStringLiteral("Run summary: 3 delivered, 3 recorded, 1 failed")},
            {QStringLiteral("(again: an earlier attempt may have reached the server)")}},
        // Letter 2's answer comes after the program's 60 s limit.
        SmtpFaultRow {"answer_slower_than_the_time_out",
            {{QStringLiteral("replies"),
                QJsonObject {{QStringLiteral("MESSAGE"),
                    QJsonArray {QStringLiteral("250 2.0.0 Ok: queued"),
                        QStringLiteral("<after 64>250 2.0.0 Ok: queued"),
                        QStringLiteral("250 2.0.0 Ok: queued")}}}}},
            3, {address(2)},
            {QStringLiteral("Letter to customer 2 (CLIENTE 2) may have reached the mail server"),
                QStringLiteral("Run summary: 3 delivered, 3 recorded, 1 failed")},
            {QStringLiteral("(again: an earlier attempt may have reached the server)")}, false, true},
        // A server that does not take AUTH PLAIN's initial response, and asks for it with a challenge.
        SmtpFaultRow {"challenge_to_a_pipelined_auth_plain",
            {{QStringLiteral("plain_initial_response"), false}}, 0, {},
            {QStringLiteral("Run summary: 4 delivered, 4 recorded, 0 failed")}, {}, true}),
    RowName());

// ---- The database connection dropped unseen while the run is between letters

// A NAT or a firewall stops forwarding the program's connection, without a close: the server keeps it,
// and the run's lock with it. The run finds the connection dead, connects again, finds its own lost
// connection holding the lock, ends it, takes the lock and goes on with the letters left.
TEST(DatabaseFault, AConnectionBlackHoledBetweenLettersIsEndedAndTheRunGoesOn)
{
    ErpFixture erp;
    seed(erp);
    SmtpServer::Options options;
    // Letter 2's QUIT is held up: the run is between the letter's delivery and its recording.
    options.stallQuitOf = 2;
    options.stallSeconds = 3;
    const SmtpServer smtp(options);
    TcpProxy proxy(erp.host(), erp.server().port());
    Desk desk;
    RunSettings settings(erp, smtp);
    settings.host = proxy.host();
    settings.porta = QString::number(proxy.port());
    desk.use(settings);

    const std::unique_ptr<QProcess> process = desk.start();
    ASSERT_TRUE(eventually([&] { return smtp.messages().size() == 2; })) << desk.log().toStdString();
    // Its delivery noted in the ERP's table, the run waits for the QUIT.
    ASSERT_TRUE(eventually([&] { return erp.count(QStringLiteral("remetron_delivered_letters")) >= 1; }));
    QThread::msleep(300);
    ASSERT_EQ(proxy.blackHole(), 1);
    const Ended fault = desk.wait(*process);
    ASSERT_TRUE(fault.ended) << fault;
    EXPECT_EQ(fault.code, 0) << fault;
    const QString log = desk.log();
    for (const QString& part : {QStringLiteral("The connection to the database was lost; connecting again"),
             QStringLiteral("still held the run's lock on the database server; it was ended"),
             QStringLiteral("Connected again; the run's lock is held again"),
             QStringLiteral("Run summary: 4 delivered, 4 recorded, 0 failed, 0 not recorded")})
        EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("another copy"))) << log.toStdString();
    // The minute the run waited for the dead connection outlasted the sessions logged in ahead.
    expectOneSessionPerLetter(seenBy(smtp), 0, 0, platform::SmtpClient::maxConnections);

    const Mail afterFault = seenBy(smtp);
    const Ended clean = desk.run();
    EXPECT_EQ(clean.code, 0) << clean;
    EXPECT_EQ(seenBy(smtp).since(afterFault).sessions, 0);
    expectEachOnce(erp, seenBy(smtp));
}

// ---- A stop that a service manager waits for

// SIGTERM while the sessions logged in ahead wait for a server that says nothing: the run ends within
// 30 s, having sent nothing, with its summary and exit status 143; the next run sends every letter.
TEST(StopFault, SigtermWhileTwoPreparedLogInsWaitOnASilentServerEndsTheRunAtOnce)
{
    ErpFixture erp;
    seed(erp);
    const ScriptedSmtpServer smtp(mailScript({{QStringLiteral("replies"),
        QJsonObject {{QStringLiteral("GREETING"),
            QJsonArray {QStringLiteral("<stall>"), QStringLiteral("<stall>"),
                QStringLiteral("220 scripted.test ESMTP")}}}}}));
    Desk desk;
    desk.use(settingsFor(erp, smtp));

    const std::unique_ptr<QProcess> process = desk.start();
    ASSERT_TRUE(eventually([&] { return smtp.connections() == 2; })) << desk.log().toStdString();
    QThread::msleep(300);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), SIGTERM), 0);
    const Ended stopped = desk.wait(*process, 60000);
    ASSERT_TRUE(stopped.ended) << stopped;
    EXPECT_LT(stopping.elapsed(), 30000);
    EXPECT_EQ(stopped.code, 128 + SIGTERM) << stopped;
    const QString log = desk.log();
    for (const QString& part :
        {QStringLiteral("Letter to customer 1 (CLIENTE 1) not sent: the run was stopped"),
            QStringLiteral("Run stopped by signal %1").arg(SIGTERM),
            QStringLiteral("Run summary: 0 delivered, 0 recorded, 0 failed")})
        EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Message (no box"))) << log.toStdString();
    ASSERT_TRUE(smtp.waitUntilIdle());
    const Mail afterFault = seenBy(smtp);
    EXPECT_EQ(afterFault.letters(), 0);
    EXPECT_EQ(afterFault.auths, 0) << "a session cut short never logged in";

    const Ended clean = desk.run();
    EXPECT_EQ(clean.code, 0) << clean;
    ASSERT_TRUE(smtp.waitUntilIdle());
    expectOneSessionPerLetter(seenBy(smtp).since(afterFault));
    expectEachOnce(erp, seenBy(smtp));
}

// ---- Two front desks with other regional settings

// Desk A ("05/03/2024") is stopped dead after recording letter 1 and with letter 2 delivered, both
// still noted in the ERP's table of delivered letters. Desk B ("05.03.2024") records what that table
// holds, finding letter 1's row although its date reads otherwise, and sends the rest; desk A's next
// run records letter 2 from its journal, finding B's row. Each note stays as its desk wrote it.
TEST(DeskFault, TwoFrontDesksWithOtherDateFormatsRecogniseEachOthersRows)
{
    ErpFixture erp;
    seed(erp);
    SmtpServer::Options options;
    options.stallQuitOf = 2;
    const SmtpServer smtp(options);
    Desk brazil(QStringLiteral("pt_BR.UTF-8"));
    Desk germany(QStringLiteral("de_DE.UTF-8"));
    brazil.use(RunSettings(erp, smtp));
    germany.use(RunSettings(erp, smtp));

    const std::unique_ptr<QProcess> first = brazil.start();
    ASSERT_TRUE(eventually([&] {
        return smtp.messages().size() == 2 && erp.count(QStringLiteral("agenda")) == 1
            && erp.count(QStringLiteral("remetron_delivered_letters")) == 2;
    })) << brazil.log().toStdString();
    first->kill();
    first->waitForFinished(5000);
    const QString lockName
        = QStringLiteral("LEFT(CONCAT('remetron.lembretes.', %1), 64)").arg(erp.sql().quote(erp.database()));
    ASSERT_TRUE(eventually([&] {
        return erp.sql().value(QStringLiteral("SELECT IS_FREE_LOCK(%1)").arg(lockName)) == QLatin1String("1");
    }));

    const Ended other = germany.run();
    EXPECT_EQ(other.code, 0) << other;
    const QString germanLog = germany.log();
    EXPECT_TRUE(germanLog.contains(QStringLiteral("Letter to customer 1 (product BOMBA 1, delivered ")))
        << germanLog.toStdString();
    EXPECT_TRUE(
        germanLog.contains(QStringLiteral("by another computer or account) recorded later: its agenda row "
                                          "was there already")))
        << germanLog.toStdString();

    const Ended clean = brazil.run();
    EXPECT_EQ(clean.code, 0) << clean;
    EXPECT_TRUE(
        brazil.log().contains(QStringLiteral("recorded later from the journal: its agenda row was there "
                                             "already")))
        << brazil.log().toStdString();
    const Mail mail = seenBy(smtp);
    expectEachOnce(erp, mail);
    // Desk A, stopped dead, may have left a session logged in ahead unused, never logged in.
    EXPECT_LE(mail.sessions, customers + 1);
    EXPECT_EQ(mail.auths, customers);
    // Each desk's own date separator, in the rows it wrote.
    const QString date = erp.daysAgo(400).toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_TRUE(erp.sql()
            .value(QStringLiteral("SELECT observacao FROM agenda WHERE cliente = 1"))
            .endsWith(date + QLatin1Char(' ')));
    EXPECT_TRUE(erp.sql()
            .value(QStringLiteral("SELECT observacao FROM agenda WHERE cliente = 2"))
            .endsWith(QString(date).replace(u'/', u'.') + QLatin1Char(' ')));
    EXPECT_EQ(erp.count(QStringLiteral("remetron_delivered_letters")), 0);
}

// ---- Two ERPs behind one server name and port

// Two database servers of one machine on the same port (as two containers called "db" would be), each
// with a database of the same name and the same customers. ERP A's letter 1 is delivered and its
// agenda row refused. The desk's next run, against ERP B, sends B's customers their own letters and
// records nothing of A's; A's clean run records its letter without sending it again.
TEST(ErpFault, TwoErpsBehindOneServerNameAndPortKeepJournalsOfTheirOwn)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    MariaDbServer serverA(QStringLiteral("127.0.0.1"), port);
    MariaDbServer serverB(QStringLiteral("127.0.0.2"), port);
    ErpFixture erpA(ErpFixture::Charset::Latin1, serverA);
    ErpFixture erpB(ErpFixture::Charset::Latin1, serverB);
    ASSERT_EQ(erpA.database(), erpB.database());
    ASSERT_EQ(erpA.sql().value(QStringLiteral("SELECT CONCAT(@@hostname, ':', @@port)")),
        erpB.sql().value(QStringLiteral("SELECT CONCAT(@@hostname, ':', @@port)")));
    seed(erpA, customers, QStringLiteral("erp-a.test"));
    seed(erpB, customers, QStringLiteral("erp-b.test"));
    erpA.sql().execute(QStringLiteral(
        "CREATE TRIGGER recusa_1 BEFORE INSERT ON agenda FOR EACH ROW BEGIN IF NEW.cliente = 1 THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'agenda bloqueada para o cliente 1'; END IF; END"));
    const SmtpServer smtp;
    Desk desk;

    desk.use(RunSettings(erpA, smtp));
    const Ended faultA = desk.run();
    EXPECT_EQ(faultA.code, 4) << faultA;
    desk.use(RunSettings(erpB, smtp));
    const Ended runB = desk.run();
    EXPECT_EQ(runB.code, 0) << runB;
    EXPECT_FALSE(desk.log().contains(QStringLiteral("delivered earlier and not recorded")))
        << desk.log().toStdString();
    erpA.sql().execute(QStringLiteral("DROP TRIGGER recusa_1"));
    desk.use(RunSettings(erpA, smtp));
    const Ended cleanA = desk.run();
    EXPECT_EQ(cleanA.code, 0) << cleanA;

    const Mail mail = seenBy(smtp);
    expectEachOnce(erpA, mail, {}, QStringLiteral("erp-a.test"));
    expectEachOnce(erpB, mail, {}, QStringLiteral("erp-b.test"));
    EXPECT_EQ(mail.sessions, 2 * customers);
    EXPECT_EQ(mail.auths, 2 * customers);
    QStringList journals {QStringLiteral("journal-erp-%1.jsonl").arg(erpA.erpIdentity()),
        QStringLiteral("journal-erp-%1.jsonl").arg(erpB.erpIdentity())};
    journals.sort();
    EXPECT_EQ(desk.journals(), journals);
}

// ---- A journal of the server's name, from before the ERP had an identity

// The first run after the upgrade (here: a run while the ERP's identity could not be had, which keeps
// the journal under the server's name as earlier versions did) left letter 2 delivered and not
// recorded, and letter 3 at "sending" after a reset. The next run, the identity there, moves that
// journal's letters into the ERP's own: letter 2 is recorded without going again, letter 3 goes again
// with its Message-ID, and the old file goes.
TEST(JournalFault, TheJournalOfTheServersNameIsTakenOverWithoutLosingOrRepeatingALetter)
{
    ErpFixture erp;
    seed(erp);
    erp.sql().execute(QStringLiteral("CREATE TABLE remetron_erp_identity (sem_identidade INT)"));
    erp.sql().execute(QStringLiteral(
        "CREATE TRIGGER recusa_2 BEFORE INSERT ON agenda FOR EACH ROW BEGIN IF NEW.cliente = 2 THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'agenda bloqueada para o cliente 2'; END IF; END"));
    const ScriptedSmtpServer smtp(mailScript({{QStringLiteral("replies"),
        QJsonObject {{QStringLiteral("MESSAGE"),
            QJsonArray {QStringLiteral("250 2.0.0 Ok: queued"), QStringLiteral("250 2.0.0 Ok: queued"),
                QStringLiteral("<reset>"), QStringLiteral("250 2.0.0 Ok: queued")}}}}}));
    Desk desk;
    desk.use(settingsFor(erp, smtp));

    const Ended fault = desk.run();
    EXPECT_EQ(fault.code, 4) << fault;
    EXPECT_TRUE(desk.log().contains(QStringLiteral("The table remetron_erp_identity cannot be used")))
        << desk.log().toStdString();
    const QStringList before = desk.journals();
    ASSERT_EQ(before.size(), 1);
    EXPECT_FALSE(before.first().startsWith(QStringLiteral("journal-erp-"))) << before.first().toStdString();
    ASSERT_TRUE(smtp.waitUntilIdle());
    const Mail afterFault = seenBy(smtp);

    erp.sql().execute(QStringLiteral("DROP TRIGGER recusa_2; DROP TABLE remetron_erp_identity"));
    const Ended clean = desk.run();
    EXPECT_EQ(clean.code, 0) << clean;
    const QString log = desk.log();
    for (const QString& part :
        {QStringLiteral("letters moved into the delivery journal from its former file"),
            QStringLiteral("Letter to customer 2 (product BOMBA 2, delivered "),
            QStringLiteral("(again: an earlier attempt may have reached the server)")})
        EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
    EXPECT_EQ(desk.journals(), QStringList {QStringLiteral("journal-erp-%1.jsonl").arg(erp.erpIdentity())});
    ASSERT_TRUE(smtp.waitUntilIdle());
    const Mail all = seenBy(smtp);
    expectOneSessionPerLetter(all.since(afterFault));
    expectEachOnce(erp, all, {address(3)});
}

} // namespace
