#include "app/Check.h"

#include "app/Report.h"
#include "app/Settings.h"
#include "auth/AccessToken.h"
#include "auth/OAuthError.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "mail/SmtpError.h"
#include "mail/SmtpMail.h"
#include "run/ErpDatabase.h"
#include "run/MailSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

namespace {

// False when the file exists and cannot be read: nothing more is tried then.
bool checkSettings(Report& report, const Settings::Values& values)
{
    const QString path = Settings::path();
    report.heading(QCoreApplication::translate("Check", "Settings: %1").arg(path));
    if (const QString problem = Settings::readProblem().reader(); !problem.isEmpty()) {
        report.failed(
            QCoreApplication::translate("Check", "the file cannot be read: %1; a run connects to nothing")
                .arg(problem));
        return false;
    }
    if (!QFileInfo::exists(path))
        report.warning(
            QCoreApplication::translate("Check", "the file is missing: a run uses the built-in defaults"));
    else
        report.ok(QCoreApplication::translate("Check", "read"));
    const struct {
        const char* key;
        const QString& value;
    } required[] = {{"HOST", values.host}, {"BANCO", values.banco}, {"USUARIOEMAIL", values.usuarioemail}};
    for (const auto& setting : required) {
        if (setting.value.isEmpty())
            report.failed(QCoreApplication::translate("Check", "%1 is empty: a run does nothing")
                    .arg(QLatin1StringView(setting.key)));
    }
    if (platform::currentDate().dayOfWeek() == Qt::Sunday)
        report.note(
            QCoreApplication::translate("Check", "today is a Sunday: a run started today does nothing"));
    return true;
}

// Returns the letters the run would send.
int checkDatabase(Report& report, const Settings::Values& values)
{
    const QString& user = values.usuarioBanco;
    report.heading(QCoreApplication::translate("Check", "Database: %1:%2/%3 as %4")
            .arg(values.host, values.porta, values.banco, user));
    // The run would not connect; an empty host would reach whatever server listens on this machine.
    if (values.host.isEmpty() || values.banco.isEmpty()) {
        report.note(QCoreApplication::translate("Check", "not tried: HOST or BANCO is empty"));
        return 0;
    }
    ErpDatabase database;
    try {
        database.ConectarBanco(values.host, values.banco, values.porta, user, values.senhaBanco);
        report.ok(QCoreApplication::translate("Check", "connected"));
    } catch (const std::exception& error) {
        report.failed(
            QCoreApplication::translate("Check", "cannot connect: %1").arg(platform::messageOf(error)));
        return 0;
    }
    // A missing grant would show only once a letter has gone, as a letter sent and not recorded.
    try {
        const std::vector<ErpDatabase::Privilege> missing = database.privilegesMissing();
        for (const ErpDatabase::Privilege& row : missing)
            report.failed(QCoreApplication::translate(
                "Check", "the account lacks the %1 privilege on %2.%3, needed for %4")
                    .arg(QLatin1StringView(row.privilege), values.banco, QLatin1StringView(row.table),
                        QCoreApplication::translate("ErpDatabase", row.neededFor)));
        if (missing.empty())
            report.ok(QCoreApplication::translate("Check", "the account holds every privilege a run needs"));
    } catch (const std::exception& error) {
        report.failed(QCoreApplication::translate("Check", "cannot read the account's privileges: %1")
                .arg(platform::messageOf(error)));
    }
    try {
        database.AbrirConsultas(values.usuario);
    } catch (const std::exception& error) {
        report.failed(QCoreApplication::translate("Check", "cannot read the customers due: %1")
                .arg(platform::messageOf(error)));
        return 0;
    }
    QStringList due;
    QSet<std::int32_t> customers;
    int withoutDate = 0;
    for (; !database.qordem.Eof(); database.qordem.Next()) {
        // The run gives these no letter: there is no last review to report.
        if (database.qordemencerrado.isNull()) {
            ++withoutDate;
            continue;
        }
        const std::int32_t codigo = database.qordemcodigo.asInteger();
        customers.insert(codigo);
        due << QCoreApplication::translate("Check", "%1  %2  <%3>  closed %4  %5")
                   .arg(QString::number(codigo), database.qordemrazao.asString(),
                       database.qordememail.asString(),
                       database.qordemencerrado.asDate().toString(Qt::ISODate),
                       database.qordemnomeproduto.asString());
    }
    database.qordem.Close();
    report.ok(QCoreApplication::translate("Check", "%1 letter(s) due, to %2 customer(s)")
            .arg(due.size())
            .arg(customers.size()));
    for (const QString& line : std::as_const(due))
        report.detail(line);
    if (withoutDate > 0)
        report.note(QCoreApplication::translate(
            "Check", "%1 more row(s) without a closing date: a run sends them no letter")
                .arg(withoutDate));
    return static_cast<int>(due.size());
}

MailSettings mailSettingsOf(const Settings::Values& values)
{
    MailSettings settings;
    settings.hostemail = values.hostemail;
    settings.portaemail = values.portaemail;
    settings.usuarioemail = values.usuarioemail;
    settings.senhaemail = values.senhaemail;
    settings.ssl = values.ssl;
    settings.tls = values.tls;
    settings.oauth = values.oauth;
    return settings;
}

// The token's state: whether there is a sign-in, for which mailbox, and the access token a run would
// get now. False when there is none to log in with.
bool checkToken(Report& report, const MailSettings& settings, QString* accessToken)
{
    std::unique_ptr<auth::AccessToken> token;
    try {
        token = settings.accessToken();
    } catch (const auth::OAuthError& error) {
        report.heading(QCoreApplication::translate("Check", "OAuth 2.0 sign-in"));
        report.failed(error.message());
        return false;
    }
    const auth::OAuthProvider& provider = token->provider();
    report.heading(
        QCoreApplication::translate("Check", "OAuth 2.0 sign-in: %1%2, client %3, token endpoint %4")
            .arg(provider.name(),
                provider.appOnly ? QCoreApplication::translate("Check", " (app-only)") : QString(),
                provider.clientId, provider.token.toDisplayString()));
    if (provider.appOnly)
        report.note(QCoreApplication::translate("Check", "OAUTH2ARMAZEM=%1; the application asks for %2")
                .arg(provider.storeName(), provider.scope));
    else
        report.note(QCoreApplication::translate(
            "Check", "OAUTH2ARMAZEM=%1, OAUTH2FLUXO=%2; a sign-in asks for %3, each of which needs consent")
                .arg(provider.storeName(), provider.flowName(), provider.signInScope()));
    if (!provider.appOnly && !auth::sameMailbox(provider.account, settings.usuarioemail))
        report.note(QCoreApplication::translate(
            "Check", "%1 signs in for the mailbox %2: it needs FullAccess and Send As on that mailbox")
                .arg(provider.account, settings.usuarioemail.trimmed()));
    try {
        const std::optional<auth::TokenStore::Entry> stored
            = token->store().read(provider.name(), settings.usuarioemail.trimmed());
        if (stored) {
            report.ok(QCoreApplication::translate("Check", "signed in%1 on %2, kept in %3")
                    .arg(stored->mailbox.isEmpty()
                            ? QString()
                            : QCoreApplication::translate("Check", " as %1").arg(stored->mailbox),
                        stored->signedIn.toLocalTime().toString(Qt::ISODate),
                        token->store().describe(provider.name(), settings.usuarioemail.trimmed())));
        }
        *accessToken = token->current();
        report.ok(QCoreApplication::translate("Check", "access token obtained for %1; it expires at %2")
                .arg(token->signedInMailbox().isEmpty() ? settings.usuarioemail : token->signedInMailbox(),
                    token->expires().toLocalTime().toString(Qt::ISODate)));
    } catch (const auth::OAuthError& error) {
        report.failed(error.message());
        return false;
    }
    return true;
}

void checkMail(Report& report, const Settings::Values& values)
{
    const MailSettings settings = mailSettingsOf(values);
    QString accessToken;
    const bool tokenReady = settings.oauth.enabled() && checkToken(report, settings, &accessToken);
    const QString mode = values.ssl ? QCoreApplication::translate("Check", "implicit TLS")
        : values.tls                ? QStringLiteral("STARTTLS")
                                    : QCoreApplication::translate("Check", "no TLS");
    report.heading(QCoreApplication::translate("Check", "Mail server: %1:%2, %3, as %4%5")
            .arg(values.hostemail, values.portaemail, mode, values.usuarioemail,
                settings.oauth.enabled() ? QCoreApplication::translate("Check", " with OAuth 2.0")
                                         : QString()));
    if (settings.oauth.enabled() && !tokenReady) {
        report.note(
            QCoreApplication::translate("Check", "not tried: there is no access token to log in with"));
        return;
    }
    platform::SmtpMail mail;
    settings.applyTo(mail, accessToken);
    mail.From = values.usuarioemail;
    try {
        mail.composeMessage();
    } catch (const std::exception& error) {
        report.failed(QCoreApplication::translate("Check", "USUARIOEMAIL cannot be the sender: %1")
                .arg(platform::messageOf(error)));
    }
    try {
        const platform::SmtpMail::LogInCheck found = mail.CheckLogIn();
        QStringList steps {QCoreApplication::translate("Check", "connected")};
        if (found.encrypted)
            steps << (values.ssl ? QStringLiteral("TLS") : QStringLiteral("STARTTLS"));
        steps << QStringLiteral("EHLO");
        if (!found.authenticatedWith.isEmpty())
            steps << QCoreApplication::translate("Check", "AUTH %1 accepted")
                         .arg(QString::fromLatin1(found.authenticatedWith));
        steps << QStringLiteral("QUIT");
        report.ok(steps.join(QStringLiteral(", ")) + QCoreApplication::translate("Check", "; nothing sent"));
        if (!found.encrypted)
            report.warning(values.tls ? QCoreApplication::translate("Check",
                                            "the server offers no STARTTLS: the session, password "
                                            "and letters go unencrypted")
                                      : QCoreApplication::translate(
                                            "Check", "the session, password and letters go unencrypted"));
        if (found.authenticatedWith.isEmpty()
            && !(values.usuarioemail.isEmpty() && values.senhaemail.isEmpty()))
            report.warning(QCoreApplication::translate("Check",
                "the server offers no AUTH here: the letters would go without logging "
                "in, and a server that needs a log-in refuses them"));
        if (!found.logoutWarning.isEmpty())
            report.warning(QCoreApplication::translate("Check", "QUIT was not answered as it should: %1")
                    .arg(found.logoutWarning));
    } catch (const platform::SmtpError& error) {
        report.failed(error.message());
        if (!error.detail().isEmpty())
            report.detail(QStringLiteral("(%1)").arg(error.detail()));
        if (error.advice() != nullptr)
            report.detail(QCoreApplication::translate("Check", "What to do: %1").arg(error.adviceText()));
    } catch (const std::exception& error) {
        report.failed(platform::messageOf(error));
    }
}

} // namespace

namespace Check {

int run(QTextStream& out)
{
    Report report(out);
    report.heading(QCoreApplication::translate(
        "Check", "Remetron %1: checking the settings; nothing is sent, recorded or saved.")
            .arg(QStringLiteral(REMETRON_VERSION)));
    const Settings::Values values = Settings::read();
    if (!checkSettings(report, values)) {
        report.heading(
            QCoreApplication::translate("Check", "%1 problem(s) found: a run would not do all of its work.")
                .arg(1));
        return 1;
    }
    const int letters = checkDatabase(report, values);
    checkMail(report, values);
    if (report.problems() == 0) {
        // A run started on a Sunday does nothing: the count is what is due, not what would go today.
        if (platform::currentDate().dayOfWeek() == Qt::Sunday)
            report.heading(QCoreApplication::translate("Check",
                "All is well, but today is a Sunday: a run started today sends "
                "nothing. %1 letter(s) are due now.")
                    .arg(letters));
        else
            report.heading(
                QCoreApplication::translate("Check", "All is well: a run now would send %1 letter(s).")
                    .arg(letters));
        return 0;
    }
    report.heading(
        QCoreApplication::translate("Check", "%1 problem(s) found: a run would not do all of its work.")
            .arg(report.problems()));
    return 1;
}

} // namespace Check
