// What an office reads and checks before go-live, as the real executable does it against private
// MariaDB and SMTP servers:
// - each reader's language: --help, --check, a run with a failure and its run log, in Brazilian
//   Portuguese or in English as the locale says (whether or not the locale is generated here), with no
//   line of the other, held against the program's own texts in translations/remetron_pt_BR.ts;
// - --preview: one .eml file per letter due, exactly the letters a run right after sends, with no
//   SMTP connection and no statement that writes;
// - --send-test: one letter to one address, recorded nowhere, and every due letter still goes.
#include "ErpFixture.h"
#include "FileContents.h"
#include "OfficeProgram.h"
#include "ParsedMail.h"
#include "ProgramMessages.h"
#include "RowName.h"
#include "SmtpServer.h"
#include "TempDir.h"
#include "run/DeliveryJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace {

using Language = ProgramMessages::Language;

// ---- The reader's language

// What the ERP's system always said, in whatever language, and what this test's servers answer: no
// line translates them.
QStringList quotedTexts()
{
    return {QStringLiteral("Erro ao enviar email.Erro:"), QStringLiteral("Emails com problema: "),
        QStringLiteral("Erro: "), QStringLiteral("SMTP Error: Unable to Login."),
        QStringLiteral("SMTP Error: Unable to send MailTo."),
        QStringLiteral("Authentication credentials invalid"),
        QStringLiteral("Recipient address rejected: User unknown")};
}

// A run log record's category and message; a line of standard output is all message.
std::pair<QString, QString> recordOf(const QString& line)
{
    static const QRegularExpression record(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]+[+-]\d\d:\d\d \[\d+\] \w+ ([\w.]+): (.*)$)"));
    const QRegularExpressionMatch match = record.match(line);
    return match.hasMatch() ? std::pair {match.captured(1), match.captured(2)} : std::pair {QString(), line};
}

// Every line in `language`, none in the other: no word of the other language's texts of the program
// and none of its whole texts, once what the ERP's system always said and what the servers answered
// are taken out. A box's text, quoted in the log, is Portuguese whatever the language.
void expectLanguage(const QString& output, Language language, const char* what)
{
    SCOPED_TRACE(what);
    const ProgramMessages& messages = ProgramMessages::shared();
    const Language other = language == Language::English ? Language::Portuguese : Language::English;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        auto [category, message] = recordOf(line);
        QStringList parts {message};
        if (category == QLatin1String("remetron.box")) {
            // The prefix is the reader's; the box's own text follows it.
            static const QRegularExpression prefix(QStringLiteral("^([^:]*: )(.*)$"));
            const QRegularExpressionMatch split = prefix.match(message);
            ASSERT_TRUE(split.hasMatch()) << line.toStdString();
            parts = {split.captured(1)};
            QString box = split.captured(2);
            for (const QString& quoted : quotedTexts())
                box.replace(quoted, QStringLiteral(" "));
            EXPECT_TRUE(messages.englishWordsIn(box).isEmpty())
                << "a box not in Portuguese: " << line.toStdString();
        }
        for (QString own : std::as_const(parts)) {
            for (const QString& quoted : quotedTexts())
                own.replace(quoted, QStringLiteral(" "));
            const QStringList foreignWords = language == Language::English ? messages.portugueseWordsIn(own)
                                                                           : messages.englishWordsIn(own);
            EXPECT_TRUE(foreignWords.isEmpty())
                << "words of the other language (" << foreignWords.join(QStringLiteral(", ")).toStdString()
                << ") in: " << line.toStdString();
            EXPECT_TRUE(messages.messagesIn(own, other).isEmpty())
                << "a text of the other language in: " << line.toStdString();
        }
    }
}

struct LocaleRow {
    const char* name;
    const char* locale;
    Language language;
    friend void PrintTo(const LocaleRow& row, std::ostream* out) { printRowName(row, out); }
};

class ReaderLanguage : public testing::TestWithParam<LocaleRow> {
protected:
    void SetUp() override
    {
        erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("CENTRAL"));
        erp.addCustomerWithOrder(
            1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), 1, QStringLiteral("BOMBA"), 400);
        erp.addCustomerWithOrder(
            2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test"), 1, QStringLiteral("BOMBA"), 400);
        office.copy().setLanguage(QString::fromLatin1(GetParam().locale));
    }

    bool portuguese() const { return GetParam().language == Language::Portuguese; }

    ErpFixture erp;
    const SmtpServer smtp {[] {
        SmtpServer::Options options;
        options.refusedRecipients = {QStringLiteral("b@cliente.test")};
        return options;
    }()};
    OfficeProgram office {erp, smtp};
};

TEST_P(ReaderLanguage, HelpCheckPreviewTestLetterAndARunWithAFailureAreInOneLanguage)
{
    const Ended help = office.run({QStringLiteral("--help")}, QProcess::SeparateChannels);
    EXPECT_EQ(help.code, 0) << help;
    EXPECT_TRUE(help.output.startsWith(
        portuguese() ? QStringLiteral("Uso: remetron") : QStringLiteral("Usage: remetron")))
        << help;
    expectLanguage(help.output, GetParam().language, "--help");

    office.settings().senhaEmail = QStringLiteral("not the password");
    office.writeIni();
    const Ended check = office.run({QStringLiteral("--check")}, QProcess::SeparateChannels);
    EXPECT_EQ(check.code, 1) << check;
    EXPECT_TRUE(
        check.output.contains(portuguese() ? QStringLiteral("  FALHOU    SMTP Error: Unable to Login.")
                                           : QStringLiteral("  FAILED    SMTP Error: Unable to Login.")))
        << check;
    expectLanguage(check.output, GetParam().language, "--check");

    office.settings().senhaEmail = smtp.options().password;
    office.writeIni();
    const TempDir place;
    const Ended preview = office.run(
        {QStringLiteral("--preview"), place.file(QStringLiteral("cartas"))}, QProcess::SeparateChannels);
    EXPECT_EQ(preview.code, 0) << preview;
    expectLanguage(preview.output + preview.errors, GetParam().language, "--preview");
    const Ended test = office.run(
        {QStringLiteral("--send-test"), QStringLiteral("ti@oficina.test")}, QProcess::SeparateChannels);
    EXPECT_EQ(test.code, 0) << test;
    expectLanguage(test.output + test.errors, GetParam().language, "--send-test");

    // ALFA's letter goes, BETA's is refused by the server.
    const Ended run = office.run({QStringLiteral("--unattended")}, QProcess::SeparateChannels);
    EXPECT_EQ(run.code, 3) << run;
    EXPECT_EQ(OfficeProgram::lettersPerCustomer(smtp).value(QStringLiteral("a@cliente.test")), 1);
    const QString log = office.log();
    EXPECT_TRUE(
        log.contains(portuguese() ? QStringLiteral("info remetron.app: Encerrado com código de saída 3")
                                  : QStringLiteral("info remetron.app: Ended with exit code 3")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(portuguese()
            ? QStringLiteral("Mensagem (sem caixa, execução autônoma): Erro ao enviar email.Erro:SMTP Error: "
                             "Unable to send MailTo.")
            : QStringLiteral(
                  "Message (no box, unattended): Erro ao enviar email.Erro:SMTP Error: Unable to send "
                  "MailTo.")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("(recusado: <b@cliente.test>)"))) << log.toStdString();
    expectLanguage(log, GetParam().language, "the run log");
    expectLanguage(run.errors, GetParam().language, "standard error");
    office.expectNoPassword(run, smtp);
}

// Brazilian Portuguese needs no generated locale: these tests do not rely on one.
INSTANTIATE_TEST_SUITE_P(Locales, ReaderLanguage,
    testing::Values(LocaleRow {"pt_BR", "pt_BR.UTF-8", Language::Portuguese},
        LocaleRow {"C", "C.UTF-8", Language::English}, LocaleRow {"en_US", "en_US.UTF-8", Language::English}),
    RowName());

// ---- The preview and the test letter

// A message with what changes from one composition to the next made neutral: Date and Message-ID left
// out, the multipart boundary (a fresh random one for each message) replaced by a fixed word.
QByteArray comparable(const QByteArray& message)
{
    const qsizetype end = message.indexOf("\r\n\r\n");
    QByteArray headers = message.left(end);
    QByteArray body = message.mid(end);
    static const QRegularExpression boundary(QStringLiteral("boundary=\"?([^\";\\r\\n]+)"));
    const QString found = boundary.match(QString::fromLatin1(headers)).captured(1);
    QByteArray kept;
    for (const QByteArray& header : headers.replace("\r\n ", " ").replace("\r\n\t", "\t").split('\n')) {
        const QByteArray name = header.left(header.indexOf(':')).trimmed().toLower();
        if (name != "date" && name != "message-id")
            kept += header + '\n';
    }
    if (!found.isEmpty()) {
        kept.replace(found.toLatin1(), "BOUNDARY");
        body.replace(found.toLatin1(), "BOUNDARY");
    }
    return kept + body;
}

class BeforeGoLive : public testing::Test {
protected:
    void SetUp() override
    {
        erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("REFRIGERAÇÃO CENTRAL"));
        // Two products of one customer: two letters.
        erp.addCustomerWithOrder(7, QStringLiteral("PADARIA SÃO JOÃO"),
            QStringLiteral("padaria@cliente.test"), 1, QStringLiteral("BOMBA X"), 400);
        erp.addProduct(2, QStringLiteral("COMPRESSOR Ç-2"));
        erp.addOrder({.cliente = 7, .produto = 2, .closedDaysAgo = 420});
        erp.addCustomerWithOrder(12, QStringLiteral("ALFA AÇAÍ"), QStringLiteral("alfa@cliente.test"), 1,
            QStringLiteral("BOMBA X"), 500);
        // No letter: reminded recently, and no closing date.
        erp.addCustomerWithOrder(20, QStringLiteral("RECENTE"), QStringLiteral("recente@cliente.test"), 1,
            QStringLiteral("BOMBA X"), 30);
        erp.addCustomerWithOrder(21, QStringLiteral("SEM DATA"), QStringLiteral("semdata@cliente.test"), 1,
            QStringLiteral("BOMBA X"), std::nullopt);
        office.settings().titulo = QStringLiteral("AVISO DE REVISÃO");
        office.settings().rodape = QStringLiteral("Agende pelo telefone (11) 5555-0000.");
        office.writeIni();
    }

    // Nothing of a run happened in the ERP, the program kept no journal and left ERP.INI as the office
    // wrote it.
    void expectNothingRecorded()
    {
        EXPECT_EQ(fileContents(office.copy().iniPath()), office.settings().iniBytes());
        EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
        EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 0);
        EXPECT_EQ(erp.sql().value(QStringLiteral(
                      "SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                      "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'remetron_delivered_letters'")),
            QStringLiteral("0"));
        const QDir state(office.copy().stateHome() + QStringLiteral("/remetron"));
        EXPECT_TRUE(state.entryList({QStringLiteral("journal-*")}, QDir::Files).isEmpty())
            << state.entryList().join(u' ').toStdString();
    }

    // The statements the office's login sent to the database server while `step` ran, from the
    // server's general log.
    QStringList statementsOf(const std::function<void()>& step)
    {
        erp.sql().execute(QStringLiteral("SET GLOBAL log_output = 'TABLE'"));
        erp.sql().execute(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
        erp.sql().execute(QStringLiteral("SET GLOBAL general_log = 'ON'"));
        step();
        erp.sql().execute(QStringLiteral("SET GLOBAL general_log = 'OFF'"));
        QStringList statements;
        for (const QStringList& row : erp.sql().rows(
                 QStringLiteral("SELECT command_type, CONVERT(argument USING utf8mb4) FROM mysql.general_log "
                                "WHERE user_host LIKE %1 ORDER BY event_time")
                     .arg(erp.sql().quote(QString(OfficeProgram::loginUser + QStringLiteral("[%"))))))
            statements << row.join(QLatin1Char(' '));
        return statements;
    }

    ErpFixture erp;
    const SmtpServer smtp;
    OfficeProgram office {erp, smtp};
};

// The preview writes each due letter as a file an office can find by customer, reads the database and
// writes nothing, connects to no mail server; a run right after sends exactly those letters.
TEST_F(BeforeGoLive, ThePreviewShowsExactlyTheLettersARunSendsAndDoesNothingElse)
{
    const TempDir place;
    const QString folder = place.file(QStringLiteral("previa"));
    Ended preview;
    const QStringList statements = statementsOf(
        [&] { preview = office.run({QStringLiteral("--preview"), folder}, QProcess::SeparateChannels); });
    ASSERT_EQ(preview.code, 0) << preview;
    EXPECT_TRUE(preview.errors.isEmpty()) << preview;
    EXPECT_TRUE(preview.output.contains(QStringLiteral("3 letter(s) written to %1").arg(folder))) << preview;
    EXPECT_TRUE(preview.output.contains(QStringLiteral("1 more row(s) without a closing date"))) << preview;

    // Reading only: no statement that writes, and no lock.
    ASSERT_FALSE(statements.isEmpty());
    static const QRegularExpression reading(
        QStringLiteral("^(Connect|Quit|Init DB|Close stmt|Prepare|Execute|Query (select|set|show) )"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& statement : statements) {
        EXPECT_TRUE(reading.match(statement).hasMatch()) << statement.toStdString();
        EXPECT_FALSE(statement.contains(QStringLiteral("get_lock"), Qt::CaseInsensitive))
            << statement.toStdString();
    }
    EXPECT_EQ(smtp.sessions().sessions, 0);
    expectNothingRecorded();
    EXPECT_FALSE(QFile::exists(office.copy().runLogPath()));

    // One private file per customer and product, named after code, name and product.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files,
        QStringList(
            {QStringLiteral("12-alfa-acai-bomba-x.eml"), QStringLiteral("7-padaria-sao-joao-bomba-x.eml"),
                QStringLiteral("7-padaria-sao-joao-compressor-c-2.eml")}));
    QMap<QString, QByteArray> previews;
    for (const QString& name : files) {
        const QString path = folder + QLatin1Char('/') + name;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name.toStdString();
        const QByteArray message = fileContents(path);
        // CR LF lines, as a mail reader and the SMTP session take them.
        EXPECT_EQ(message.count('\n'), message.count("\r\n")) << name.toStdString();
        const ParsedMail parsed = ParsedMail::parse(message);
        EXPECT_TRUE(parsed.defects.isEmpty())
            << name.toStdString() << parsed.defects.join(u' ').toStdString();
        EXPECT_FALSE(parsed.rawHeader(QStringLiteral("Date")).isEmpty());
        EXPECT_FALSE(parsed.rawHeader(QStringLiteral("Message-ID")).isEmpty());
        previews.insert(name, message);
    }
    EXPECT_TRUE(ParsedMail::parse(previews.value(QStringLiteral("7-padaria-sao-joao-compressor-c-2.eml")))
            .parts.value(0)
            .payload.contains("Equipamento: COMPRESSOR \xC3\x87-2"));

    // The run right after sends those letters, byte for byte but for their Date and Message-ID.
    const Ended run = office.run();
    ASSERT_EQ(run.code, 0) << run;
    const QList<SmtpServer::Message> sent = smtp.messages();
    ASSERT_EQ(sent.size(), previews.size());
    QList<QByteArray> expected;
    for (const QByteArray& message : std::as_const(previews))
        expected << comparable(message);
    QList<QByteArray> received;
    for (const SmtpServer::Message& message : sent)
        received << comparable(message.content);
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
}

// Without FOLDER: a new folder in the state folder each time; a FOLDER that holds files is refused,
// and a database that cannot be reached is named, each with exit status 1 and nothing written.
TEST_F(BeforeGoLive, ThePreviewFolderAndItsFailures)
{
    const Ended first = office.run({QStringLiteral("--preview")}, QProcess::SeparateChannels);
    ASSERT_EQ(first.code, 0) << first;
    const Ended second = office.run({QStringLiteral("--preview")}, QProcess::SeparateChannels);
    ASSERT_EQ(second.code, 0) << second;
    const QDir state(office.copy().stateHome() + QStringLiteral("/remetron"));
    const QStringList folders = state.entryList({QStringLiteral("preview-*")}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 2) << state.entryList().join(u' ').toStdString();
    for (const QString& folder : folders)
        EXPECT_EQ(QDir(state.filePath(folder)).entryList(QDir::Files).size(), 3);

    const TempDir place;
    QFile earlier(place.file(QStringLiteral("earlier.eml")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    const Ended occupied
        = office.run({QStringLiteral("--preview"), place.path()}, QProcess::SeparateChannels);
    EXPECT_EQ(occupied.code, 1) << occupied;
    EXPECT_TRUE(occupied.output.contains(QStringLiteral("holds files already"))) << occupied;
    EXPECT_EQ(QDir(place.path()).entryList(QDir::Files), QStringList({QStringLiteral("earlier.eml")}));

    // An address no letter can go to: the others are written, and the preview says that a run would fail
    // that one.
    erp.addCustomerWithOrder(30, QStringLiteral("ZETA"), QStringLiteral("zeta<x>@cliente.test"), 1,
        QStringLiteral("BOMBA X"), 400);
    const QString withFailure = place.file(QStringLiteral("com-falha"));
    const Ended failing = office.run({QStringLiteral("--preview"), withFailure}, QProcess::SeparateChannels);
    EXPECT_EQ(failing.code, 1) << failing;
    EXPECT_TRUE(failing.output.contains(
        QStringLiteral("FAILED    customer 30 (ZETA) <zeta<x>@cliente.test>, BOMBA X: "
                       "a run fails this letter too: Invalid e-mail address")))
        << failing;
    EXPECT_EQ(QDir(withFailure).entryList(QDir::Files).size(), 3);

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    office.settings().porta = QString::number(probe.serverPort());
    probe.close();
    office.writeIni();
    const QString unreached = place.file(QStringLiteral("unreached"));
    const Ended down = office.run({QStringLiteral("--preview"), unreached}, QProcess::SeparateChannels);
    EXPECT_EQ(down.code, 1) << down;
    EXPECT_TRUE(down.output.contains(
        QStringLiteral("No preview: the letters due cannot be read: connection refused: ")))
        << down;
    EXPECT_FALSE(QFileInfo::exists(unreached));
    EXPECT_EQ(smtp.sessions().sessions, 0);
    expectNothingRecorded();
}

// The test letter: the first due customer's letter to ADDRESS alone, recorded nowhere; the run log says
// it was a test; the next run sends every due letter.
TEST_F(BeforeGoLive, TheTestLetterGoesToTheAddressAloneAndRecordsNothing)
{
    const QString address = QStringLiteral("ti@oficina.test");
    const Ended test = office.run({QStringLiteral("--send-test"), address}, QProcess::SeparateChannels);
    ASSERT_EQ(test.code, 0) << test;
    const QList<SmtpServer::Message> sent = smtp.messages();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].mailFrom, smtp.options().user);
    EXPECT_EQ(sent[0].rcptTos, QStringList({address}));
    const ParsedMail parsed = ParsedMail::parse(sent[0].content);
    EXPECT_EQ(parsed.to, QList<ParsedMail::Mailbox>({{QString(), address}}));
    // The read receipt, as a customer's letter asks it, asks the reader at ADDRESS for a receipt to the
    // sending mailbox: no customer is asked anything.
    EXPECT_EQ(parsed.dispositionNotificationTo,
        QList<ParsedMail::Mailbox>({{QStringLiteral("REFRIGERAÇÃO CENTRAL"), smtp.options().user}}));
    // ALFA AÇAÍ comes first in the selection, ordered by name.
    EXPECT_TRUE(parsed.parts.value(0).payload.contains("Ol\xC3\xA1 ALFA A\xC3\x87\x41\xC3\x8D,"))
        << parsed.parts.value(0).payload.toStdString();
    expectNothingRecorded();
    const QString log = office.log();
    EXPECT_TRUE(log.contains(
        QStringLiteral("info remetron.run: Test letter to %1: the letter of customer 12 (ALFA AÇAÍ), "
                       "product BOMBA X, due to alfa@cliente.test; nothing is recorded in the ERP or the "
                       "delivery journal")
            .arg(address)))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("info remetron.run: Test letter to %1 delivered: 250 ").arg(address)))
        << log.toStdString();
    EXPECT_TRUE(test.output.contains(QStringLiteral("Sent to %1: 250 ").arg(address))) << test;
    office.expectNoPassword(test, smtp);

    const Ended run = office.run();
    ASSERT_EQ(run.code, 0) << run;
    EXPECT_EQ(OfficeProgram::lettersPerCustomer(smtp),
        (QMap<QString, int> {{address, 1}, {QStringLiteral("alfa@cliente.test"), 1},
            {QStringLiteral("padaria@cliente.test"), 2}}));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 3);
}

// None due: a sample letter. A list of addresses, or a mail server that refuses the log-in: exit 1
// with the reason, nothing sent.
TEST_F(BeforeGoLive, TheTestLetterWithoutADueCustomerAndItsFailures)
{
    erp.sql().execute(QStringLiteral("UPDATE ordem_servico SET comunicadorevisao = 'S'"));
    const Ended sample = office.run(
        {QStringLiteral("--send-test"), QStringLiteral("ti@oficina.test")}, QProcess::SeparateChannels);
    ASSERT_EQ(sample.code, 0) << sample;
    ASSERT_EQ(smtp.messages().size(), 1);
    const QByteArray text = ParsedMail::parse(smtp.messages()[0].content).parts.value(0).payload;
    EXPECT_TRUE(text.contains("Ol\xC3\xA1 CLIENTE DE EXEMPLO,")) << text.toStdString();
    EXPECT_TRUE(text.contains("Equipamento: EQUIPAMENTO DE EXEMPLO")) << text.toStdString();
    EXPECT_TRUE(office.log().contains(QStringLiteral("a sample letter (no letter is due)")))
        << office.log().toStdString();

    const Ended list
        = office.run({QStringLiteral("--send-test"), QStringLiteral("a@oficina.test;b@oficina.test")},
            QProcess::SeparateChannels);
    EXPECT_EQ(list.code, 1) << list;
    EXPECT_TRUE(list.output.contains(QStringLiteral("ADDRESS must be one e-mail address, not a list")))
        << list;

    office.settings().senhaEmail = QStringLiteral("not the password");
    office.writeIni();
    const Ended refused = office.run(
        {QStringLiteral("--send-test"), QStringLiteral("ti@oficina.test")}, QProcess::SeparateChannels);
    EXPECT_EQ(refused.code, 1) << refused;
    EXPECT_TRUE(refused.output.contains(QStringLiteral("FAILED    SMTP Error: Unable to send MailFrom.")))
        << refused;
    EXPECT_TRUE(office.log().contains(
        QStringLiteral("Test letter to ti@oficina.test not sent: SMTP Error: Unable to send "
                       "MailFrom.")))
        << office.log().toStdString();
    EXPECT_EQ(smtp.messages().size(), 1);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
}

} // namespace
