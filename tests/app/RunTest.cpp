// The reminder run end to end: the real main window (offscreen) started as the program's main block
// starts it, against a private MariaDB server and a real SMTP server (aiosmtpd), every letter read back
// by Python's email package; and the real executable as a process, with ERP.INI beside it.
#include "ErpFixture.h"
#include "Eventually.h"
#include "FileSizeLimit.h"
#include "IniFolder.h"
#include "LoopWatchdog.h"
#include "MariaDbServer.h"
#include "ModalBoxWatcher.h"
#include "ParsedMail.h"
#include "ProgramCopy.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "RunSettings.h"
#include "ScopedEnvironment.h"
#include "SmtpServer.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "app/Remetron.h"
#include "app/Settings.h"
#include "core/Clock.h"
#include "core/StateFolder.h"
#include "mail/SmtpClient.h"
#include "run/DeliveryJournal.h"
#include "run/ErpDatabase.h"
#include "text/RegionalFormats.h"
#include "widgets/Application.h"
#include "widgets/DateEdit.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/NumericEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A Wednesday and the Sunday after it. The selection's dates come from the database server's own
// clock; only the program's clock is fixed.
const QDateTime wednesday(QDate(2026, 12, 9), QTime(10, 5));
const QDateTime sunday(QDate(2026, 12, 13), QTime(10, 5));

const QString assuntoText = QStringLiteral("Revisão periódica do seu equipamento");
const QString tituloText = QStringLiteral("AVISO DE REVISÃO");
const QString rodapeText = QStringLiteral("Agende pelo telefone (11) 5555-0000.");
const QString fantasiaText = QStringLiteral("REFRIGERAÇÃO CENTRAL");
const QString copyName = QStringLiteral("COPIA DE EMAIL");
constexpr int empresaCode = 3;
constexpr int usuarioCode = 5;
constexpr int historicoCode = 7;

// ERP.INI as the office fills it in for these servers, with the letter's texts.
RunSettings settingsFor(const ErpFixture& erp, const SmtpServer& smtp)
{
    RunSettings settings(erp, smtp);
    settings.empresa = empresaCode;
    settings.usuario = usuarioCode;
    settings.assunto = assuntoText;
    settings.titulo = tituloText;
    settings.rodape = rodapeText;
    return settings;
}

// Dates and times as the letter and the agenda note write them: with the regional separators.
QString dateText(const QDate& date)
{
    const QString separator(platform::regional::dateSeparator());
    return date.toString(
        QStringLiteral("dd") + separator + QStringLiteral("MM") + separator + QStringLiteral("yyyy"));
}

QString dateTimeText(const QDateTime& moment)
{
    return dateText(moment.date()) + QLatin1Char(' ')
        + moment.time().toString(
            QStringLiteral("hh") + platform::regional::timeSeparator() + QStringLiteral("mm"));
}

// What one letter is made of.
struct Letter {
    QString titulo = tituloText;
    QString rodape = rodapeText;
    QString razao;
    QString produto;
    QDate encerrado;
    QString fantasia = fantasiaText;
    QDateTime generated = wednesday;
};

// The lines of the letter's text as the page gives them: the texts on rows 2 to 16, every row as wide
// as the widest text (at most 180 cells, blanks where nothing was written), a line break inside a text
// starting a new line.
QStringList letterLines(const Letter& letter)
{
    const QMap<int, QString> texts {{2, letter.titulo},
        {4, QStringLiteral("RELATORIO GERADO: ") + dateTimeText(letter.generated)},
        {7, QStringLiteral("Olá ") + letter.razao + QLatin1Char(',')},
        {9, QStringLiteral("Informamos que o prazo para revisão de seu equipamento está chegando ao fim.")},
        {10, QStringLiteral("Última revisão em ") + dateText(letter.encerrado)},
        {11, QStringLiteral("Equipamento: ") + letter.produto}, {14, letter.rodape},
        {16, QStringLiteral("Relatório gerado automaticamente pela central da ") + letter.fantasia}};
    qsizetype width = 0;
    for (const QString& text : texts)
        width = std::max(width, std::min<qsizetype>(text.size(), 180));
    QStringList rows;
    for (int row = 1; row <= 16; ++row)
        rows << texts.value(row).leftJustified(width, QLatin1Char(' '), true);
    return rows.join(QStringLiteral("\r\n")).split(QStringLiteral("\r\n"));
}

// The text of a received letter, as lines; the UTF-8 byte-order mark and the last line's end removed.
QStringList receivedLines(const ParsedMail& parsed)
{
    if (parsed.parts.size() != 1) {
        ADD_FAILURE() << "the message has " << parsed.parts.size() << " parts";
        return {};
    }
    const ParsedMail::Part& part = parsed.parts.constFirst();
    EXPECT_EQ(part.contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(part.charset, QStringLiteral("utf-8"));
    EXPECT_TRUE(part.payload.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(part.payload.endsWith("\r\n"));
    QString text = QString::fromUtf8(part.payload.mid(3));
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

// A customer due for a reminder, as the test seeds it and expects its letter.
struct Due {
    int codigo;
    QString razao;
    QString email; // as the ERP holds it
    QStringList addresses; // the recipients it makes, before the copy
    QString produto;
    int closedDaysAgo;
};

// The run's preconditions and settings, as the test breaks and mends them.
enum class Field { Host, Banco, UsuarioEmail, Porta, Senha, DateEdit };

// The run's log lines (category remetron.run) as the program's message handler gets them; the other
// categories go on to the handler that was there before.
class RunLogCapture {
public:
    RunLogCapture()
    {
        s_capture = this;
        m_previous = qInstallMessageHandler(&RunLogCapture::handle);
    }
    ~RunLogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_capture = nullptr;
    }
    RunLogCapture(const RunLogCapture&) = delete;
    RunLogCapture& operator=(const RunLogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    QString text() const { return m_lines.join(u'\n'); }
    bool contains(const QString& part) const { return text().contains(part); }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_capture != nullptr && context.category != nullptr
            && QByteArrayView(context.category) == QByteArrayView("remetron.run")) {
            s_capture->m_lines.append(message);
            return;
        }
        if (s_capture != nullptr && s_capture->m_previous != nullptr)
            s_capture->m_previous(type, context, message);
    }

    static inline RunLogCapture* s_capture = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

class RunFixture : public testing::Test {
protected:
    explicit RunFixture(MariaDbServer& server = MariaDbServer::shared())
        : erp(ErpFixture::Charset::Latin1, server)
    {
    }

    void SetUp() override
    {
        Settings::setFolderForTesting(folder.path());
        platform::setClockForTesting([this] { return clock; });
        TForm_Remetron::setSeamsForTesting({});
    }

    void TearDown() override
    {
        Settings::setFolderForTesting(QString());
        platform::setClockForTesting({});
    }

    void seedDue(const Due& due)
    {
        const int produto = 100 + due.codigo;
        erp.addCustomerWithOrder(due.codigo, due.razao, due.email, produto, due.produto, due.closedDaysAgo);
    }

    // For the cases about what stops a run rather than what it selects: the ERP's company, one customer
    // due and ERP.INI for `smtp`.
    Due seedOneDueCustomer(const SmtpServer& smtp)
    {
        erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
        const Due due {1, QStringLiteral("CLIENTE"), QStringLiteral("c@cliente.test"),
            {QStringLiteral("c@cliente.test")}, QStringLiteral("BOMBA X"), 400};
        seedDue(due);
        writeIni(smtp, false, true);
        return due;
    }

    // ERP.INI as a user fills it in for these servers.
    void writeIni(const SmtpServer& smtp, bool ssl, bool tls) const
    {
        RunSettings settings = settingsFor(erp, smtp);
        settings.ssl = ssl;
        settings.tls = tls;
        folder.writeIni(settings.iniBytes());
    }

    // The main window as start-up creates it (ERP.INI loaded), with the test account as the database
    // login, which ERP.INI does not hold.
    std::unique_ptr<TForm_Remetron> window()
    {
        auto form = std::make_unique<TForm_Remetron>();
        form->Edit1->setText(erp.user());
        form->senha->setText(erp.password());
        form->historico->setValue(historicoCode);
        return form;
    }

    // Runs the program's message loop on the window as the main block does, with the run at start-up;
    // gives the exit code. `whenOpen` runs once the window is on the screen with no box open, that is
    // after a run at start-up that left the window open.
    int start(TForm_Remetron& form, std::function<void(TForm_Remetron&)> whenOpen = {})
    {
        if (whenOpen)
            pollUntilOpen(form, std::move(whenOpen));
        return platform::Application::run(form);
    }

    static void pollUntilOpen(TForm_Remetron& form, std::function<void(TForm_Remetron&)> step)
    {
        QTimer::singleShot(10, &form, [target = &form, step = std::move(step)]() mutable {
            const bool open = target->windowHandle() != nullptr && target->windowHandle()->isVisible()
                && QApplication::activeModalWidget() == nullptr;
            if (open)
                step(*target);
            else
                pollUntilOpen(*target, std::move(step));
        });
    }

    // What the window offers to a user after a run that did not complete.
    static bool leftOpen(const TForm_Remetron& form)
    {
        return form.windowHandle() != nullptr && form.windowHandle()->isVisible()
            && !platform::Application::terminated();
    }

    // The program ended of itself, in time, with no box shown.
    static void expectEndedWithoutABox(const LoopWatchdog& watchdog, const ModalBoxWatcher& boxes)
    {
        EXPECT_FALSE(watchdog.fired());
        EXPECT_TRUE(platform::Application::terminated());
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    }

    void breakField(TForm_Remetron& form, Field field, const QString& value)
    {
        switch (field) {
        case Field::Host:
            form.host->setText(value);
            break;
        case Field::Banco:
            form.banco->setText(value);
            break;
        case Field::UsuarioEmail:
            form.usuarioemail->setText(value);
            break;
        case Field::Porta:
            form.porta->setText(value);
            break;
        case Field::Senha:
            form.senha->setText(value);
            break;
        case Field::DateEdit:
            form.DateEdit1->setDate(QDate::fromString(value, Qt::ISODate));
            break;
        }
    }

    void mendField(TForm_Remetron& form, Field field, const SmtpServer& smtp)
    {
        const QString good[] = {erp.host(), erp.database(), smtp.options().user, erp.portText(),
            erp.password(), wednesday.date().toString(Qt::ISODate)};
        breakField(form, field, good[static_cast<int>(field)]);
    }

    // The agenda rows, in insertion order: customer, user, history, company, active flag, note, and
    // whether both dates are the server's today.
    QList<QStringList> agenda()
    {
        return erp.sql().rows(
            QStringLiteral("SELECT cliente, usuario, historico, empresa, ativo, observacao, "
                           "data = CURRENT_DATE AND data_agenda = CURRENT_DATE "
                           "FROM agenda ORDER BY codigo"));
    }

    QStringList agendaRow(const Due& due)
    {
        return {QString::number(due.codigo), QString::number(usuarioCode), QString::number(historicoCode),
            QString::number(empresaCode), QStringLiteral("S"),
            QStringLiteral("Equipamento: ") + due.produto + QStringLiteral(" data ultima revisão: ")
                + dateText(erp.daysAgo(due.closedDaysAgo)) + QLatin1Char(' '),
            QStringLiteral("1")};
    }

    // The customers whose orders are all marked as communicated, in code order.
    QList<int> marked()
    {
        QList<int> codes;
        for (const QStringList& row :
            erp.sql().rows(QStringLiteral("SELECT cliente FROM ordem_servico GROUP BY cliente "
                                          "HAVING SUM(comunicadorevisao <> 'S') = 0 ORDER BY cliente")))
            codes << row.first().toInt();
        return codes;
    }

    QString flags(int order)
    {
        return erp.sql().value(
            QStringLiteral("SELECT comunicadorevisao FROM ordem_servico WHERE codigo = %1").arg(order));
    }

    // How many connections the database server has accepted or refused so far.
    int serverConnections()
    {
        return erp.sql()
            .value(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                  "WHERE VARIABLE_NAME = 'CONNECTIONS'"))
            .toInt();
    }

    // Checks one received message against the letter of `due`.
    void expectLetter(
        const SmtpServer& smtp, const SmtpServer::Message& message, const Due& due, Letter letter)
    {
        SCOPED_TRACE(due.razao.toStdString());
        const QString sender = smtp.options().user;
        EXPECT_EQ(message.mailFrom, sender);
        EXPECT_EQ(message.rcptTos, due.addresses + QStringList {sender});
        const ParsedMail parsed = ParsedMail::parse(message.content);
        EXPECT_TRUE(parsed.defects.isEmpty()) << parsed.defects.join(u' ').toStdString();
        QList<ParsedMail::Mailbox> to;
        for (const QString& address : due.addresses)
            to.append({QString(), address});
        to.append({copyName, sender});
        EXPECT_EQ(parsed.to, to);
        const QList<ParsedMail::Mailbox> from {{letter.fantasia, sender}};
        EXPECT_EQ(parsed.from, from);
        EXPECT_EQ(parsed.dispositionNotificationTo, from);
        if (letter.fantasia.isEmpty()) {
            EXPECT_EQ(parsed.rawHeader(QStringLiteral("From")), sender);
        }
        EXPECT_EQ(parsed.header(QStringLiteral("Subject")), assuntoText);
        letter.razao = due.razao;
        letter.produto = due.produto;
        letter.encerrado = erp.daysAgo(due.closedDaysAgo);
        EXPECT_EQ(receivedLines(parsed), letterLines(letter));
    }

    // The run reached `due` alone: one letter, `letter` with its texts, and one agenda row.
    void expectTheOnlyLetter(const SmtpServer& smtp, const Due& due, const Letter& letter)
    {
        const QList<SmtpServer::Message> messages = smtp.messages();
        ASSERT_EQ(messages.size(), 1) << smtp.errorOutput().toStdString();
        expectLetter(smtp, messages[0], due, letter);
        EXPECT_EQ(agenda(), QList<QStringList>({agendaRow(due)}));
    }

    // The mail server saw one session and one AUTH for each of `letters` that reached it, and never
    // more connections at once than a provider allows.
    static void expectOneSessionPerLetter(const SmtpServer& smtp, int letters)
    {
        const SmtpServer::Sessions seen = smtp.sessions();
        EXPECT_EQ(seen.sessions, letters);
        EXPECT_EQ(seen.auths, letters);
        EXPECT_LE(seen.mostAtOnce, platform::SmtpClient::maxConnections);
    }

    // The delivery journal of this test's ERP database, named after its identity.
    QString journalPath()
    {
        return platform::stateFolder() + QLatin1Char('/')
            + DeliveryJournal::fileName({QString(), 0, QString(), erp.erpIdentity()});
    }

    ErpFixture erp;
    IniFolder folder;
    // What the program keeps between runs, private to the test.
    TempDir state;
    ScopedEnvironment stateHome {"XDG_STATE_HOME", state.path()};
    RunLogCapture log;
    QDateTime clock = wednesday;
    // The SMTP server's certificate is trusted as an OpenSSL client trusts a bundle named in the
    // environment.
    ScopedEnvironment caFile {"SSL_CERT_FILE", TestCertificates::shared().caFile()};
    ScopedEnvironment caDir {"SSL_CERT_DIR", QString()};
};

// ---- A complete run

struct ServerRow {
    const char* name;
    SmtpServer::Mode mode;
    bool ssl;
    bool tls;
    friend void PrintTo(const ServerRow& row, std::ostream* out) { printRowName(row, out); }
};

class CompleteRun : public RunFixture, public testing::WithParamInterface<ServerRow> { };

TEST_P(CompleteRun, SendsEveryDueCustomerItsLetterRecordsItAndEnds)
{
    SmtpServer::Options options;
    options.mode = GetParam().mode;
    const SmtpServer smtp(options);
    erp.addParametros(QStringLiteral("REFRIGERACAO CENTRAL LTDA"), fantasiaText);

    // Due, seeded out of name order: letters go in the order of the company names.
    const Due zeta {1, QStringLiteral("ZETA MOTORES"), QStringLiteral("zeta@cliente.test"),
        {QStringLiteral("zeta@cliente.test")}, QStringLiteral("MOTOR Y"), 400};
    const Due alfa {2, QStringLiteral("ALFA BOMBAS"),
        QStringLiteral(" compras@alfa.test ; gerencia@alfa.test;"),
        {QStringLiteral("compras@alfa.test"), QStringLiteral("gerencia@alfa.test")},
        QStringLiteral("BOMBA X"), 500};
    const Due conceicao {3, QStringLiteral("CONCEIÇÃO REFRIGERAÇÃO"),
        QStringLiteral("conceicao@cliente.test"), {QStringLiteral("conceicao@cliente.test")},
        QStringLiteral("CÂMARA FRIA"), 331};
    for (const Due& due : {zeta, alfa, conceicao})
        seedDue(due);
    // Zeta's earlier order is marked with the last one; its undated one stays, and brings Zeta back
    // with no closing date.
    const int zetaEarlier = erp.addOrder({.cliente = 1, .produto = 101, .closedDaysAgo = 700});
    const int zetaUndated = erp.addOrder({.cliente = 1, .produto = 101});

    // Not due, each for a reason of the selection.
    const QString mail = QStringLiteral("outro@cliente.test");
    erp.addCustomerWithOrder(4, QStringLiteral("BETA 330 DIAS"), mail, 1, QStringLiteral("BOMBA"), 330);
    erp.addCustomer(
        {.codigo = 5, .razao = QStringLiteral("INATIVA"), .email = mail, .ativo = QStringLiteral("N")});
    erp.addOrder({.cliente = 5, .closedDaysAgo = 400});
    erp.addCustomerWithOrder(6, QStringLiteral("SEM EMAIL"), std::nullopt, 1, QStringLiteral("BOMBA"), 400);
    erp.addCustomerWithOrder(7, QStringLiteral("RECENTE"), mail, 1, QStringLiteral("BOMBA"), 400);
    erp.addOrder({.cliente = 7, .produto = 1, .closedDaysAgo = 100});
    erp.addCustomer({.codigo = 8, .razao = QStringLiteral("EM ABERTO"), .email = mail});
    erp.addOrder({.cliente = 8, .status = QStringLiteral("A"), .closedDaysAgo = 400});
    erp.addCustomer({.codigo = 9, .razao = QStringLiteral("JA AVISADA"), .email = mail});
    erp.addOrder({.cliente = 9, .comunicadorevisao = QStringLiteral("S"), .closedDaysAgo = 400});

    writeIni(smtp, GetParam().ssl, GetParam().tls);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    {
        const auto form = window();
        // Not persisted so far: the close writes what the window holds.
        form->rodape->setText(rodapeText + QStringLiteral(" Obrigado."));
        EXPECT_EQ(start(*form), 0);
        EXPECT_FALSE(form->isVisible());
    }
    expectEndedWithoutABox(watchdog, boxes);

    const QList<SmtpServer::Message> messages = smtp.messages();
    ASSERT_EQ(messages.size(), 3) << smtp.errorOutput().toStdString();
    Letter letter;
    letter.rodape = rodapeText + QStringLiteral(" Obrigado.");
    expectLetter(smtp, messages[0], alfa, letter);
    expectLetter(smtp, messages[1], conceicao, letter);
    expectLetter(smtp, messages[2], zeta, letter);
    for (const SmtpServer::Message& message : messages) {
        EXPECT_TRUE(message.tls);
        EXPECT_EQ(message.authLogin, smtp.options().user);
    }

    EXPECT_EQ(agenda(), QList<QStringList>({agendaRow(alfa), agendaRow(conceicao), agendaRow(zeta)}));
    EXPECT_EQ(marked(), QList<int>({2, 3, 9}));
    EXPECT_EQ(flags(zetaEarlier), QStringLiteral("S"));
    EXPECT_EQ(flags(zetaUndated), QStringLiteral("N"));
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("cliente IN (4, 5, 6, 7, 8)")),
        erp.count(QStringLiteral("ordem_servico"),
            QStringLiteral("cliente IN (4, 5, 6, 7, 8) AND comunicadorevisao = 'N'")));

    EXPECT_EQ(folder.iniKeys(), IniFolder::programKeys());
    EXPECT_TRUE(folder.iniText().contains(
        QStringLiteral("\r\nRODAPE=") + rodapeText + QStringLiteral(" Obrigado.\r\n")))
        << folder.iniText().toStdString();
    EXPECT_TRUE(folder.iniText().contains(QStringLiteral("\r\nPORTAEMAIL=%1\r\n").arg(smtp.port())));

    // Started again: only Zeta's undated order is left, which gets no letter and no bookkeeping.
    {
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
    }
    expectEndedWithoutABox(watchdog, boxes);
    EXPECT_EQ(smtp.messages().size(), 3);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 3);
    EXPECT_EQ(flags(zetaUndated), QStringLiteral("N"));
    // Zeta's undated order got no session, and the run that sent nothing opened none.
    expectOneSessionPerLetter(smtp, 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, CompleteRun,
    testing::Values(ServerRow {"StartTls", SmtpServer::Mode::StartTls, false, true},
        ServerRow {"ImplicitTls", SmtpServer::Mode::ImplicitTls, true, false},
        ServerRow {"ImplicitTlsWithBothBoxesTicked", SmtpServer::Mode::ImplicitTls, true, true}),
    RowName());

TEST_F(RunFixture, NoDueCustomerSendsNothingShowsNothingAndEnds)
{
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("REFRIGERACAO CENTRAL LTDA"), fantasiaText);
    erp.addCustomerWithOrder(
        1, QStringLiteral("RECENTE"), QStringLiteral("r@cliente.test"), 1, QStringLiteral("BOMBA"), 100);
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    const auto form = window();
    EXPECT_EQ(start(*form), 0);
    expectEndedWithoutABox(watchdog, boxes);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(smtp.messages().isEmpty());
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
    EXPECT_EQ(folder.iniKeys(), IniFolder::programKeys());
}

TEST_F(RunFixture, ACustomerWithoutClosingDateGetsNoLetterAndNoBookkeeping)
{
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("REFRIGERACAO CENTRAL LTDA"), fantasiaText);
    // Sorted first, so that the customer after it shows the run went on.
    erp.addCustomer(
        {.codigo = 1, .razao = QStringLiteral("AAA SEM DATA"), .email = QStringLiteral("a@cliente.test")});
    erp.addProduct(1, QStringLiteral("BOMBA"));
    const int undated = erp.addOrder({.cliente = 1, .produto = 1});
    const Due due {2, QStringLiteral("BBB COM DATA"), QStringLiteral("b@cliente.test"),
        {QStringLiteral("b@cliente.test")}, QStringLiteral("MOTOR"), 400};
    seedDue(due);
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    const auto form = window();
    EXPECT_EQ(start(*form), 0);
    expectEndedWithoutABox(watchdog, boxes);
    expectTheOnlyLetter(smtp, due, {});
    EXPECT_EQ(flags(undated), QStringLiteral("N"));
}

// ---- The letter's variable parts

struct LetterRow {
    const char* name;
    QString titulo;
    QString rodape;
    QString razao;
    std::optional<QString> fantasia; // nothing: no parameters row at all
    friend void PrintTo(const LetterRow& row, std::ostream* out) { printRowName(row, out); }
};

class LetterTexts : public RunFixture, public testing::WithParamInterface<LetterRow> { };

TEST_P(LetterTexts, AreLaidOutAsWritten)
{
    const LetterRow& row = GetParam();
    const SmtpServer smtp;
    if (row.fantasia)
        erp.addParametros(QStringLiteral("RAZAO LTDA"), *row.fantasia);
    const Due due {1, row.razao, QStringLiteral("cliente@cliente.test"),
        {QStringLiteral("cliente@cliente.test")}, QStringLiteral("BOMBA X"), 400};
    seedDue(due);
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    {
        const auto form = window();
        // The memos take line breaks, which ERP.INI cannot hold.
        form->titulo->setText(row.titulo);
        form->rodape->setText(row.rodape);
        EXPECT_EQ(start(*form), 0);
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    Letter letter;
    letter.titulo = row.titulo;
    letter.rodape = row.rodape;
    letter.fantasia = row.fantasia.value_or(QString());
    expectTheOnlyLetter(smtp, due, letter);
}

INSTANTIATE_TEST_SUITE_P(Rows, LetterTexts,
    testing::Values(LetterRow {"TwoLineTitle", QStringLiteral("AVISO DE REVISÃO\r\nOficina Central"),
                        rodapeText, QStringLiteral("JOSÉ DA CONCEIÇÃO"), fantasiaText},
        LetterRow {"TwoLineFooter", tituloText, QStringLiteral("Atenciosamente,\r\nEquipe técnica"),
            QStringLiteral("JOSÉ DA CONCEIÇÃO"), fantasiaText},
        LetterRow {"EmptyCompanyName", tituloText, rodapeText, QStringLiteral("CLIENTE"), QString()},
        LetterRow {"NoCompanyParameters", tituloText, rodapeText, QStringLiteral("CLIENTE"), std::nullopt},
        LetterRow {"EmptyCustomerName", tituloText, rodapeText, QString(), fantasiaText},
        LetterRow {"EmptyTitleAndFooter", QString(), QString(), QStringLiteral("CLIENTE"), fantasiaText}),
    RowName());

// ---- Runs that do not start, or stop at the connection

struct PreconditionRow {
    const char* name;
    Field field;
    QString value;
    bool clockOnASunday; // the window is created on a Sunday: the run date is one
    QString log; // why the run did not start, as its log says
    friend void PrintTo(const PreconditionRow& row, std::ostream* out) { printRowName(row, out); }
};

class Precondition : public RunFixture, public testing::WithParamInterface<PreconditionRow> { };

TEST_P(Precondition, UnmetLeavesTheWindowOpenAndTouchesNothingUntilDispararWithItMet)
{
    const PreconditionRow& row = GetParam();
    const SmtpServer smtp;
    const Due due = seedOneDueCustomer(smtp);
    if (row.clockOnASunday)
        clock = sunday;
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    const auto form = window();
    if (!row.clockOnASunday)
        breakField(*form, row.field, row.value);
    const int connectionsBefore = serverConnections();

    bool openAfterTheRun = false;
    QStringList boxesAfterTheRun;
    qsizetype sentAfterTheRun = -1;
    int connectionsAfterTheRun = -1;
    EXPECT_EQ(start(*form,
                  [&](TForm_Remetron& open) {
                      openAfterTheRun = leftOpen(open);
                      boxesAfterTheRun = boxes.texts();
                      sentAfterTheRun = smtp.messages().size();
                      connectionsAfterTheRun = serverConnections();
                      // Met now, and started by hand: the run goes through.
                      mendField(open, row.field, smtp);
                      QTest::mouseClick(open.Button3, Qt::LeftButton);
                  }),
        0);
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(openAfterTheRun);
    EXPECT_TRUE(boxesAfterTheRun.isEmpty()) << boxesAfterTheRun.join(u'|').toStdString();
    EXPECT_EQ(sentAfterTheRun, 0);
    EXPECT_EQ(connectionsAfterTheRun, connectionsBefore) << "the database was reached";
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_EQ(log.lines().first(), QStringLiteral("Run not started: ") + row.log) << log.text().toStdString();

    EXPECT_TRUE(platform::Application::terminated());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    Letter letter;
    if (row.clockOnASunday)
        letter.generated = sunday;
    expectTheOnlyLetter(smtp, due, letter);
}

INSTANTIATE_TEST_SUITE_P(Rows, Precondition,
    testing::Values(PreconditionRow {"EmptyHost", Field::Host, QString(), false,
                        QStringLiteral("the setting for the database server (host) is empty")},
        PreconditionRow {"EmptyBanco", Field::Banco, QString(), false,
            QStringLiteral("the setting for the database name (banco) is empty")},
        PreconditionRow {"EmptyUsuarioEmail", Field::UsuarioEmail, QString(), false,
            QStringLiteral("the setting for the sending mailbox (usuarioemail) is empty")},
        PreconditionRow {"RunDateOnASunday", Field::DateEdit, sunday.date().toString(Qt::ISODate), false,
            QStringLiteral("the run date 2026-12-13 is a Sunday")},
        PreconditionRow {"StartedOnASunday", Field::DateEdit, QString(), true,
            QStringLiteral("the run date 2026-12-13 is a Sunday")}),
    RowName());

struct OpeningRow {
    const char* name;
    Field field;
    QString value;
    QString error; // a pattern for the error's own message, in the log (English here)
    QString boxError; // ... and in the box, in Portuguese whatever the log's language
    friend void PrintTo(const OpeningRow& row, std::ostream* out) { printRowName(row, out); }
};

class OpeningFailure : public RunFixture, public testing::WithParamInterface<OpeningRow> { };

TEST_P(OpeningFailure, ShowsTheErrorWithTheSelectionsSqlAndLeavesTheWindowOpen)
{
    const OpeningRow& row = GetParam();
    const SmtpServer smtp;
    const Due due = seedOneDueCustomer(smtp);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    const auto form = window();
    breakField(*form, row.field, row.value);

    bool openAfterTheRun = false;
    QStringList boxesAfterTheRun;
    EXPECT_EQ(start(*form,
                  [&](TForm_Remetron& open) {
                      openAfterTheRun = leftOpen(open);
                      boxesAfterTheRun = boxes.texts();
                      boxes.clear();
                      // Mended, "Disparar" connects afresh and the run goes through.
                      mendField(open, row.field, smtp);
                      QTest::mouseClick(open.Button3, Qt::LeftButton);
                  }),
        0);
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(openAfterTheRun);
    ASSERT_EQ(boxesAfterTheRun.size(), 1) << boxesAfterTheRun.join(u'|').toStdString();
    const QString& box = boxesAfterTheRun.first();
    // The selection's text, as the database layer holds it.
    const ErpDatabase database;
    QString sql;
    for (const QString& line : database.qordem.sql())
        sql += line + QStringLiteral("\r\n");
    const QRegularExpression expected(QRegularExpression::anchoredPattern(QStringLiteral("Erro: (?:")
        + row.boxError + QStringLiteral(")\r\rsql: ") + QRegularExpression::escape(sql)));
    EXPECT_TRUE(expected.match(box).hasMatch()) << box.toStdString();
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern(
                               QStringLiteral("Run not started: the database could not be opened: (?:")
                               + row.error + QLatin1Char(')')))
            .match(log.lines().first())
            .hasMatch())
        << log.text().toStdString();
    EXPECT_FALSE(log.contains(erp.password()) || log.contains(QStringLiteral("errada")));

    EXPECT_TRUE(platform::Application::terminated());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    expectTheOnlyLetter(smtp, due, {});
}

INSTANTIATE_TEST_SUITE_P(Rows, OpeningFailure,
    testing::Values(OpeningRow {"PortNotAWholeNumber", Field::Porta, QStringLiteral("33o6"),
                        QStringLiteral("'33o6' is not a valid integer value"),
                        QStringLiteral("'33o6' is not a valid integer value")},
        OpeningRow {"WrongPassword", Field::Senha, QStringLiteral("errada"),
            QStringLiteral(
                "access denied: Access denied for user 'erp'@'127\\.0\\.0\\.1' \\(using password: YES\\)"),
            QStringLiteral(
                "acesso negado: Access denied for user 'erp'@'127\\.0\\.0\\.1' \\(using password: YES\\)")},
        OpeningRow {"UnknownDatabase", Field::Banco, QStringLiteral("erp_nao_existe"),
            QStringLiteral("database not found: Unknown database 'erp_nao_existe'"),
            QStringLiteral("banco de dados não encontrado: Unknown database 'erp_nao_existe'")}),
    RowName());

// ---- Letters that were not delivered

struct UndeliveredRow {
    const char* name;
    QString betaEmail;
    QString gamaEmail;
    QStringList refused; // by the SMTP server, at RCPT
    int sendBoxes; // the boxes of the failed sends, before the summary
    QString summary; // the last box
    QList<int> delivered; // customer codes, in the order of sending
    // A second run, against a server that refuses nobody.
    QList<int> deliveredOnTheSecondRun;
    QStringList boxesOfTheSecondRun;
    friend void PrintTo(const UndeliveredRow& row, std::ostream* out) { printRowName(row, out); }
};

class Undelivered : public RunFixture, public testing::WithParamInterface<UndeliveredRow> { };

TEST_P(Undelivered, IsListedAtTheEndAndNotRecordedSoTheNextRunTriesAgain)
{
    const UndeliveredRow& row = GetParam();
    SmtpServer::Options options;
    options.refusedRecipients = row.refused;
    const auto smtp = std::make_unique<SmtpServer>(options);
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    const auto addresses = [](const QString& email) { return QStringList {email.trimmed()}; };
    const QMap<int, Due> customers {
        {1,
            {1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), {QStringLiteral("a@cliente.test")},
                QStringLiteral("BOMBA A"), 400}},
        {2,
            {2, QStringLiteral("BETA"), row.betaEmail, addresses(row.betaEmail), QStringLiteral("BOMBA B"),
                500}},
        {3,
            {3, QStringLiteral("GAMA"), row.gamaEmail, addresses(row.gamaEmail), QStringLiteral("BOMBA C"),
                600}},
    };
    for (const Due& due : customers)
        seedDue(due);
    writeIni(*smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(90));
    ModalBoxWatcher boxes;
    {
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
    }
    EXPECT_FALSE(watchdog.fired());
    // The run completes all the same.
    EXPECT_TRUE(platform::Application::terminated());
    ASSERT_EQ(boxes.texts().size(), row.sendBoxes + 1) << boxes.texts().join(u'|').toStdString();
    for (int i = 0; i < row.sendBoxes; ++i)
        EXPECT_TRUE(boxes.texts()[i].startsWith(
            QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to send MailTo.\r\n550")))
            << boxes.texts()[i].toStdString();
    EXPECT_EQ(boxes.texts().last(), row.summary);
    EXPECT_EQ(boxes.captions(), QStringList(boxes.texts().size(), QStringLiteral("Remetron")));

    QList<SmtpServer::Message> messages = smtp->messages();
    ASSERT_EQ(messages.size(), row.delivered.size());
    QList<QStringList> expectedAgenda;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        expectLetter(*smtp, messages[i], customers[row.delivered[i]], {});
        expectedAgenda << agendaRow(customers[row.delivered[i]]);
    }
    EXPECT_EQ(agenda(), expectedAgenda);
    QList<int> sorted = row.delivered;
    std::ranges::sort(sorted);
    EXPECT_EQ(marked(), sorted);
    EXPECT_EQ(folder.iniKeys(), IniFolder::programKeys());
    // Each failed letter in the log with the failure's text (the server's reply with it, on the same
    // line), no secret.
    const QStringList failedLines = log.lines().filter(QStringLiteral(" failed: "));
    EXPECT_EQ(failedLines.size(), 3 - row.delivered.size()) << log.text().toStdString();
    EXPECT_EQ(failedLines.filter(QStringLiteral("failed: SMTP Error: Unable to send MailTo. 550")).size(),
        row.sendBoxes)
        << log.text().toStdString();
    EXPECT_FALSE(log.contains(smtp->options().password)) << log.text().toStdString();
    // A letter refused at RCPT reached the server; one the form cannot address never did.
    expectOneSessionPerLetter(*smtp, static_cast<int>(row.delivered.size()) + row.sendBoxes);

    // The next run, with a server that takes every recipient: the letters that failed go now, and
    // nothing twice.
    const SmtpServer permissive;
    boxes.clear();
    {
        const auto form = window();
        form->portaemail->setText(QString::number(permissive.port()));
        EXPECT_EQ(start(*form), 0);
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(platform::Application::terminated());
    EXPECT_EQ(boxes.texts(), row.boxesOfTheSecondRun);
    messages = permissive.messages();
    ASSERT_EQ(messages.size(), row.deliveredOnTheSecondRun.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        expectLetter(permissive, messages[i], customers[row.deliveredOnTheSecondRun[i]], {});
        expectedAgenda << agendaRow(customers[row.deliveredOnTheSecondRun[i]]);
        sorted << row.deliveredOnTheSecondRun[i];
    }
    EXPECT_EQ(agenda(), expectedAgenda);
    std::ranges::sort(sorted);
    EXPECT_EQ(marked(), sorted);
    expectOneSessionPerLetter(permissive, static_cast<int>(row.deliveredOnTheSecondRun.size()));
}

const QString betaAddress = QStringLiteral("b@cliente.test");
const QString gamaAddress = QStringLiteral("c@cliente.test");
// An address with an angle bracket inside cannot be put into the message: the form raises.
const QString unusable = QStringLiteral("beta<b@cliente.test");

INSTANTIATE_TEST_SUITE_P(Rows, Undelivered,
    testing::Values(UndeliveredRow {"RecipientRefused", betaAddress, gamaAddress, {betaAddress}, 1,
                        QStringLiteral("Emails com problema: BETA (b@cliente.test)"), {1, 3}, {2}, {}},
        UndeliveredRow {"TwoRecipientsRefused", betaAddress, gamaAddress, {betaAddress, gamaAddress}, 2,
            QStringLiteral("Emails com problema: BETA (b@cliente.test),GAMA (c@cliente.test)"), {1}, {2, 3},
            {}},
        UndeliveredRow {"AddressTheFormCannotUse", unusable, gamaAddress, {}, 0,
            QStringLiteral("Emails com problema: BETA (beta<b@cliente.test)"), {1, 3}, {},
            {QStringLiteral("Emails com problema: BETA (beta<b@cliente.test)")}},
        UndeliveredRow {"BothKinds", unusable, gamaAddress, {gamaAddress}, 1,
            QStringLiteral("Emails com problema: BETA (beta<b@cliente.test),GAMA (c@cliente.test)"), {1}, {3},
            {QStringLiteral("Emails com problema: BETA (beta<b@cliente.test)")}}),
    RowName());

// ---- Faults between a letter's delivery and its recording

// Each case is a run with a fault injected, then a clean run, as the program starts the next day. Over
// both, every due customer gets exactly one letter and one agenda row and its orders are marked; the
// customers after the fault are reached in the faulty run itself, unless the database is gone.
struct FaultRow {
    const char* name;
    QString column {}; // agenda.observacao's definition; empty: the schema's
    QString betaProduto {}; // empty: "BOMBA B"
    bool refuseBeta = false; // a trigger refuses Beta's agenda row in the faulty run
    int idleLimit = 0; // the server's wait_timeout in the faulty run, and the boxes wait past it
    bool killAfterBeta = false; // the database server is killed once Beta's letter is delivered
    bool restartAtOnce = false; // ... and started again at once
    bool dropConnectionAfterBeta
        = false; // the program's connection is killed once Beta's letter is delivered
    int lockKeptSeconds = 0; // ... and its lock is then taken for this long by another session: as
                             // a server that ends the lost session late would keep it, or another copy
    bool faultRunCompletes = true;
    QStringList faultRunLog {}; // parts of lines the faulty run logs
    QStringList cleanRunLog {};
    friend void PrintTo(const FaultRow& row, std::ostream* out) { printRowName(row, out); }
};

// A server of the case's own, since the case may kill it; its commits durable as a real server's are,
// so that a kill loses nothing that was committed.
struct OwnServer {
    MariaDbServer server {{QStringLiteral("--innodb-flush-log-at-trx-commit=1")}};
};

class Fault : protected OwnServer, public RunFixture, public testing::WithParamInterface<FaultRow> {
protected:
    Fault()
        : RunFixture(OwnServer::server)
    {
    }

    // Starts the program on a new window as its main block does; true when the run left the window
    // open, which is then closed (as a user would, or the session's end).
    bool runOnce(const std::function<void()>& whenLeftOpen = {})
    {
        const auto form = window();
        bool leftOpenAfterTheRun = false;
        EXPECT_EQ(start(*form,
                      [&](TForm_Remetron& open) {
                          leftOpenAfterTheRun = true;
                          if (whenLeftOpen)
                              whenLeftOpen();
                          open.close();
                      }),
            0);
        return leftOpenAfterTheRun;
    }

    QMap<int, int> agendaRowsPerCustomer()
    {
        QMap<int, int> rows;
        for (const QStringList& row :
            erp.sql().rows(QStringLiteral("SELECT cliente, COUNT(*) FROM agenda GROUP BY cliente")))
            rows[row[0].toInt()] = row[1].toInt();
        return rows;
    }

    QMap<QString, int> lettersPerAddress(const SmtpServer& smtp)
    {
        QMap<QString, int> letters;
        for (const SmtpServer::Message& message : smtp.messages())
            ++letters[message.rcptTos.first()];
        return letters;
    }
};

TEST_P(Fault, EveryDueCustomerGetsOneLetterAndOneAgendaRowOverTheFaultyAndACleanRun)
{
    const FaultRow& row = GetParam();
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    const QString betaProduto = row.betaProduto.isEmpty() ? QStringLiteral("BOMBA B") : row.betaProduto;
    const QList<Due> customers {{1, QStringLiteral("CLIENTE A"), QStringLiteral("a@cliente.test"), {},
                                    QStringLiteral("BOMBA A"), 400},
        {2, QStringLiteral("CLIENTE B"), QStringLiteral("b@cliente.test"), {}, betaProduto, 500},
        {3, QStringLiteral("CLIENTE C"), QStringLiteral("c@cliente.test"), {}, QStringLiteral("BOMBA C"),
            600},
        {4, QStringLiteral("CLIENTE D"), QStringLiteral("d@cliente.test"), {}, QStringLiteral("BOMBA D"),
            700}};
    // The ERP takes any product name; its agenda is what the case is about.
    erp.sql().execute(QStringLiteral("ALTER TABLE produto MODIFY nome TEXT CHARACTER SET utf8mb4 NOT NULL"));
    for (const Due& due : customers)
        seedDue(due);
    if (!row.column.isEmpty())
        erp.sql().execute(QStringLiteral("ALTER TABLE agenda MODIFY observacao %1").arg(row.column));
    if (row.refuseBeta)
        erp.sql().execute(QStringLiteral(
            "CREATE TRIGGER recusa_beta BEFORE INSERT ON agenda FOR EACH ROW BEGIN IF NEW.cliente = 2 THEN "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'agenda bloqueada para o cliente 2'; END IF; END"));
    if (row.idleLimit > 0)
        erp.sql().execute(QStringLiteral("SET GLOBAL wait_timeout = %1").arg(row.idleLimit));
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(120));
    // Nobody at the desk: each box waits past the server's idle limit.
    ModalBoxWatcher boxes(std::chrono::milliseconds(row.idleLimit > 0 ? (row.idleLimit + 2) * 1000 : 10));

    // The fault that comes from outside the program, at the first turn of the event loop after Beta's
    // letter went.
    QTimer fault;
    fault.setInterval(0);
    std::optional<SqlSession> lingering;
    std::thread lingeringEnds;
    QObject::connect(&fault, &QTimer::timeout, [&] {
        if (smtp.messages().size() < 2)
            return;
        fault.stop();
        if (row.dropConnectionAfterBeta) {
            // The connection that holds the run's lock is the program's.
            const QString lockName = QStringLiteral("LEFT(CONCAT('remetron.lembretes.', DATABASE()), 64)");
            const QString id = erp.sql().value(QStringLiteral("SELECT IS_USED_LOCK(%1)").arg(lockName));
            erp.sql().execute(QStringLiteral("KILL CONNECTION %1").arg(id));
            if (row.lockKeptSeconds > 0) {
                // Taken as soon as the killed session gives it back, and given back from a thread of its
                // own: the program waits in its own statement meanwhile.
                lingering.emplace(server.userSession(erp.database()));
                ASSERT_EQ(lingering->value(QStringLiteral("SELECT GET_LOCK(%1, 10)").arg(lockName)),
                    QStringLiteral("1"));
                lingeringEnds = std::thread([&lingering, lockName, seconds = row.lockKeptSeconds] {
                    lingering->value(
                        QStringLiteral("SELECT SLEEP(%1) + RELEASE_LOCK(%2)").arg(seconds).arg(lockName));
                });
            }
            return;
        }
        if (row.restartAtOnce) {
            server.restart();
            erp.reconnect();
        } else {
            server.kill();
        }
    });
    if (row.killAfterBeta || row.dropConnectionAfterBeta)
        fault.start();

    const bool leftOpen = runOnce([&] {
        if (row.killAfterBeta && !row.restartAtOnce) {
            server.restart();
            erp.reconnect();
        }
    });
    fault.stop();
    if (lingeringEnds.joinable())
        lingeringEnds.join();
    lingering.reset();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(leftOpen, !row.faultRunCompletes) << boxes.texts().join(u'|').toStdString();
    const QStringList faultBoxes = boxes.texts();
    const QString faultLog = log.text();
    const QMap<QString, int> lettersAfterTheFault = lettersPerAddress(smtp);
    const QMap<int, int> rowsAfterTheFault = agendaRowsPerCustomer();
    for (const QString& part : row.faultRunLog)
        EXPECT_TRUE(faultLog.contains(part)) << part.toStdString() << "\n" << faultLog.toStdString();
    if (row.refuseBeta) {
        EXPECT_TRUE(faultBoxes.contains(QStringLiteral("agenda bloqueada para o cliente 2")))
            << faultBoxes.join(u'|').toStdString();
        erp.sql().execute(QStringLiteral("DROP TRIGGER recusa_beta"));
    }
    if (row.idleLimit > 0)
        erp.sql().execute(QStringLiteral("SET GLOBAL wait_timeout = 28800"));
    if (row.faultRunCompletes) {
        // The customers after the fault were not kept waiting.
        EXPECT_EQ(lettersAfterTheFault.value(QStringLiteral("c@cliente.test")), 1);
        EXPECT_EQ(lettersAfterTheFault.value(QStringLiteral("d@cliente.test")), 1);
        EXPECT_EQ(rowsAfterTheFault.value(3), 1);
        EXPECT_EQ(rowsAfterTheFault.value(4), 1);
    }

    log.clear();
    boxes.clear();
    EXPECT_FALSE(runOnce());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    for (const QString& part : row.cleanRunLog)
        EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.text().toStdString();

    QMap<QString, int> oneLetterEach;
    QMap<int, int> oneRowEach;
    for (const Due& due : customers) {
        oneLetterEach[due.email] = 1;
        oneRowEach[due.codigo] = 1;
    }
    EXPECT_EQ(lettersPerAddress(smtp), oneLetterEach);
    EXPECT_EQ(agendaRowsPerCustomer(), oneRowEach);
    // One log-in per letter; a run cut short leaves at most its prepared sessions unused, never
    // logged in.
    const SmtpServer::Sessions seen = smtp.sessions();
    EXPECT_EQ(seen.auths, static_cast<int>(customers.size()));
    if (row.faultRunCompletes)
        EXPECT_EQ(seen.sessions, static_cast<int>(customers.size()));
    else
        EXPECT_LE(seen.sessions, static_cast<int>(customers.size()) + platform::SmtpClient::maxConnections);
    EXPECT_LE(seen.mostAtOnce, platform::SmtpClient::maxConnections);
    EXPECT_EQ(marked(), QList<int>({1, 2, 3, 4}));
    // Beta's note as the column holds it, dated the day of delivery.
    EXPECT_EQ(erp.count(QStringLiteral("agenda"),
                  QStringLiteral("cliente = 2 AND data = CURRENT_DATE AND observacao LIKE 'Equipamento: %'")),
        1);
    // Nothing is left to record.
    const DeliveryJournal::Contents journal = DeliveryJournal::read(journalPath());
    EXPECT_EQ(journal.entries.size(), 4);
    for (const DeliveryJournal::Entry& entry : journal.entries)
        EXPECT_EQ(entry.state, DeliveryJournal::State::Recorded) << entry.letter.codigo;
    // No secret and no letter text in the log.
    const QString wholeLog = faultLog + log.text();
    EXPECT_FALSE(wholeLog.contains(smtp.options().password));
    EXPECT_FALSE(wholeLog.contains(erp.password()));
    EXPECT_FALSE(wholeLog.contains(QStringLiteral("Informamos")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Fault,
    testing::Values(
        FaultRow {.name = "trigger_refuses_one_agenda_row",
            .refuseBeta = true,
            .faultRunLog = {QStringLiteral("Letter to customer 2 (CLIENTE B) not recorded: agenda bloqueada"),
                QStringLiteral("Letter to customer 4 (CLIENTE D) recorded"),
                QStringLiteral("Run summary: 4 delivered, 3 recorded, 0 failed, 1 not recorded")},
            .cleanRunLog = {QStringLiteral("Letter to customer 2 (product BOMBA B, delivered "),
                QStringLiteral("recorded later from the journal"),
                QStringLiteral("Run summary: 0 delivered, 0 recorded, 0 failed, 0 not recorded, 1 recorded "
                               "from the journal")}},
        FaultRow {.name = "box_open_past_the_servers_idle_limit",
            .refuseBeta = true,
            .idleLimit = 1,
            .faultRunLog = {QStringLiteral("The connection to the database was lost; connecting again"),
                QStringLiteral("Connected again; the run's lock is held again"),
                QStringLiteral("Letter to customer 4 (CLIENTE D) recorded")},
            .cleanRunLog = {QStringLiteral("recorded later from the journal")}},
        FaultRow {.name = "product_name_of_10000_characters_strict_mode",
            .column = QStringLiteral("VARCHAR(255) CHARACTER SET latin1"),
            .betaProduto = QString(10000, u'X'),
            .faultRunLog = {QStringLiteral("Letter to customer 2 (CLIENTE B) recorded")}},
        FaultRow {.name = "four_byte_character_in_a_latin1_agenda_strict_mode",
            .column = QStringLiteral("VARCHAR(255) CHARACTER SET latin1"),
            .betaProduto = QStringLiteral("BOMBA \U0001F680 TURBO"),
            .faultRunLog = {QStringLiteral("Letter to customer 2 (CLIENTE B) recorded")}},
        FaultRow {.name = "database_killed_between_letters",
            .killAfterBeta = true,
            .faultRunCompletes = false,
            .faultRunLog = {QStringLiteral("Letter to customer 2 (CLIENTE B) delivered"),
                QStringLiteral("Run ended: the database cannot be reached again")},
            .cleanRunLog = {QStringLiteral("recorded later from the journal"),
                QStringLiteral("Letter to customer 4 (CLIENTE D) recorded")}},
        // Right after a statement answered: the loss shows under the letter's own statements.
        FaultRow {.name = "connection_dropped_right_after_a_letter",
            .dropConnectionAfterBeta = true,
            .faultRunLog = {QStringLiteral("The connection to the database was lost; connecting again"),
                QStringLiteral("Connected again; the run's lock is held again"),
                QStringLiteral("Letter to customer 2 (CLIENTE B) recorded"),
                QStringLiteral("Run summary: 4 delivered, 4 recorded, 0 failed, 0 not recorded")}},
        FaultRow {.name = "connection_dropped_and_its_lock_kept_a_while",
            .dropConnectionAfterBeta = true,
            .lockKeptSeconds = 2,
            .faultRunLog = {QStringLiteral("The connection to the database was lost; connecting again"),
                QStringLiteral("Connected again; the run's lock is held again"),
                QStringLiteral("Run summary: 4 delivered, 4 recorded, 0 failed, 0 not recorded")}},
        // Another copy took the lock while the connection was lost, and keeps it past the wait: the
        // customers after the fault are that copy's, or the next run's.
        FaultRow {.name = "connection_dropped_and_the_lock_taken_by_another_copy",
            .dropConnectionAfterBeta = true,
            .lockKeptSeconds = 12,
            .faultRunCompletes = false,
            .faultRunLog
            = {QStringLiteral("Run ended: another copy of the program took the reminders of this "
                              "database while the connection was lost")},
            .cleanRunLog = {QStringLiteral("Letter to customer 4 (CLIENTE D) recorded")}},
        FaultRow {.name = "database_restarted_between_letters",
            .killAfterBeta = true,
            .restartAtOnce = true,
            .faultRunLog = {QStringLiteral("Connected again; the run's lock is held again"),
                QStringLiteral("Letter to customer 2 (CLIENTE B) recorded")}}),
    RowName());

// A delivered letter whose agenda row keeps being refused is never sent again: each run tries to
// record it and says why it cannot, until one can.
TEST_F(RunFixture, ALetterWhoseRecordingKeepsFailingIsNeverSentAgain)
{
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    seedDue(
        {1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), {}, QStringLiteral("BOMBA A"), 400});
    seedDue(
        {2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test"), {}, QStringLiteral("BOMBA B"), 500});
    erp.sql().execute(QStringLiteral(
        "CREATE TRIGGER recusa_beta BEFORE INSERT ON agenda FOR EACH ROW BEGIN IF NEW.cliente = 2 THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'agenda bloqueada'; END IF; END"));
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(90));
    ModalBoxWatcher boxes;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        if (run == 3)
            erp.sql().execute(QStringLiteral("DROP TRIGGER recusa_beta"));
        boxes.clear();
        log.clear();
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
        EXPECT_EQ(boxes.texts(), run < 3 ? QStringList {QStringLiteral("agenda bloqueada")} : QStringList());
        EXPECT_EQ(smtp.messages().size(), 2);
        EXPECT_EQ(erp.count(QStringLiteral("agenda"), QStringLiteral("cliente = 2")), run < 3 ? 0 : 1);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("recorded later from the journal"))) << log.text().toStdString();
    EXPECT_EQ(marked(), QList<int>({1, 2}));
    // The runs that only recorded opened no session.
    expectOneSessionPerLetter(smtp, 2);
}

// A run whose every letter is refused before it could go opens no session to the mail server.
TEST_F(RunFixture, ARunWhoseLettersCannotGoOpensNoSession)
{
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    seedDue({1, QStringLiteral("ALFA"), QStringLiteral("alfa<a@cliente.test"), {}, QStringLiteral("BOMBA A"),
        400});
    seedDue({2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test\r\nRCPT TO:<c@fora.test>"), {},
        QStringLiteral("BOMBA B"), 500});
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    {
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
    }
    EXPECT_FALSE(watchdog.fired());
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Emails com problema: ALFA")))
        << boxes.texts().join(u'|').toStdString();
    EXPECT_TRUE(smtp.messages().isEmpty());
    expectOneSessionPerLetter(smtp, 0);
}

// The program never sends a letter it could not account for: a journal that cannot be written stops
// the run before the first letter, with a box that says why.
TEST_F(RunFixture, AJournalThatCannotBeWrittenStopsTheRunBeforeTheFirstLetter)
{
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    seedDue(
        {1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), {}, QStringLiteral("BOMBA A"), 400});
    writeIni(smtp, false, true);
    // The state folder's place is taken by a file.
    {
        QFile file(state.file(QStringLiteral("remetron")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    const auto form = window();
    bool openAfterTheRun = false;
    EXPECT_EQ(start(*form,
                  [&](TForm_Remetron& open) {
                      openAfterTheRun = leftOpen(open);
                      open.close();
                  }),
        0);
    EXPECT_TRUE(openAfterTheRun);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(
        boxes.texts().first().startsWith(QStringLiteral("Erro: o diário de envios não pode ser gravado")))
        << boxes.texts().first().toStdString();
    EXPECT_TRUE(smtp.messages().isEmpty());
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Run not started: the delivery journal cannot be written: ")))
        << log.text().toStdString();
    expectOneSessionPerLetter(smtp, 0);
}

// A disk that fills up before the first letter: the box says that no letter was sent, as none was;
// the next run sends every letter once.
TEST_F(RunFixture, AJournalThatFillsTheDiskBeforeTheFirstLetterSaysNoneWasSent)
{
    const SmtpServer smtp;
    const Due first = seedOneDueCustomer(smtp);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    {
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
    }
    ASSERT_EQ(smtp.messages().size(), 1);
    const Due second {2, QStringLiteral("SEGUNDO"), QStringLiteral("s@cliente.test"),
        {QStringLiteral("s@cliente.test")}, QStringLiteral("BOMBA S"), 400};
    seedDue(second);
    {
        // Opening rewrites nothing; the first line of the run finds no room.
        const FileSizeLimit full(static_cast<rlim_t>(QFileInfo(journalPath()).size()));
        const auto form = window();
        bool openAfterTheRun = false;
        EXPECT_EQ(start(*form,
                      [&](TForm_Remetron& open) {
                          openAfterTheRun = leftOpen(open);
                          open.close();
                      }),
            0);
        EXPECT_TRUE(openAfterTheRun);
    }
    ASSERT_EQ(boxes.texts().size(), 1) << boxes.texts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.texts().first().startsWith(
        QStringLiteral("Erro: o diário de envios não pode ser gravado, e nenhum email foi enviado.\r\r")))
        << boxes.texts().first().toStdString();
    EXPECT_EQ(smtp.messages().size(), 1);

    boxes.clear();
    {
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    ASSERT_EQ(smtp.messages().size(), 2);
    EXPECT_EQ(agenda(), QList<QStringList>({agendaRow(first), agendaRow(second)}));
}

// The server refuses the copy to the sending mailbox: every letter fails, and the box (in Portuguese)
// and the log (in the reader's language) name the refused address, which is not the customer's. Once
// it is taken, each customer gets one letter.
TEST_F(RunFixture, ARefusedCopyToTheSenderNamesTheSendersAddress)
{
    SmtpServer::Options options;
    options.refusedRecipients = {options.user};
    const auto refusing = std::make_unique<SmtpServer>(options);
    const Due due = seedOneDueCustomer(*refusing);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    {
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
    }
    const QString refused = QStringLiteral("(refused: <%1>)").arg(options.user);
    ASSERT_EQ(boxes.texts().size(), 2) << boxes.texts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.texts().first().startsWith(
        QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to send MailTo.\r\n550")));
    EXPECT_TRUE(boxes.texts().first().endsWith(QStringLiteral("(recusado: <%1>)").arg(options.user)))
        << boxes.texts().first().toStdString();
    EXPECT_EQ(log.lines().filter(QStringLiteral(" failed: ")).filter(refused).size(), 1)
        << log.text().toStdString();
    EXPECT_TRUE(refusing->messages().isEmpty());

    const SmtpServer permissive;
    boxes.clear();
    {
        const auto form = window();
        form->portaemail->setText(QString::number(permissive.port()));
        EXPECT_EQ(start(*form), 0);
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    expectTheOnlyLetter(permissive, due, {});
}

// One ERP, one memory of its letters. Beta's letter is delivered and its agenda row refused; then a run
// under another account (another journal), or under the same account with the server written
// otherwise, meets the ERP while the row is still refused, and again once it is taken; then the first
// copy runs again. Over all the runs every customer holds one letter, one Message-ID and one agenda row.
struct MemoryRow {
    const char* name;
    bool otherAccount; // a state folder of its own
    const char* host; // how the later runs write the database server
    bool sharedNoteLost; // the ERP's note of the delivery is gone (the database was away at the 250)
    friend void PrintTo(const MemoryRow& row, std::ostream* out) { printRowName(row, out); }
};

class OneMemory : public RunFixture, public testing::WithParamInterface<MemoryRow> { };

TEST_P(OneMemory, ADeliveredLetterIsNeverSentAgainByAnotherCopy)
{
    const MemoryRow& row = GetParam();
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    const QList<Due> customers {{1, QStringLiteral("CLIENTE A"), QStringLiteral("a@cliente.test"), {},
                                    QStringLiteral("BOMBA A"), 400},
        {2, QStringLiteral("CLIENTE B"), QStringLiteral("b@cliente.test"), {}, QStringLiteral("BOMBA B"),
            500},
        {3, QStringLiteral("CLIENTE C"), QStringLiteral("c@cliente.test"), {}, QStringLiteral("BOMBA C"),
            600}};
    for (const Due& due : customers)
        seedDue(due);
    erp.sql().execute(QStringLiteral(
        "CREATE TRIGGER recusa_beta BEFORE INSERT ON agenda FOR EACH ROW BEGIN IF NEW.cliente = 2 THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'agenda bloqueada para o cliente 2'; END IF; END"));
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(120));
    ModalBoxWatcher boxes;
    const auto runOnce = [&](const QString& host) {
        const auto form = window();
        form->host->setText(host);
        EXPECT_EQ(start(*form), 0);
    };

    runOnce(erp.host());
    EXPECT_EQ(smtp.messages().size(), 3);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 2);
    if (row.sharedNoteLost)
        erp.sql().execute(QStringLiteral("DELETE FROM remetron_delivered_letters"));
    {
        const TempDir otherState;
        std::optional<ScopedEnvironment> otherHome;
        if (row.otherAccount)
            otherHome.emplace("XDG_STATE_HOME", otherState.path());
        boxes.clear();
        runOnce(QString::fromLatin1(row.host));
        EXPECT_EQ(smtp.messages().size(), 3) << log.text().toStdString();
        EXPECT_TRUE(boxes.texts().contains(QStringLiteral("agenda bloqueada para o cliente 2")))
            << boxes.texts().join(u'|').toStdString();
        erp.sql().execute(QStringLiteral("DROP TRIGGER recusa_beta"));
        runOnce(QString::fromLatin1(row.host));
    }
    boxes.clear();
    runOnce(erp.host());
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();

    QMap<QString, QStringList> messageIds;
    for (const SmtpServer::Message& message : smtp.messages())
        messageIds[message.rcptTos.first()]
            << ParsedMail::parse(message.content).header(QStringLiteral("Message-ID"));
    QMap<int, int> rows;
    for (const QStringList& counted :
        erp.sql().rows(QStringLiteral("SELECT cliente, COUNT(*) FROM agenda GROUP BY cliente")))
        rows[counted[0].toInt()] = counted[1].toInt();
    for (const Due& due : customers) {
        EXPECT_EQ(messageIds.value(due.email).size(), 1) << due.email.toStdString();
        EXPECT_EQ(rows.value(due.codigo), 1) << due.codigo;
    }
    EXPECT_EQ(marked(), QList<int>({1, 2, 3}));
    EXPECT_EQ(erp.count(QStringLiteral("remetron_delivered_letters")), 0);
}

INSTANTIATE_TEST_SUITE_P(Copies, OneMemory,
    testing::Values(MemoryRow {"another_account", true, "127.0.0.1", false},
        MemoryRow {"another_account_by_name", true, "localhost", false},
        MemoryRow {"same_account_host_written_localhost", false, "localhost", true}),
    RowName());

// The journal that is not the program's own is refused before any letter; lines it cannot read are
// kept aside and counted in the log.
TEST_F(RunFixture, AJournalLinkedElsewhereIsRefusedAndUnreadableLinesAreKept)
{
    const SmtpServer smtp;
    const Due due = seedOneDueCustomer(smtp);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    QDir().mkpath(QFileInfo(journalPath()).path());
    const QString elsewhere = state.file(QStringLiteral("another-database.jsonl"));
    {
        QFile other(elsewhere);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(
            "{\"at\":\"2026-12-09T10:00:00.000Z\",\"event\":\"sending\",\"id\":\"<1@x>\",\"cliente\":1}\n"
            "{\"at\":\"2026-12-09T10:00:01.000Z\",\"event\":\"delivered\",\"id\":\"<1@x>\"}\n");
    }
    ASSERT_TRUE(QFile::link(elsewhere, journalPath()));
    {
        const auto form = window();
        EXPECT_EQ(start(*form, [](TForm_Remetron& open) { open.close(); }), 0);
    }
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().contains(QStringLiteral("é um link simbólico")))
        << boxes.texts().first().toStdString();
    EXPECT_TRUE(smtp.messages().isEmpty());
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);

    ASSERT_TRUE(QFile::remove(journalPath()));
    {
        QFile garbled(journalPath());
        ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
        garbled.write("not a journal line\n");
    }
    boxes.clear();
    {
        const auto form = window();
        EXPECT_EQ(start(*form), 0);
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    expectTheOnlyLetter(smtp, due, {});
    const QString side = DeliveryJournal::setAsidePath(journalPath());
    EXPECT_TRUE(
        log.contains(QStringLiteral("1 unreadable lines of the delivery journal were moved to %1").arg(side)))
        << log.text().toStdString();
    QFile kept(side);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a journal line\n"));
}

// ---- A second start while a run is under way

TEST_F(RunFixture, DispararDuringARunStartedWithDispararDoesNothing)
{
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    const Due alfa {1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"),
        {QStringLiteral("a@cliente.test")}, QStringLiteral("BOMBA A"), 400};
    const Due beta {2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test"),
        {QStringLiteral("b@cliente.test")}, QStringLiteral("BOMBA B"), 500};
    seedDue(alfa);
    seedDue(beta);
    writeIni(smtp, false, true);
    LoopWatchdog watchdog(std::chrono::seconds(60));
    ModalBoxWatcher boxes;
    const auto form = window();
    // The run at start-up stops at its precondition, so the window opens.
    form->usuarioemail->clear();

    // At every pending-events point of the run, "Disparar" is pressed again.
    int nestedClicks = 0;
    QTimer presser;
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, form.get(), [&] {
        if (platform::Application::terminated()) {
            presser.stop();
            return;
        }
        ++nestedClicks;
        QTest::mouseClick(form->Button3, Qt::LeftButton);
    });
    EXPECT_EQ(start(*form,
                  [&](TForm_Remetron& open) {
                      open.usuarioemail->setText(smtp.options().user);
                      presser.start();
                      QTest::mouseClick(open.Button3, Qt::LeftButton);
                      presser.stop();
                  }),
        0);
    expectEndedWithoutABox(watchdog, boxes);
    EXPECT_GE(nestedClicks, 3);
    const QList<SmtpServer::Message> messages = smtp.messages();
    ASSERT_EQ(messages.size(), 2);
    expectLetter(smtp, messages[0], alfa, {});
    expectLetter(smtp, messages[1], beta, {});
    EXPECT_EQ(agenda(), QList<QStringList>({agendaRow(alfa), agendaRow(beta)}));
}

// ---- The program itself

// The program as a user's session starts it: a copy of the executable with a complete ERP.INI beside it
// for `erp` and `smtp`, unattended (offscreen) on a weekday clock. The program logs in with its
// built-in database account, which ERP.INI does not hold: the server gets one.
class Program {
public:
    // `now` is the program's clock (libfaketime); the servers keep the real one.
    Program(ErpFixture& erp, const SmtpServer& smtp, const QDateTime& now = ProgramCopy::aWeekdayFromNow())
        : m_now(now)
    {
        QString user, password;
        {
            const TempDir empty;
            Settings::setFolderForTesting(empty.path());
            const TForm_Remetron probe;
            user = probe.Edit1->text();
            password = probe.senha->text();
            Settings::setFolderForTesting(QString());
        }
        erp.sql().execute(QStringLiteral("CREATE USER IF NOT EXISTS %1@'127.0.0.1' IDENTIFIED BY %2; "
                                         "GRANT ALL PRIVILEGES ON `%3`.* TO %1@'127.0.0.1'")
                .arg(erp.sql().quote(user), erp.sql().quote(password), erp.database()));

        m_copy.folder().writeIni(settingsFor(erp, smtp).iniBytes());
        m_copy.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_copy.trustOnly(TestCertificates::shared().caFile());
        m_copy.setClock(m_now);
    }

    // The program's delivery journal of this ERP database, named after its identity.
    QString journalPath(ErpFixture& erp) const
    {
        return m_copy.stateHome() + QStringLiteral("/remetron/")
            + DeliveryJournal::fileName({QString(), 0, QString(), erp.erpIdentity()});
    }
    QString iniPath() const { return m_copy.iniPath(); }
    const QDateTime& now() const { return m_now; }

    // A new process of the program; the caller waits for it, or kills it.
    std::unique_ptr<QProcess> start() const { return m_copy.start(); }

    // Starts the program and expects it to run to its end and exit with 0 within a minute.
    void runToTheEnd() const
    {
        const std::unique_ptr<QProcess> process = start();
        const bool ended = process->waitForFinished(60000);
        if (!ended) {
            process->kill();
            process->waitForFinished(5000);
        }
        const QByteArray output = process->readAll();
        ASSERT_TRUE(ended) << "the program did not end: " << output.toStdString();
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(process->exitCode(), 0) << output.toStdString();
    }

private:
    ProgramCopy m_copy;
    // The test certificates are valid from now on only: by default the next weekday from an hour on.
    const QDateTime m_now;
};

// Waits up to `limit` for `condition`, letting events through.
TEST(Executable, RunsToTheEndExitsWithZeroAndSendsNothingTwice)
{
    ErpFixture erp;
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    erp.addCustomerWithOrder(
        1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), 1, QStringLiteral("BOMBA A"), 400);
    erp.addCustomerWithOrder(
        2, QStringLiteral("BETA"), QStringLiteral("b@cliente.test"), 2, QStringLiteral("BOMBA B"), 500);
    erp.addCustomerWithOrder(
        3, QStringLiteral("RECENTE"), QStringLiteral("r@cliente.test"), 1, QStringLiteral("BOMBA A"), 30);
    const Program program(erp, smtp);

    program.runToTheEnd();
    const QList<SmtpServer::Message> messages = smtp.messages();
    ASSERT_EQ(messages.size(), 2) << smtp.errorOutput().toStdString();
    QStringList recipients;
    for (const SmtpServer::Message& message : messages) {
        recipients << message.rcptTos.first();
        EXPECT_EQ(message.rcptTos.last(), smtp.options().user);
        const ParsedMail parsed = ParsedMail::parse(message.content);
        const QStringList lines = receivedLines(parsed);
        ASSERT_EQ(lines.size(), 16);
        // The program's own clock: the day faketime gave it.
        EXPECT_TRUE(
            lines[3].startsWith(QStringLiteral("RELATORIO GERADO: ") + dateText(program.now().date())))
            << lines[3].toStdString();
    }
    EXPECT_EQ(recipients, QStringList({QStringLiteral("a@cliente.test"), QStringLiteral("b@cliente.test")}));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 2);
    EXPECT_EQ(erp.count(QStringLiteral("agenda"),
                  QStringLiteral("cliente IN (1, 2) AND usuario = 5 AND empresa = 3")),
        2);
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 2);
    QFile ini(program.iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(ini.readAll());
    for (const QString& key : IniFolder::programKeys())
        EXPECT_TRUE(written.contains(QStringLiteral("\r\n") + key + QLatin1Char('='))) << key.toStdString();

    program.runToTheEnd();
    EXPECT_EQ(smtp.messages().size(), 2);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 2);
}

// An autostart and a manual start overlap: the second copy finds the run's lock taken and does
// nothing, even while the first waits at a box; a copy that dies lets go of the lock with its
// connection, and the next start completes. Every customer gets one letter.
TEST(Executable, TwoCopiesAtOnceNeverSendTheSameLetterTwice)
{
    ErpFixture erp;
    SmtpServer::Options options;
    options.refusedRecipients = QStringList {QStringLiteral("recusado@cliente.test")};
    const SmtpServer smtp(options);
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    constexpr int delivered = 5;
    for (int codigo = 1; codigo <= delivered; ++codigo)
        erp.addCustomerWithOrder(codigo, QStringLiteral("CLIENTE %1").arg(codigo),
            QStringLiteral("c%1@cliente.test").arg(codigo), 1, QStringLiteral("BOMBA A"), 400);
    // The last in name order: its refusal holds the first copy at enviar's box, lock in hand.
    erp.addCustomerWithOrder(99, QStringLiteral("ZULU"), QStringLiteral("recusado@cliente.test"), 1,
        QStringLiteral("BOMBA A"), 400);
    const Program program(erp, smtp);
    const QString programUser = QStringLiteral("(SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                               "db = %1 AND user <> 'root')")
                                    .arg(erp.sql().quote(erp.database()));

    const std::unique_ptr<QProcess> first = program.start();
    ASSERT_TRUE(eventually([&] { return smtp.messages().size() == delivered; }))
        << smtp.errorOutput().toStdString();
    // Its box waits for OK: the copy stays in its run.
    ASSERT_FALSE(first->waitForFinished(500));

    const std::unique_ptr<QProcess> second = program.start();
    ASSERT_TRUE(
        eventually([&] { return erp.sql().value(QStringLiteral("SELECT ") + programUser).toInt() == 2; }));
    // Connected, found the lock taken, and left its window open: nothing sent, nothing ended.
    EXPECT_FALSE(second->waitForFinished(1500));
    EXPECT_EQ(smtp.messages().size(), delivered);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), delivered);

    first->kill();
    first->waitForFinished(5000);
    second->kill();
    second->waitForFinished(5000);

    // The customer's address is put right; the next start takes the lock the dead copy held.
    erp.sql().execute(QStringLiteral("UPDATE cliente SET email = 'zulu@cliente.test' WHERE codigo = 99"));
    program.runToTheEnd();
    QStringList recipients;
    for (const SmtpServer::Message& message : smtp.messages())
        recipients << message.rcptTos.first();
    EXPECT_EQ(recipients.size(), delivered + 1);
    EXPECT_EQ(recipients.removeDuplicates(), 0) << recipients.join(u' ').toStdString();
    EXPECT_TRUE(recipients.contains(QStringLiteral("zulu@cliente.test")));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), delivered + 1);
}

// The program's clock days ahead of the database server's: a letter whose "recorded" note was lost (a
// power cut after the agenda row was written) is recorded later from the journal, dated by the
// program's clock, and the row the server dated by its own is still found: no second row.
TEST(Executable, AClockDaysAheadOfTheServersNeverGivesASecondAgendaRow)
{
    ErpFixture erp;
    const SmtpServer smtp;
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    for (int codigo = 1; codigo <= 2; ++codigo)
        erp.addCustomerWithOrder(codigo, QStringLiteral("CLIENTE %1").arg(codigo),
            QStringLiteral("%1@cliente.test").arg(codigo), codigo, QStringLiteral("BOMBA %1").arg(codigo),
            400);
    QDateTime twoDaysAhead = QDateTime::currentDateTime().addDays(2).addSecs(3600);
    while (twoDaysAhead.date().dayOfWeek() == Qt::Sunday)
        twoDaysAhead = twoDaysAhead.addDays(1);
    const Program program(erp, smtp, twoDaysAhead);
    program.runToTheEnd();
    ASSERT_EQ(erp.count(QStringLiteral("agenda")), 2);

    // Letter 2's "recorded" line lost.
    const QString journal = program.journalPath(erp);
    QByteArray id;
    for (const DeliveryJournal::Entry& entry : DeliveryJournal::read(journal).entries) {
        if (entry.letter.codigo == 2)
            id = entry.letter.messageId;
    }
    ASSERT_FALSE(id.isEmpty());
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray kept;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty() && !(line.contains("\"recorded\"") && line.contains(id)))
            kept += line + '\n';
    }
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(kept);
    file.close();
    ASSERT_EQ(DeliveryJournal::read(journal).entries.size(), 2);

    program.runToTheEnd();
    EXPECT_EQ(smtp.messages().size(), 2);
    for (int codigo = 1; codigo <= 2; ++codigo)
        EXPECT_EQ(erp.count(QStringLiteral("agenda"), QStringLiteral("cliente = %1").arg(codigo)), 1)
            << codigo;
    for (const DeliveryJournal::Entry& entry : DeliveryJournal::read(journal).entries)
        EXPECT_EQ(entry.state, DeliveryJournal::State::Recorded) << entry.letter.codigo;
}

// The real executable, started as a user's session starts it, with a fault injected in its run at
// letter 2 of 4, then started again as the next day's start would. Over both, every due customer gets
// exactly one letter (two only where the program cannot know that the first reached the server) and
// one agenda row, and its orders are marked.
//
// - The program killed (a logout, a power cut) right after the server accepted letter 2: the next
//   start records it from the journal and never sends it again.
// - The program killed during letter 2's dialogue, before the server's answer to the message: the
//   server may hold it without the program knowing; the next start sends it again with the same
//   Message-ID, for receiving systems to tell the copy.
// - The database server killed right after letter 2 was delivered: the run cannot record it and ends
//   at its box; the next start records it from the journal and reaches the customers after it.
// - A product name of 10,000 characters, or one with a four-byte character, for a latin1
//   VARCHAR(255) agenda note in strict mode: the note is cut and "?" stands in, in the same run.
enum class ProgramFault { KilledAfterAcceptance, KilledBeforeAnswer, DatabaseKilled, LongName, AstralName };

struct ProgramFaultRow {
    const char* name;
    ProgramFault fault;
    friend void PrintTo(const ProgramFaultRow& row, std::ostream* out) { printRowName(row, out); }
};

class ExecutableFault : public testing::TestWithParam<ProgramFaultRow> { };

TEST_P(ExecutableFault, EveryDueCustomerGetsOneLetterAndOneAgendaRowOverTheFaultyAndTheNextStart)
{
    const ProgramFault fault = GetParam().fault;
    // Commits as durable as a real server's, since the case may kill it.
    MariaDbServer server({QStringLiteral("--innodb-flush-log-at-trx-commit=1")});
    ErpFixture erp(ErpFixture::Charset::Latin1, server);
    SmtpServer::Options options;
    if (fault == ProgramFault::KilledBeforeAnswer)
        options.stallDataOf = 2;
    else if (fault == ProgramFault::KilledAfterAcceptance)
        options.stallQuitOf = 2;
    else if (fault == ProgramFault::DatabaseKilled) {
        options.stallQuitOf = 2;
        options.stallSeconds = 2;
    }
    const SmtpServer smtp(options);
    erp.addParametros(QStringLiteral("RAZAO LTDA"), fantasiaText);
    erp.sql().execute(QStringLiteral("ALTER TABLE produto MODIFY nome TEXT CHARACTER SET utf8mb4 NOT NULL"));
    erp.sql().execute(
        QStringLiteral("ALTER TABLE agenda MODIFY observacao VARCHAR(255) CHARACTER SET latin1"));
    const QString betaProduto = fault == ProgramFault::LongName ? QString(10000, u'X')
        : fault == ProgramFault::AstralName                     ? QStringLiteral("BOMBA \U0001F680 TURBO")
                                                                : QStringLiteral("BOMBA 2");
    const QStringList addresses {QStringLiteral("a@cliente.test"), QStringLiteral("b@cliente.test"),
        QStringLiteral("c@cliente.test"), QStringLiteral("d@cliente.test")};
    for (int codigo = 1; codigo <= 4; ++codigo)
        erp.addCustomerWithOrder(codigo, QStringLiteral("CLIENTE %1").arg(codigo), addresses[codigo - 1],
            codigo, codigo == 2 ? betaProduto : QStringLiteral("BOMBA %1").arg(codigo), 400);
    const Program program(erp, smtp);
    const QString journal = program.journalPath(erp);
    const auto noted = [&](DeliveryJournal::State state) {
        int count = 0;
        for (const DeliveryJournal::Entry& entry : DeliveryJournal::read(journal).entries)
            count += entry.state == state ? 1 : 0;
        return count;
    };

    if (fault == ProgramFault::LongName || fault == ProgramFault::AstralName) {
        program.runToTheEnd();
        // Every customer reached and recorded in the run itself.
        EXPECT_EQ(erp.count(QStringLiteral("agenda")), 4);
    } else {
        const std::unique_ptr<QProcess> process = program.start();
        // Letter 1 recorded, letter 2 at the server.
        ASSERT_TRUE(eventually([&] {
            return smtp.messages().size() == 2 && noted(DeliveryJournal::State::Recorded) == 1;
        })) << process->readAll().toStdString();
        if (fault == ProgramFault::KilledBeforeAnswer) {
            QThread::msleep(300);
        } else {
            ASSERT_TRUE(eventually([&] { return noted(DeliveryJournal::State::Delivered) == 1; }));
        }
        if (fault == ProgramFault::DatabaseKilled) {
            server.kill();
            // The session's end is answered; the run finds the database gone and waits at its box.
            QThread::msleep(4000);
            EXPECT_FALSE(process->waitForFinished(100)) << "the run's box did not wait";
        }
        process->kill();
        process->waitForFinished(5000);
        if (fault == ProgramFault::DatabaseKilled) {
            server.restart();
            erp.reconnect();
        }
        EXPECT_EQ(erp.count(QStringLiteral("agenda")), 1);
        EXPECT_EQ(noted(fault == ProgramFault::KilledBeforeAnswer ? DeliveryJournal::State::Sending
                                                                  : DeliveryJournal::State::Delivered),
            1);
        program.runToTheEnd();
    }

    QMap<QString, QStringList> messageIds;
    for (const SmtpServer::Message& message : smtp.messages())
        messageIds[message.rcptTos.first()]
            << ParsedMail::parse(message.content).header(QStringLiteral("Message-ID"));
    EXPECT_EQ(messageIds.keys(), addresses);
    for (const QString& address : addresses) {
        const QStringList& ids = messageIds.value(address);
        const bool copy = fault == ProgramFault::KilledBeforeAnswer && address.startsWith(u'b');
        ASSERT_EQ(ids.size(), copy ? 2 : 1) << address.toStdString();
        EXPECT_EQ(QStringList(ids).removeDuplicates(), ids.size() - 1)
            << "a copy has a Message-ID of its own";
    }
    for (int codigo = 1; codigo <= 4; ++codigo)
        EXPECT_EQ(erp.count(QStringLiteral("agenda"), QStringLiteral("cliente = %1").arg(codigo)), 1)
            << codigo;
    // Recorded later, dated with the moment of delivery as the program's clock told it.
    if (fault == ProgramFault::KilledAfterAcceptance || fault == ProgramFault::DatabaseKilled) {
        EXPECT_EQ(erp.count(QStringLiteral("agenda"),
                      QStringLiteral("cliente = 2 AND data = '%1' AND data_agenda = data")
                          .arg(program.now().date().toString(Qt::ISODate))),
            1);
    }
    const QString betaNote
        = erp.sql().value(QStringLiteral("SELECT observacao FROM agenda WHERE cliente = 2"));
    if (fault == ProgramFault::LongName) {
        EXPECT_EQ(betaNote, QString(QStringLiteral("Equipamento: ") + betaProduto).left(255));
    } else if (fault == ProgramFault::AstralName) {
        EXPECT_TRUE(betaNote.startsWith(QStringLiteral("Equipamento: BOMBA ? TURBO data ultima revisão: ")))
            << betaNote.toStdString();
    }
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 4);
    EXPECT_EQ(noted(DeliveryJournal::State::Recorded), 4);
}

INSTANTIATE_TEST_SUITE_P(Faults, ExecutableFault,
    testing::Values(ProgramFaultRow {"program_killed_right_after_the_server_accepted_letter_2",
                        ProgramFault::KilledAfterAcceptance},
        ProgramFaultRow {
            "program_killed_before_the_servers_answer_to_letter_2", ProgramFault::KilledBeforeAnswer},
        ProgramFaultRow {"database_killed_right_after_letter_2", ProgramFault::DatabaseKilled},
        ProgramFaultRow {"product_name_of_10000_characters_strict_mode", ProgramFault::LongName},
        ProgramFaultRow {"four_byte_character_in_a_latin1_agenda_strict_mode", ProgramFault::AstralName}),
    RowName());

} // namespace
