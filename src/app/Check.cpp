#include "app/Check.h"

#include "app/Report.h"
#include "app/Settings.h"
#include "auth/AccessToken.h"
#include "auth/OAuthError.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "core/StateFolder.h"
#include "mail/SmtpError.h"
#include "mail/SmtpMail.h"
#include "run/DeliveryJournal.h"
#include "run/ErpDatabase.h"
#include "run/MailSettings.h"
#include "run/SendingHistory.h"
#include "run/SendingPace.h"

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

// This computer's letters of the database, from its journal, read without taking it: a run may hold it.
QList<DeliveryJournal::Entry> journalOf(Report& report, ErpDatabase& database)
{
    try {
        const ErpDatabase::Servidor server = database.identidadeServidor();
        // The journal a run keeps: after the ERP's identity where a run gave it one.
        const DeliveryJournal::Identity identity {server.host, server.port, database.con.database(),
            database.identidadeErpExistente().value_or(QString())};
        const QString path = platform::stateFolder() + QLatin1Char('/') + DeliveryJournal::fileName(identity);
        return DeliveryJournal::read(path, identity).entries;
    } catch (const std::exception& error) {
        report.warning(QCoreApplication::translate("Check",
            "this computer's delivery journal cannot be read: %1; its letters of the last 24 hours are not "
            "counted")
                .arg(platform::messageOf(error)));
    }
    return {};
}

// The mailbox's sending limits and how the letters due go out under them. Returns the letters a run
// now would send, or -1 when the limits are no limits (a run would not start).
int checkSendingLimits(Report& report, const Settings::Values& values, ErpDatabase& database, int due)
{
    SendingLimits limits;
    try {
        limits = resolveSendingLimits(values.limites, values.oauth, values.hostemail);
    } catch (const std::exception& error) {
        report.failed(
            QCoreApplication::translate("Check", "%1: a run does not start").arg(platform::messageOf(error)));
        return -1;
    }
    if (!limits.any()) {
        report.ok(QCoreApplication::translate(
            "Check", "no sending limits (LIMITEMINUTO, LIMITEDIA): a run sends every letter due at once"));
        return due;
    }
    auth::OAuthProvider provider;
    provider.provider
        = auth::OAuthProvider::providerOf(values.oauth, values.hostemail).value_or(auth::Provider::Other);
    const SendingLimits published = SendingLimits::publishedFor(provider.provider);
    if (provider.provider == auth::Provider::Other)
        report.ok(QCoreApplication::translate(
            "Check", "sending limits: %1 (LIMITEMINUTO, LIMITEDIA; this server's own are not known)")
                .arg(limits.describe()));
    else
        report.ok(QCoreApplication::translate(
            "Check", "sending limits: %1 (LIMITEMINUTO, LIMITEDIA; %2 publishes %3)")
                .arg(limits.describe(), provider.name(), published.describe()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SendingPace pace(limits);
    if (limits.perDay > 0) {
        const QList<DeliveryJournal::Entry> journal = journalOf(report, database);
        SendingHistory history = SendingHistory::ofJournal(journal, now);
        // The table of delivered letters may be missing, which a check does not create.
        for (const bool sharedTable : {true, false}) {
            try {
                history.addOthers(database, journal, sharedTable, now, values.usuario, values.empresa);
                break;
            } catch (const std::exception& error) {
                if (!sharedTable)
                    report.warning(QCoreApplication::translate("Check",
                        "the letters other computers or accounts delivered in the last 24 hours cannot be "
                        "counted: %1")
                            .arg(platform::messageOf(error)));
            }
        }
        pace.countDelivered(history.moments);
        report.ok(QCoreApplication::translate("Check",
            "%1 letter(s) delivered in the last 24 hours, %2 of them by other computers or accounts; %3 more "
            "can go now")
                .arg(QString::number(history.moments.size()), QString::number(history.others),
                    QString::number(pace.shareLeft(now))));
    }
    const BacklogPlan plan
        = BacklogPlan::of(due, pace.shareLeft(now), limits.perDay, platform::currentDate());
    QString duration;
    if (limits.perMinute > 0 && plan.now > 1) {
        const qint64 minutes = (pace.interval().count() * (plan.now - 1) + 59999) / 60000;
        duration = QCoreApplication::translate("Check", ", taking about %1 min at %2 letters a minute")
                       .arg(QString::number(minutes), QString::number(limits.perMinute));
    }
    if (plan.runs <= 1)
        report.ok(QCoreApplication::translate("Check", "a run now would send all %1 letter(s) due%2")
                .arg(QString::number(plan.now), duration));
    else
        report.note(QCoreApplication::translate("Check",
            "a run now would send %1 of the %2 letter(s) due%3; the backlog is through in %4 daily runs, the "
            "last on %5 (no run sends on a Sunday)")
                .arg(QString::number(plan.now), QString::number(due), duration, QString::number(plan.runs),
                    plan.last.toString(Qt::ISODate)));
    return plan.now;
}

// Returns the letters due, and in *goNow those a run now would send (-1: a run would not start).
int checkDatabase(Report& report, const Settings::Values& values, int* goNow)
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
    *goNow = checkSendingLimits(report, values, database, static_cast<int>(due.size()));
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
    int goNow = 0;
    const int letters = checkDatabase(report, values, &goNow);
    checkMail(report, values);
    if (report.problems() == 0) {
        // A run started on a Sunday does nothing: the count is what is due, not what would go today.
        if (platform::currentDate().dayOfWeek() == Qt::Sunday)
            report.heading(QCoreApplication::translate("Check",
                "All is well, but today is a Sunday: a run started today sends "
                "nothing. %1 letter(s) are due now.")
                    .arg(letters));
        else if (goNow < letters)
            report.heading(QCoreApplication::translate("Check",
                "All is well: a run now would send %1 letter(s); the other %2 wait for the next days, within "
                "the sending limits.")
                    .arg(QString::number(goNow), QString::number(letters - goNow)));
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
