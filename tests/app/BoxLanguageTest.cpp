// Every box the program can show is Portuguese from its first word to its last, whatever language the
// reader's lines are in (English in this process, which installs no translation): each box is held
// against its Portuguese text and against the program's own English words, as
// translations/remetron_pt_BR.ts holds them, once the texts the ERP's system always showed ("Erro: ",
// "SMTP Error: ...") and what a server or the system answered are taken out. The real main window, a
// private MariaDB server and aiosmtpd.
#include "ErpFixture.h"
#include "FileSizeLimit.h"
#include "IniFolder.h"
#include "LoopWatchdog.h"
#include "ModalBoxWatcher.h"
#include "ProgramMessages.h"
#include "RunSettings.h"
#include "ScopedEnvironment.h"
#include "SmtpServer.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "app/Remetron.h"
#include "app/Settings.h"
#include "core/Clock.h"
#include "core/StateFolder.h"
#include "run/ErpDatabase.h"
#include "widgets/Application.h"
#include "widgets/Edit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QDateTime wednesday(QDate(2026, 12, 9), QTime(10, 5));

// What the boxes of the ERP's system always said, word for word, in whatever language: the box keeps
// them as they are.
QStringList systemTexts()
{
    QStringList texts {QStringLiteral("Erro ao enviar email.Erro:"), QStringLiteral("Emails com problema: "),
        QStringLiteral("Erro: "), QStringLiteral("SMTP Error: Server not informed"),
        QStringLiteral("SMTP Error: Unable to Login."),
        QStringLiteral("SMTP Error: Unable to send MailFrom."),
        QStringLiteral("SMTP Error: Unable to send MailTo."),
        QStringLiteral("SMTP Error: Unable to send Mail data."),
        QStringLiteral("SMTP Error: Unable to Logout."), QStringLiteral("Unable to write to "),
        QStringLiteral("sql: ")};
    const ErpDatabase database;
    for (const QString& line : database.qordem.sql()) {
        if (!line.isEmpty())
            texts << line;
    }
    return texts;
}

// The box's own words, with the system's texts and what others answered (`quoted`) taken out, hold no
// English word of the program and no English text of it.
void expectPortuguese(const QString& box, const QStringList& quoted = {})
{
    QString own = box;
    for (const QString& text : quoted + systemTexts())
        own.replace(text, QStringLiteral(" "));
    const ProgramMessages& messages = ProgramMessages::shared();
    EXPECT_TRUE(messages.englishWordsIn(own).isEmpty())
        << "English words " << messages.englishWordsIn(own).join(QStringLiteral(", ")).toStdString()
        << " in the box:\n"
        << box.toStdString();
    EXPECT_TRUE(messages.messagesIn(own, ProgramMessages::Language::English).isEmpty())
        << "English texts of the program in the box:\n"
        << box.toStdString();
}

class Boxes : public testing::Test {
protected:
    void SetUp() override
    {
        Settings::setFolderForTesting(folder.path());
        platform::setClockForTesting([] { return wednesday; });
        TForm_Remetron::setSeamsForTesting({});
        erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("REFRIGERAÇÃO CENTRAL"));
        erp.addCustomerWithOrder(1, QStringLiteral("CLIENTE"), QStringLiteral("c@cliente.test"), 101,
            QStringLiteral("BOMBA X"), 400);
    }

    void TearDown() override
    {
        Settings::setFolderForTesting(QString());
        platform::setClockForTesting({});
    }

    void writeIni(const QByteArray& extraConnectionKeys = {}) const
    {
        QByteArray bytes = RunSettings(erp, *smtp).iniBytes();
        const QByteArray header = QByteArrayLiteral("[REMETRONCOBRANCA]\r\n");
        bytes.replace(header, QByteArray(header + extraConnectionKeys));
        folder.writeIni(bytes);
    }

    // The program's start-up run in the main window, which is closed if the run leaves it open; the
    // texts of the boxes it showed.
    QStringList boxesOfARun()
    {
        LoopWatchdog watchdog(std::chrono::seconds(90));
        ModalBoxWatcher boxes;
        {
            auto form = std::make_unique<TForm_Remetron>();
            form->Edit1->setText(erp.user());
            form->senha->setText(erp.password());
            closeWhenOpen(*form);
            platform::Application::run(*form);
        }
        EXPECT_FALSE(watchdog.fired());
        return boxes.texts();
    }

    static void closeWhenOpen(TForm_Remetron& form)
    {
        QTimer::singleShot(20, &form, [target = &form] {
            if (platform::Application::terminated())
                return;
            if (!target->isVisible() || QApplication::activeModalWidget() != nullptr) {
                closeWhenOpen(*target);
                return;
            }
            // A close whose save fails shows its box and leaves the window open: the program ends all the
            // same.
            target->close();
            if (!platform::Application::terminated())
                platform::Application::terminate();
        });
    }

    // The one journal a run made: named after the ERP's identity, which the first run gives it.
    static QString journalPath()
    {
        const QDir state(platform::stateFolder());
        const QStringList journals = state.entryList({QStringLiteral("journal-*.jsonl")}, QDir::Files);
        EXPECT_EQ(journals.size(), 1) << journals.join(u' ').toStdString();
        return journals.isEmpty() ? QString() : state.filePath(journals.constFirst());
    }

    ErpFixture erp;
    IniFolder folder;
    TempDir state;
    ScopedEnvironment stateHome {"XDG_STATE_HOME", state.path()};
    ScopedEnvironment caFile {"SSL_CERT_FILE", TestCertificates::shared().caFile()};
    ScopedEnvironment caDir {"SSL_CERT_DIR", QString()};
    ScopedEnvironment noKeyring {"DBUS_SESSION_BUS_ADDRESS", QString()};
    std::unique_ptr<SmtpServer> smtp = std::make_unique<SmtpServer>();
};

// An ERP.INI that cannot be read: the run connects to nothing, and the settings are not written over it.
TEST_F(Boxes, SettingsFileThatCannotBeRead)
{
    ASSERT_TRUE(QDir().mkpath(folder.iniPath()));
    const QStringList boxes = boxesOfARun();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    EXPECT_EQ(boxes[0],
        QStringLiteral(
            "Erro: o arquivo de configurações não pode ser lido; nada foi enviado.\r\r%1 é uma pasta")
            .arg(folder.iniPath()));
    EXPECT_EQ(boxes[1], QStringLiteral("Unable to write to %1").arg(folder.iniPath()));
    for (const QString& box : boxes)
        expectPortuguese(box, {folder.iniPath()});
}

// A selection whose column does not fit its field: our own words, with the selection's SQL.
TEST_F(Boxes, SelectionThatCannotBeOpened)
{
    writeIni();
    erp.sql().execute(QStringLiteral("ALTER TABLE parametros MODIFY boleto DATE"));
    const QStringList boxes = boxesOfARun();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral(
        "Erro: qparametros: tipo incompatível no campo 'qparametrosboleto': a coluna 'boleto' é "
        "DATE, esperado um número inteiro de 32 bits\r\rsql: select distinct cliente.codigo,")))
        << boxes[0].toStdString();
    expectPortuguese(boxes[0]);
}

// The mail server's certificate is not trusted: the reason in Portuguese, with whose certificate it is.
TEST_F(Boxes, MailServerThatIsNotTrusted)
{
    writeIni();
    const TempDir elsewhere;
    QFile nobody(elsewhere.file(QStringLiteral("empty.pem")));
    ASSERT_TRUE(nobody.open(QIODevice::WriteOnly));
    nobody.close();
    const ScopedEnvironment trustNothing("SSL_CERT_FILE", nobody.fileName());
    const QStringList boxes = boxesOfARun();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(
        boxes[0].startsWith(QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to Login.\r\n")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral(" (certificado de "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("veja no guia de operação, operations.md, como confiar no "
                                                 "certificado de um servidor de email próprio)")))
        << boxes[0].toStdString();
    EXPECT_EQ(boxes[1], QStringLiteral("Emails com problema: CLIENTE (c@cliente.test)"));
    // The certificate's own names, as it holds them.
    const QString names
        = boxes[0].section(QStringLiteral(" (certificado de "), 1).section(QStringLiteral("; para"), 0, 0);
    for (const QString& box : boxes)
        expectPortuguese(box, {names});
}

// A recipient the server refuses: the server's reply as it came, which address it was in Portuguese.
TEST_F(Boxes, RecipientTheServerRefuses)
{
    SmtpServer::Options options;
    options.refusedRecipients = {QStringLiteral("c@cliente.test")};
    smtp = std::make_unique<SmtpServer>(options);
    writeIni();
    const QStringList boxes = boxesOfARun();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(
        QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to send MailTo.\r\n550")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(" (recusado: <c@cliente.test>)"))) << boxes[0].toStdString();
    const QString reply
        = boxes[0].section(QStringLiteral("\r\n"), 1).section(QStringLiteral(" (recusado"), 0, 0);
    for (const QString& box : boxes)
        expectPortuguese(box, {reply});
}

// No state folder: no letter may go that the program could not account for.
TEST_F(Boxes, DeliveryJournalThatCannotBeMade)
{
    writeIni();
    QFile taken(state.file(QStringLiteral("remetron")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QStringList boxes = boxesOfARun();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
    EXPECT_EQ(boxes[0],
        QStringLiteral("Erro: o diário de envios não pode ser gravado, e nenhum email foi enviado.\r\r"
                       "não é possível criar a pasta %1")
            .arg(state.file(QStringLiteral("remetron"))));
    expectPortuguese(boxes[0], {state.file(QStringLiteral("remetron"))});
    EXPECT_TRUE(smtp->messages().isEmpty());
}

// A disk that fills up under the journal: the system's error in Portuguese too.
TEST_F(Boxes, DeliveryJournalOnAFullDisk)
{
    writeIni();
    // A first run makes the journal; the second finds no room for its first line.
    ASSERT_TRUE(boxesOfARun().isEmpty());
    erp.addCustomerWithOrder(
        2, QStringLiteral("SEGUNDO"), QStringLiteral("s@cliente.test"), 102, QStringLiteral("BOMBA S"), 400);
    QStringList boxes;
    {
        const FileSizeLimit full(static_cast<rlim_t>(QFileInfo(journalPath()).size()));
        boxes = boxesOfARun();
    }
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
    EXPECT_EQ(boxes[0],
        QStringLiteral("Erro: o diário de envios não pode ser gravado, e nenhum email foi enviado.\r\r"
                       "não é possível gravar %1: Arquivo grande demais")
            .arg(journalPath()));
    expectPortuguese(boxes[0], {journalPath()});
}

// OAuth 2.0 without a sign-in: no letter can go, and the box says what to do.
TEST_F(Boxes, OAuthWithoutASignIn)
{
    writeIni("AUTENTICACAOEMAIL=OAUTH2\r\nOAUTH2PROVEDOR=OUTRO\r\nOAUTH2CLIENTE=remetron-teste\r\n"
             "OAUTH2TOKEN=https://127.0.0.1:9/token\r\nOAUTH2DISPOSITIVO=https://127.0.0.1:9/device\r\n"
             "OAUTH2ESCOPO=mail\r\n");
    const QStringList boxes = boxesOfARun();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    const QString tokenFile
        = platform::stateFolder() + QStringLiteral("/tokens/outro-%1.json").arg(smtp->options().user);
    EXPECT_EQ(boxes[0],
        QStringLiteral(
            "Erro: nenhum email pode ser enviado sem um token de acesso OAuth 2.0: ainda não foi feito o "
            "login de %1 em OUTRO: faça o login uma vez, como o usuário que executa o programa: "
            "remetron --sign-in (ele fica guardado no arquivo %2; um login guardado no chaveiro da área de "
            "trabalho precisa de OAUTH2ARMAZEM=CHAVEIRO)")
            .arg(smtp->options().user, tokenFile));
    EXPECT_EQ(boxes[1], QStringLiteral("Emails com problema: CLIENTE (c@cliente.test)"));
    for (const QString& box : boxes)
        expectPortuguese(box, {smtp->options().user, tokenFile});
    EXPECT_TRUE(smtp->messages().isEmpty());
}

} // namespace
