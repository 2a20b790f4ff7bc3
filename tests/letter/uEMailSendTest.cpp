// The mail form's sending: what enviar and enviarSemMensagemErro hand to the mail component, what the
// server receives, and how a failed send is reported. Against a real aiosmtpd server and, for what it
// will not do, the tests' scripted one.
#include "ModalBoxWatcher.h"
#include "ParsedMail.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "ScopedEnvironment.h"
#include "ScriptedSmtpServer.h"
#include "SmtpServer.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "letter/uEMail.h"
#include "mail/MailAddress.h"
#include "text/CodePage1252.h"
#include "widgets/RichEdit.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

const QDateTime fixedNow(QDate(2024, 3, 5), QTime(10, 7, 9));
const QString customer = QStringLiteral("cliente@exemplo.test");

// A mail form filled as the run fills it, with a short letter on rows 2 and 4 of its page.
std::unique_ptr<Tform_email> letterTo(const QString& para, const QString& host, quint16 port,
    const QString& user, const QString& password, bool starttls)
{
    auto form = std::make_unique<Tform_email>();
    form->EdtPara->setText(para);
    form->EdtAssunto->setText(QStringLiteral("Revisão periódica"));
    form->ACBrMail1.Host = host;
    form->ACBrMail1.Port = QString::number(port);
    form->ACBrMail1.Username = user;
    form->ACBrMail1.Password = password;
    form->ACBrMail1.SetSSL = false;
    form->ACBrMail1.SetTLS = starttls;
    form->ACBrMail1.Subject = QStringLiteral("replaced by EdtAssunto");
    form->ACBrMail1.TimeOut = 20;
    form->TextOut(2, 1, QStringLiteral("Olá Padaria São João,"), TFontStyles());
    form->TextOut(4, 1, QStringLiteral("Orçamento: € 199,90"), TFontStyles());
    form->NOMEEMPRESA = QStringLiteral("Oficina Central");
    return form;
}

class MailFormSending : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SmtpServer::Options options;
        options.refusedRecipients = QStringList {QStringLiteral("recusado@exemplo.test")};
        server = new SmtpServer(options);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        platform::setClockForTesting([] { return fixedNow; });
        sentBefore = server->messages().size();
    }
    void TearDown() override { platform::setClockForTesting({}); }

    std::unique_ptr<Tform_email> letterTo(const QString& para) const
    {
        return ::letterTo(
            para, server->host(), server->port(), server->options().user, server->options().password, true);
    }
    // The messages the server accepted during this test.
    QList<SmtpServer::Message> sent() const { return server->messages().mid(sentBefore); }

    static SmtpServer* server;
    qsizetype sentBefore = 0;
    ScopedEnvironment caFile {"SSL_CERT_FILE", TestCertificates::shared().caFile()};
    ModalBoxWatcher boxes;
};
SmtpServer* MailFormSending::server = nullptr;

TEST_F(MailFormSending, EnviarSendsTheRenderedPageWithACopyToTheSenderAndAReadReceipt)
{
    const auto form = letterTo(customer);
    EXPECT_TRUE(form->enviar());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();

    const QList<SmtpServer::Message> messages = sent();
    ASSERT_EQ(messages.size(), 1);
    const QString user = server->options().user;
    EXPECT_EQ(messages[0].mailFrom, user);
    EXPECT_EQ(messages[0].rcptTos, (QStringList {customer, user}));
    const ParsedMail mail = ParsedMail::parse(messages[0].content);
    EXPECT_EQ(mail.rawHeader(QStringLiteral("From")), QStringLiteral("\"Oficina Central\" <%1>").arg(user));
    EXPECT_EQ(mail.rawHeader(QStringLiteral("Disposition-Notification-To")),
        mail.rawHeader(QStringLiteral("From")));
    EXPECT_EQ(mail.to,
        (QList<ParsedMail::Mailbox> {{QString(), customer}, {QStringLiteral("COPIA DE EMAIL"), user}}));
    EXPECT_EQ(mail.header(QStringLiteral("Subject")), QStringLiteral("Revisão periódica"));
    ASSERT_EQ(mail.parts.size(), 1);
    // Rows 1 to 4 of the page, each as wide as the widest text, blanks where nothing was written.
    const QByteArray blank(21, ' ');
    EXPECT_EQ(mail.parts[0].payload,
        "\xEF\xBB\xBF" + blank + "\r\n" + QStringLiteral("Olá Padaria São João,\r\n").toUtf8() + blank
            + "\r\n" + QStringLiteral("Orçamento: € 199,90  \r\n").toUtf8());
}

// Shown, the form sends as it shows (FormShow): the page it then holds in its text edit, which is the
// letter a hidden form sends.
TEST_F(MailFormSending, AShownFormSendsTheSameLetterFromItsTextEdit)
{
    const auto hidden = letterTo(customer);
    ASSERT_TRUE(hidden->enviar());
    const auto shown = letterTo(customer);
    shown->show();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    ASSERT_EQ(shown->mensagem->findChildren<QTextEdit*>().size(), 1);
    EXPECT_TRUE(shown->mensagem->findChildren<QTextEdit*>().first()->isVisible());

    const QList<SmtpServer::Message> messages = sent();
    ASSERT_EQ(messages.size(), 2);
    const ParsedMail fromHidden = ParsedMail::parse(messages[0].content);
    const ParsedMail fromShown = ParsedMail::parse(messages[1].content);
    ASSERT_EQ(fromShown.parts.size(), 1);
    EXPECT_EQ(fromShown.parts[0].payload, fromHidden.parts[0].payload);
    EXPECT_TRUE(fromShown.parts[0].payload.contains(QStringLiteral("Orçamento: € 199,90").toUtf8()));
}

// The recipient field: a field with ";" is split there and each segment trimmed, empty ones skipped; a
// field without goes whole, for the component to trim and split at "," or "|". The copy comes last.
struct RecipientCase {
    const char* name;
    QString para;
    QStringList recipients;
    friend void PrintTo(const RecipientCase& row, std::ostream* out) { printRowName(row, out); }
};

class MailFormRecipients : public MailFormSending, public testing::WithParamInterface<RecipientCase> { };

TEST_P(MailFormRecipients, GoToTheServerInFieldOrderBeforeTheCopy)
{
    const auto form = letterTo(GetParam().para);
    ASSERT_TRUE(form->enviar()) << boxes.texts().join(u'|').toStdString();
    const QList<SmtpServer::Message> messages = sent();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].rcptTos, GetParam().recipients + QStringList {server->options().user});
    QStringList to;
    for (const ParsedMail::Mailbox& mailbox : ParsedMail::parse(messages[0].content).to)
        to << mailbox.second;
    EXPECT_EQ(to, messages[0].rcptTos);
}

const QString a = QStringLiteral("a@exemplo.test");
const QString b = QStringLiteral("b@exemplo.test");

INSTANTIATE_TEST_SUITE_P(Fields, MailFormRecipients,
    testing::Values(RecipientCase {"One", a, {a}},
        RecipientCase {"OneWithBlanks", QStringLiteral("  a@exemplo.test \t"), {a}},
        RecipientCase {
            "TwoBySemicolonWithBlanks", QStringLiteral(" a@exemplo.test ; b@exemplo.test "), {a, b}},
        RecipientCase {"LeadingSemicolon", QStringLiteral(";a@exemplo.test"), {a}},
        RecipientCase {"TrailingSemicolon", QStringLiteral("a@exemplo.test;"), {a}},
        RecipientCase {"BlankSegments", QStringLiteral("a@exemplo.test; ;\t; "), {a}},
        RecipientCase {"TwoByComma", QStringLiteral("a@exemplo.test,b@exemplo.test"), {a, b}},
        RecipientCase {"TwoByBar", QStringLiteral("a@exemplo.test | b@exemplo.test"), {a, b}}),
    RowName());

// A failed dialogue is shown, with the component's message right after the box's own words, and the
// caller learns the letter did not go.
struct FailureCase {
    const char* name;
    QString para;
    bool emptyHost;
    QString message; // the start of the box's text
    friend void PrintTo(const FailureCase& row, std::ostream* out) { printRowName(row, out); }
};

class MailFormFailures : public MailFormSending, public testing::WithParamInterface<FailureCase> { };

TEST_P(MailFormFailures, AreShownInABoxAndReportedAsNotDelivered)
{
    const auto form = letterTo(GetParam().para);
    if (GetParam().emptyHost)
        form->ACBrMail1.Host.clear();
    EXPECT_FALSE(form->enviar());
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(GetParam().message)) << boxes.texts()[0].toStdString();
    EXPECT_TRUE(sent().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sends, MailFormFailures,
    testing::Values(FailureCase {"EmptyHost", customer, true,
                        QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Server not informed")},
        FailureCase {"RefusedRecipient", QStringLiteral("recusado@exemplo.test"), false,
            QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to send MailTo.\r\n550")}),
    RowName());

// An address that would add a command, or a field without any address (which would send the letter
// to the copy alone), fails the assembly: the caller learns it, and nothing reaches the server.
TEST_F(MailFormSending, AFieldThatCannotBeSentSafelyIsRefusedBeforeAnyByteIsSent)
{
    const ScriptedSmtpServer scripted(QJsonObject {});
    for (const QString& para : {QStringLiteral("a@exemplo.test>\r\nRCPT TO:<intruso@exemplo.test"), QString(),
             QStringLiteral(" ; ;"), QStringLiteral("a@exemplo.test\nb@exemplo.test")}) {
        const auto form = ::letterTo(
            para, scripted.host(), scripted.port(), QStringLiteral("oficina@central.test"), QString(), false);
        EXPECT_THROW(form->enviar(), platform::InvalidAddressError) << para.toStdString();
        EXPECT_THROW(form->enviarSemMensagemErro(), platform::InvalidAddressError) << para.toStdString();
        // The run's look ahead, which decides whether a session is logged in for the letter, agrees.
        EXPECT_THROW(Tform_email::checarEnderecos(para, QStringLiteral("oficina@central.test")),
            platform::InvalidAddressError)
            << para.toStdString();
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(scripted.connections(), 0);
    for (const QString& para : {customer, QStringLiteral(" a@exemplo.test ; b@exemplo.test;")})
        EXPECT_NO_THROW(Tform_email::checarEnderecos(para, QStringLiteral("oficina@central.test")))
            << para.toStdString();
    for (const QString& sender : {QString(), QStringLiteral("oficina@central.test>\r\nDATA")})
        EXPECT_THROW(Tform_email::checarEnderecos(customer, sender), platform::InvalidAddressError)
            << sender.toStdString();
}

// Once the server has taken the message, the letter is delivered, whatever becomes of QUIT: reporting it
// as failed would have it sent again.
TEST_F(MailFormSending, AQuitLeftUnansweredAfterTheMessageStillCountsAsDelivered)
{
    const ScriptedSmtpServer scripted(QJsonObject {
        {QStringLiteral("replies"), QJsonObject {{QStringLiteral("QUIT"), QStringLiteral("<close>")}}}});
    const auto form = ::letterTo(
        customer, scripted.host(), scripted.port(), QStringLiteral("oficina@central.test"), QString(), false);
    EXPECT_TRUE(form->enviar());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(scripted.messages().size(), 1);
}

// enviarSemMensagemErro: the field goes whole to the component, no copy, and a failure goes to the
// day's error file in the current folder instead of a box.
class ErrorFile : public MailFormSending {
protected:
    void SetUp() override
    {
        MailFormSending::SetUp();
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        MailFormSending::TearDown();
    }

    QByteArray errorFile() const
    {
        QFile file(folder.file(QStringLiteral("ERRO_ENVIO_EMAIL_5-3-2024.TXT")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    TempDir folder;
    QString previous;
};

TEST_F(ErrorFile, EnviarSemMensagemErroSendsToTheFieldAloneWithoutACopy)
{
    const auto form = letterTo(QStringLiteral(" a@exemplo.test ; b@exemplo.test "));
    EXPECT_TRUE(form->enviarSemMensagemErro());
    const QList<SmtpServer::Message> messages = sent();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].rcptTos, (QStringList {a, b}));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

TEST_F(ErrorFile, HoldsTheDaysLastFailureInTheCodePageAndNothingIsShown)
{
    const auto first = letterTo(QStringLiteral("padaria@exemplo.test"));
    first->ACBrMail1.Host.clear();
    EXPECT_FALSE(first->enviarSemMensagemErro());
    EXPECT_EQ(errorFile(),
        platform::cp1252::encode(
            QStringLiteral("Erro no envio do email para padaria@exemplo.test Erro: SMTP Error: "
                           "Server not informed\r\n")));

    const auto second = letterTo(QStringLiteral("recusado@exemplo.test"));
    EXPECT_FALSE(second->enviarSemMensagemErro());
    const QByteArray text = errorFile();
    EXPECT_TRUE(text.startsWith(
        "Erro no envio do email para recusado@exemplo.test Erro: SMTP Error: Unable to send MailTo.\r\n550"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("\r\n"));
    EXPECT_EQ(text.count("\r\n"), 2) << "rewritten, not appended";
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(ErrorFile, ThatCannotBeWrittenRaisesToTheCaller)
{
    // A folder in the file's place: not even root can open it for writing.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("ERRO_ENVIO_EMAIL_5-3-2024.TXT")));
    const auto form = letterTo(customer);
    form->ACBrMail1.Host.clear();
    try {
        form->enviarSemMensagemErro();
        FAIL() << "no error";
    } catch (const platform::InOutError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("ERRO_ENVIO_EMAIL_5-3-2024.TXT")))
            << error.message().toStdString();
    }
}

} // namespace
