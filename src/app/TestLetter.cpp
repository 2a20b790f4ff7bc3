#include "app/TestLetter.h"

#include "app/DueLetters.h"
#include "app/ProgramLog.h"
#include "app/Remetron.h"
#include "app/Report.h"
#include "app/Settings.h"
#include "auth/OAuthError.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "letter/uEMail.h"
#include "mail/MailAddress.h"
#include "mail/SmtpError.h"
#include "run/MailSettings.h"
#include "run/RunLog.h"
#include "run/RunWindow.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// How many days before today the sample letter's last review lies: the first day a customer is due.
constexpr int sampleDaysAgo = 331;

} // namespace

namespace TestLetter {

int run(QTextStream& out, const QString& asked)
{
    Report report(out);
    const QString address = platform::MailAddress::trimmed(asked);
    report.heading(QCoreApplication::translate(
        "TestLetter", "Remetron %1: a test letter to %2; no customer gets it, and nothing is recorded.")
            .arg(QStringLiteral(REMETRON_VERSION), address));
    const auto failed = [&](const QString& reason) {
        report.failed(reason);
        qCWarning(lcRun).noquote() << QCoreApplication::translate(
            "TestLetter", "Test letter to %1 not sent: %2")
                                          .arg(address, reason);
        return 1;
    };
    // One address: a list would send the test letter to people the office did not mean.
    for (const QChar separator : {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('|')}) {
        if (address.contains(separator))
            return failed(
                QCoreApplication::translate("TestLetter", "ADDRESS must be one e-mail address, not a list"));
    }
    try {
        if (!platform::MailAddress(address).text().contains(QLatin1Char('@')))
            return failed(
                QCoreApplication::translate("TestLetter", "\"%1\" is no e-mail address").arg(address));
    } catch (const platform::InvalidAddressError& error) {
        return failed(error.message());
    }
    // The window a run reads its fields from, created and never shown: ERP.INI loaded as a run's is, and
    // nothing saved, since it is never closed.
    TForm_Remetron window;
    ProgramLog::settings(window);
    const RunWindow& fields = window.fieldsForTheRun();
    QString problem;
    const std::optional<DueLetters> found = DueLetters::read(fields, &problem);
    if (!found)
        return failed(problem);
    const DueLetters& due = *found;
    ReminderRun::Cliente cliente;
    QString whose;
    if (due.letters.isEmpty()) {
        cliente.razao = QStringLiteral("CLIENTE DE EXEMPLO");
        cliente.produto = QStringLiteral("EQUIPAMENTO DE EXEMPLO");
        cliente.encerrado = platform::currentDate().addDays(-sampleDaysAgo);
        whose = QCoreApplication::translate("TestLetter", "a sample letter (no letter is due)");
    } else {
        cliente = due.letters.constFirst();
        whose = QCoreApplication::translate(
            "TestLetter", "the letter of customer %1 (%2), product %3, due to %4")
                    .arg(QString::number(cliente.codigo), cliente.razao, cliente.produto, cliente.email);
    }
    // The letter goes to ADDRESS alone; the customer's own address stays out of it.
    cliente.email = address;

    QString accessToken;
    const MailSettings mail = MailSettings::of(fields);
    if (mail.oauth.enabled()) {
        try {
            accessToken = mail.accessToken()->current();
        } catch (const auth::OAuthError& error) {
            return failed(QCoreApplication::translate("TestLetter", "no OAuth 2.0 access token: %1")
                    .arg(error.message()));
        }
    }
    qCInfo(lcRun).noquote() << QCoreApplication::translate(
        "TestLetter", "Test letter to %1: %2; nothing is recorded in the ERP or the delivery journal")
                                   .arg(address, whose);
    report.ok(whose);
    Tform_email form;
    try {
        ReminderRun::prepararCarta(form, fields, cliente, due.fantasia, accessToken);
        form.enviarTeste();
    } catch (const std::exception& error) {
        return failed(platform::messageOf(error));
    }
    const QString reply = form.ACBrMail1.DeliveryReply.isEmpty()
        ? QCoreApplication::translate("TestLetter", "accepted by the server")
        : form.ACBrMail1.DeliveryReply;
    qCInfo(lcRun).noquote()
        << QCoreApplication::translate("TestLetter", "Test letter to %1 delivered: %2").arg(address, reply);
    report.heading(QCoreApplication::translate("TestLetter", "Sent to %1: %2").arg(address, reply));
    return 0;
}

} // namespace TestLetter
