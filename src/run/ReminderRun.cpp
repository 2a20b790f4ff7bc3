#include "run/ReminderRun.h"

#include "auth/OAuthError.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "core/StateFolder.h"
#include "core/StopSignal.h"
#include "db/DbError.h"
#include "letter/uEMail.h"
#include "mail/MailAddress.h"
#include "mail/MimeMessage.h"
#include "mail/SmtpMail.h"
#include "run/DeliveryJournal.h"
#include "run/ErpDatabase.h"
#include "run/MailSettings.h"
#include "run/RunLog.h"
#include "run/RunWindow.h"
#include "run/SendingHistory.h"
#include "text/RegionalFormats.h"
#include "widgets/Application.h"
#include "widgets/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <utility>

namespace {

// How long a run that connected again waits for its lost connection's lock: another copy that took
// it holds it for its whole run, so a longer wait would only delay the same ending.
constexpr std::chrono::seconds lockWaitAfterLoss {10};

// How long before its turn a letter's session starts to log in: long enough for the connection, TLS
// and EHLO, short enough for the session to be fresh when the letter comes.
constexpr std::chrono::seconds sessionLead {2};
// A wait longer than this would leave the sessions prepared ahead stale: they are closed first.
constexpr auto staleAfter = platform::SmtpClient::preparedSessionFresh - std::chrono::seconds(1);

QString localTime(const QDateTime& moment)
{
    return moment.toLocalTime().toString(Qt::ISODate);
}

// Sets a flag for the lifetime of the scope, whatever way it is left.
class Flag {
public:
    explicit Flag(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~Flag() { m_flag = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& m_flag;
};

// The mail form of one letter: created without owner, held in the unit's instance variable while it
// exists, and released (deferred) when the letter is done, also when an error abandons the run.
class MailFormOfOneLetter {
public:
    MailFormOfOneLetter()
        : m_form(new Tform_email())
    {
        form_email = m_form;
    }
    ~MailFormOfOneLetter()
    {
        m_form->Release();
        form_email = nullptr;
    }
    MailFormOfOneLetter(const MailFormOfOneLetter&) = delete;
    MailFormOfOneLetter& operator=(const MailFormOfOneLetter&) = delete;

    Tform_email& operator*() const { return *m_form; }
    Tform_email* operator->() const { return m_form; }

private:
    Tform_email* m_form;
};

// The run's lock on the database server, given back however the run ends: a window left open after
// an error must not keep the other copies from running.
class RunLock {
public:
    explicit RunLock(ErpDatabase& database)
        : m_database(database)
    {
    }
    ~RunLock() { release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool take(std::chrono::seconds wait = std::chrono::seconds(0))
    {
        return m_held = m_database.tryLockRun(wait);
    }
    // The server released it with a lost connection.
    void forget() { m_held = false; }
    void release() noexcept
    {
        if (m_held)
            m_database.unlockRun();
        m_held = false;
    }

private:
    ErpDatabase& m_database;
    bool m_held = false;
};

void info(const QString& text)
{
    qCInfo(lcRun).noquote() << text;
}

void warning(const QString& text)
{
    qCWarning(lcRun).noquote() << text;
}

QString customerText(int codigo, const QString& razao)
{
    return QCoreApplication::translate("ReminderRun", "customer %1 (%2)").arg(QString::number(codigo), razao);
}

// A fresh Message-ID in the sending mailbox's domain.
QByteArray newMessageId(const QString& usuarioemail)
{
    QByteArray domain;
    try {
        domain = platform::MailAddress(platform::MailAddress::trimmed(usuarioemail)).domain();
    } catch (const platform::InvalidAddressError&) {
        // The letter will fail as it is assembled; its identifier only needs to be unique.
    }
    return platform::MimeMessage::newMessageId(
        domain.isEmpty() ? QByteArrayLiteral("remetron.invalid") : domain);
}

// A session logged in ahead for a letter that will not go is QUIT however the run ends.
class PreparedSessionOfTheRun {
public:
    PreparedSessionOfTheRun() = default;
    ~PreparedSessionOfTheRun() { platform::SmtpMail::DropPreparedSession(); }
    PreparedSessionOfTheRun(const PreparedSessionOfTheRun&) = delete;
    PreparedSessionOfTheRun& operator=(const PreparedSessionOfTheRun&) = delete;
};

} // namespace

ReminderRun::ReminderRun(RunWindow& window, ErpDatabase& database)
    : m_window(window)
    , m_database(database)
{
}

QString ReminderRun::openingErrorMessage(const QString& error, const QStringList& sql)
{
    QString message = QStringLiteral("Erro: ") + error + QStringLiteral("\r\rsql: ");
    for (const QString& line : sql)
        message += line + QStringLiteral("\r\n");
    return message;
}

// The state of one run, kept apart from the window's fields that it reads as it goes.
struct ReminderRun::Run {
    ErpDatabase& database;
    int& exitStatus;
    RunLock lock;
    DeliveryJournal journal;
    // The ERP's identity, the journal's key; empty where the ERP has none, the journal then being kept
    // under the database server as it names itself.
    QString erp;
    QString host;
    int port = 0;
    QString banco;
    // ... and as the settings reach it, the journal's key in earlier versions.
    QString hostConfigurado;
    int portaConfigurada = 0;
    // Whether the ERP's table of delivered, not recorded letters can be used.
    bool entregasCompartilhadas = false;
    // Letters another computer or account delivered and nobody could record yet: never sent again.
    QList<DeliveryJournal::Letter> entreguesEmOutroLugar;
    // The letter being sent, for its note at the server's 250.
    const DeliveryJournal::Letter* cartaAtual = nullptr;
    // Recorded letters whose note in that table is still to be removed.
    QList<QByteArray> registradas;
    // The company's trade name, read with the selection, that signs every letter.
    QString fantasia;
    // The customers whose letter failed, for the box at the end: ",name (address)" each.
    QString falhas;
    QElapsedTimer duration;
    // The counts of the summary.
    int delivered = 0;
    int failed = 0;
    int recorded = 0;
    int unrecorded = 0;
    int recovered = 0;
    // OAuth 2.0: the run's access token, made at the first letter, and why it could not be had.
    std::unique_ptr<auth::AccessToken> acesso;
    std::optional<QString> falhaDeAcesso;
    // Ended before its last letter: by a fault, or by a signal (its number).
    bool endedByFault = false;
    int stoppedBy = 0;
    // Ended because the lost connection's lock could not be had back.
    bool bloqueioPreso = false;
    // How fast and how much the run sends.
    SendingPace ritmo;
    // The letters that will go as far as the start could tell, how many have started, and how many
    // sessions were asked to log in ahead for them.
    int cartas = 0;
    int iniciadas = 0;
    int sessoesPedidas = 0;
    bool sessoesConfiguradas = false;
    // No letter more goes: the day's share or the mailbox's quota is spent, or the server kept
    // refusing letters for the rate. The letters left wait for the next run, from that moment
    // (invalid: once the server takes letters again).
    bool semEnvio = false;
    int deixadas = 0;
    QDateTime deixadasAPartir;

    Run(ErpDatabase& db, int& status)
        : database(db)
        , exitStatus(status)
        , lock(db)
    {
        duration.start();
    }
};

// What sending one letter came to.
struct ReminderRun::Envio {
    bool entregue = false;
    // The journal could not note the delivery at the server's 250.
    std::optional<platform::Bilingual> erroDiario;
    QString falha;
    // The dialogue's failure, with what became of the letter on the wire.
    std::optional<platform::SmtpError> smtp;
    // The failure was logged as it happened, before its box.
    bool falhaNoLog = false;
    // The server's 250 to the letter, with its queue id.
    QString resposta;
    // Not sent, and no failure: left for the next run after a refusal for the rate or the quota.
    bool deixada = false;
};

void ReminderRun::DispararEmails()
{
    // A nested run would walk the customers anew and close the queries the outer run is reading.
    if (m_running) {
        info(QCoreApplication::translate(
            "ReminderRun", "Run not started: a run is already under way in this program"));
        return;
    }
    const Flag running(m_running);
    m_exitStatus = ExitStatus::Complete;
    if (!podeComecar())
        return;
    const std::optional<SendingLimits> limites = limitesDeEnvio();
    if (!limites)
        return;

    Run run(m_database, m_exitStatus);
    run.ritmo = SendingPace(*limites, SendingPace::minuteForThisProcess());
    if (!abrir(run) || !abrirDiario(run))
        return;
    info(QCoreApplication::translate("ReminderRun", "Run started: database %1 on %2:%3, delivery journal %4")
            .arg(run.banco, run.host, QString::number(run.port), run.journal.path()));

    // Letters delivered by an earlier run that could not record them are recorded, never sent again,
    // before the selection can list their customers.
    if (!registrarPendentes(run)) {
        run.endedByFault = true;
        resumo(run);
        return;
    }
    if (parouPorSinal(run))
        return;
    const std::optional<QList<Cliente>> clientes = selecionar(run);
    if (!clientes)
        return;
    contarEntregasDoDia(run);

    // The letters' sessions log in ahead, while earlier letters are sent and recorded: one for each
    // letter that will go, so that the server sees no log-in a letter does not use. Under a limit a
    // minute each starts near its letter's turn instead (aguardarVez).
    const PreparedSessionOfTheRun preparedSession;
    const bool primeiraVai = !run.ritmo.nextTurn(QDateTime::currentDateTimeUtc()).left;
    // The first letter's session starts as soon as that letter is found, not after the whole look.
    int cartas = 0;
    for (const Cliente& cliente : std::as_const(*clientes)) {
        if (!vai(run, cliente))
            continue;
        if (cartas++ == 0 && primeiraVai)
            prepararSessoes(run, 1);
    }
    const int parte = run.ritmo.shareLeft(QDateTime::currentDateTimeUtc());
    run.cartas = parte < 0 ? cartas : std::min(cartas, parte);
    if (run.cartas > run.sessoesPedidas && run.sessoesPedidas > 0 && run.ritmo.limits().perMinute == 0)
        prepararSessoes(run, run.cartas - run.sessoesPedidas);
    platform::Application::processMessages();
    for (const Cliente& cliente : std::as_const(*clientes)) {
        platform::Application::processMessages();
        if (parouPorSinal(run))
            return;
        if (enviarCarta(run, cliente) == Seguir::Nao)
            return;
    }
    if (parouPorSinal(run))
        return;

    // Every delivered letter is handled: another copy may select what is left while the box waits.
    esquecerRegistradas(run);
    run.lock.release();
    resumo(run);
    if (!run.falhas.isEmpty())
        platform::showMessage(QStringLiteral("Emails com problema: ") + run.falhas.mid(1));
    m_window.fecharJanela();
}

bool ReminderRun::podeComecar()
{
    for (const auto& [value, name] :
        {std::pair {m_window.host(), QT_TRANSLATE_NOOP("ReminderRun", "the database server (host)")},
            std::pair {m_window.banco(), QT_TRANSLATE_NOOP("ReminderRun", "the database name (banco)")},
            std::pair {m_window.usuarioemail(),
                QT_TRANSLATE_NOOP("ReminderRun", "the sending mailbox (usuarioemail)")}}) {
        if (value.isEmpty()) {
            warning(QCoreApplication::translate("ReminderRun", "Run not started: the setting for %1 is empty")
                    .arg(QCoreApplication::translate("ReminderRun", name)));
            m_exitStatus = ExitStatus::CouldNotStart;
            return false;
        }
    }
    if (m_window.dataBase().dayOfWeek() == Qt::Sunday) {
        info(QCoreApplication::translate("ReminderRun", "Run not started: the run date %1 is a Sunday")
                .arg(m_window.dataBase().toString(Qt::ISODate)));
        return false;
    }
    return true;
}

std::optional<SendingLimits> ReminderRun::limitesDeEnvio()
{
    try {
        return resolveSendingLimits(m_window.limites(), m_window.oauth(), m_window.hostemail());
    } catch (const std::exception& error) {
        warning(QCoreApplication::translate("ReminderRun", "Run not started: %1")
                .arg(platform::messageOf(error)));
        m_exitStatus = ExitStatus::CouldNotStart;
        return std::nullopt;
    }
}

bool ReminderRun::abrir(Run& run)
{
    try {
        m_database.ConectarBanco(m_window.host(), m_window.banco(), m_window.porta(), m_window.usuarioBanco(),
            m_window.senhaBanco());
        run.host = m_database.con.hostName();
        run.port = m_database.con.port();
        run.banco = m_database.con.database();
        platform::Application::processMessages();
        // Another copy of the program is sending this ERP's reminders: its selection holds these
        // customers too.
        if (!run.lock.take()) {
            info(QCoreApplication::translate("ReminderRun",
                "Run not started: another copy of the program is running the reminders of "
                "database %1 on %2:%3")
                    .arg(run.banco, run.host, QString::number(run.port)));
            return false;
        }
        m_database.lerColunaObservacao();
        // The journal and its letters belong to the server itself, however HOST spells it.
        run.hostConfigurado = run.host;
        run.portaConfigurada = run.port;
        const ErpDatabase::Servidor servidor = m_database.identidadeServidor();
        run.host = servidor.host;
        run.port = servidor.port;
        // ... and, better, to the ERP itself: two servers may share a name and a port.
        QString semIdentidade;
        run.erp = m_database.identidadeErp(&semIdentidade).value_or(QString());
        if (run.erp.isEmpty())
            warning(QCoreApplication::translate("ReminderRun",
                "The table remetron_erp_identity cannot be used: %1; the delivery journal is kept under the "
                "database server's name and port")
                    .arg(semIdentidade));
    } catch (const std::exception& error) {
        naoAbriu(run, error);
        return false;
    }
    try {
        run.entregasCompartilhadas = m_database.prepararEntregas();
    } catch (const std::exception& error) {
        warning(QCoreApplication::translate("ReminderRun",
            "The table remetron_delivered_letters cannot be used: %1; only this "
            "computer's delivery journal keeps a delivered letter from going twice")
                .arg(platform::messageOf(error)));
    }
    return true;
}

bool ReminderRun::abrirDiario(Run& run)
{
    // No letter goes out that the program could not account for afterwards.
    try {
        platform::Bilingual folderError;
        const QString folder = platform::makeStateFolder(&folderError);
        if (folder.isEmpty())
            throw DeliveryJournal::Error(folderError);
        // Journals of earlier versions, or of the time this ERP had no identity, are found under the
        // server's name as it gives it, or as the settings did; such a name may have served two ERPs,
        // and a letter moves to this one's journal only where its customer's order is in this ERP.
        QList<DeliveryJournal::Identity> formerNames;
        if (!run.erp.isEmpty())
            formerNames.append({run.host, run.port, run.banco});
        formerNames.append({run.hostConfigurado, run.portaConfigurada, run.banco});
        DeliveryJournal::Claim claim;
        if (!run.erp.isEmpty()) {
            claim = [this](const DeliveryJournal::Letter& carta) {
                try {
                    return m_database.cartaDesteErp(carta.codigo, carta.produto, carta.encerrado);
                } catch (const std::exception&) {
                    // Left where it is, for a run that can tell.
                    return false;
                }
            };
        }
        if (!run.journal.open(folder, {run.host, run.port, run.banco, run.erp},
                QDateTime::currentDateTimeUtc(), formerNames, claim)) {
            info(QCoreApplication::translate("ReminderRun",
                "Run not started: another copy of the program on this computer is using the "
                "delivery journal of database %1 on %2:%3")
                    .arg(run.banco, run.host, QString::number(run.port)));
            return false;
        }
    } catch (const std::exception& error) {
        run.lock.release();
        m_exitStatus = ExitStatus::CouldNotStart;
        warning(QCoreApplication::translate(
            "ReminderRun", "Run not started: the delivery journal cannot be written: %1")
                .arg(platform::messageOf(error)));
        platform::showMessage(
            QStringLiteral("Erro: o diário de envios não pode ser gravado, e nenhum email foi "
                           "enviado.\r\r")
            + platform::messageInPortugueseOf(error));
        return false;
    }
    const QString sidePath = DeliveryJournal::setAsidePath(run.journal.path());
    if (run.journal.unreadableLines() > 0)
        warning(QCoreApplication::translate(
            "ReminderRun", "%1 unreadable lines of the delivery journal were moved to %2")
                .arg(QString::number(run.journal.unreadableLines()), sidePath));
    if (run.journal.foreignLines() > 0)
        warning(QCoreApplication::translate("ReminderRun",
            "%1 lines of the delivery journal belong to another database and are ignored; "
            "moved to %2")
                .arg(QString::number(run.journal.foreignLines()), sidePath));
    if (run.journal.movedFromFormer() > 0)
        info(QCoreApplication::translate(
            "ReminderRun", "%1 letters moved into the delivery journal from its former file")
                .arg(run.journal.movedFromFormer()));
    return true;
}

std::optional<QList<ReminderRun::Cliente>> ReminderRun::selecionar(Run& run)
{
    QList<Cliente> clientes;
    try {
        m_database.AbrirConsultas(m_window.usuario());
        run.fantasia = m_database.qparametrosfantasia.asString();
        // Read whole: a connection made again after a loss closes the queries, and the selection is
        // not read again (the customers already handled would be listed anew).
        for (; !m_database.qordem.Eof(); m_database.qordem.Next()) {
            clientes.append({m_database.qordemcodigo.asInteger(), m_database.qordemrazao.asString(),
                m_database.qordememail.asString(), m_database.qordemnomeproduto.asString(),
                m_database.qordemencerrado.isNull() ? QDate() : m_database.qordemencerrado.asDate()});
        }
        m_database.qordem.Close();
    } catch (const std::exception& error) {
        naoAbriu(run, error);
        return std::nullopt;
    }
    info(QCoreApplication::translate("ReminderRun", "%1 letters due").arg(clientes.size()));
    return clientes;
}

void ReminderRun::contarEntregasDoDia(Run& run)
{
    const SendingLimits& limites = run.ritmo.limits();
    if (!limites.any())
        return;
    info(QCoreApplication::translate("ReminderRun", "Sending limits: %1").arg(limites.describe()));
    if (limites.perDay <= 0)
        return;
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    SendingHistory historia = SendingHistory::ofJournal(run.journal.entries(), agora);
    try {
        historia.addOthers(m_database, run.journal.entries(), run.entregasCompartilhadas, agora,
            m_window.usuario(), m_window.empresa());
    } catch (const std::exception& error) {
        // The provider's own quota reply still stops the run before the mailbox is blocked.
        warning(QCoreApplication::translate("ReminderRun",
            "The letters other computers or accounts delivered in the last 24 hours cannot be counted: "
            "%1; only this computer's count")
                .arg(platform::messageOf(error)));
    }
    run.ritmo.countDelivered(historia.moments);
    info(QCoreApplication::translate("ReminderRun",
        "%1 letters delivered in the last 24 hours, %2 of them by other computers or accounts; %3 more "
        "can go now")
            .arg(QString::number(historia.moments.size()), QString::number(historia.others),
                QString::number(run.ritmo.shareLeft(agora))));
}

void ReminderRun::prepararSessoes(Run& run, int cartas)
{
    if (cartas <= 0)
        return;
    if (run.sessoesConfiguradas) {
        run.sessoesPedidas += cartas;
        platform::SmtpMail::PrepareMoreSessions(cartas);
        return;
    }
    // Under OAuth 2.0 the sessions log in with the run's access token, asked for once here.
    QString falhaDeAcesso;
    if (const std::optional<QString> acesso = tokenDeAcesso(run, &falhaDeAcesso)) {
        platform::SmtpMail sessoes;
        configurarEnvio(sessoes, *acesso);
        sessoes.PrepareSessions(cartas);
        run.sessoesConfiguradas = true;
        run.sessoesPedidas += cartas;
    }
}

ReminderRun::Vez ReminderRun::aguardarVez(Run& run)
{
    if (run.semEnvio)
        return Vez::Deixar;
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    const SendingPace::Turn vez = run.ritmo.nextTurn(agora);
    if (vez.left) {
        pararDeEnviar(run,
            QCoreApplication::translate(
                "ReminderRun", "The day's share of %1 letters is spent (%2 delivered in the last 24 hours)")
                .arg(QString::number(run.ritmo.limits().perDay),
                    QString::number(run.ritmo.deliveredInDay(agora))),
            vez.at);
        return Vez::Deixar;
    }
    const qint64 espera = agora.msecsTo(vez.at);
    if (espera > std::chrono::milliseconds(staleAfter).count()) {
        // The sessions prepared ahead would go stale meanwhile, and the server counts each.
        platform::SmtpMail::DropPreparedSession();
        run.sessoesPedidas = run.iniciadas;
    }
    if (espera > 0 && !esperarAte(vez.at.addMSecs(-std::chrono::milliseconds(sessionLead).count())))
        return Vez::Parou;
    // The letter's session, unless one was asked for already: the next alone under a limit a minute,
    // so that sessions keep to the pace as the letters do.
    if (run.sessoesPedidas <= run.iniciadas && !run.falhaDeAcesso)
        prepararSessoes(run, run.ritmo.limits().perMinute > 0 ? 1 : std::max(1, run.cartas - run.iniciadas));
    if (espera > 0 && !esperarAte(vez.at))
        return Vez::Parou;
    ++run.iniciadas;
    run.ritmo.started(QDateTime::currentDateTimeUtc());
    return Vez::Vai;
}

bool ReminderRun::esperarAte(const QDateTime& momento)
{
    for (;;) {
        if (platform::StopSignal::received() != 0)
            return false;
        const qint64 falta = QDateTime::currentDateTimeUtc().msecsTo(momento);
        if (falta <= 0)
            return true;
        platform::Application::processMessages();
        // The stop's descriptor ends the wait at once; the slice keeps the window answering.
        pollfd stop {platform::StopSignal::descriptor(), POLLIN, 0};
        ::poll(&stop, 1, static_cast<int>(std::min<qint64>(falta, 100)));
    }
}

platform::SmtpMail::AfterRefusal ReminderRun::recusada(
    Run& run, const Cliente& cliente, const platform::SmtpError& error, platform::Refusal refusal)
{
    using After = platform::SmtpMail::AfterRefusal;
    const QString resposta = error.explanation();
    if (refusal == platform::Refusal::DailyQuota) {
        pararDeEnviar(run,
            QCoreApplication::translate("ReminderRun",
                "The mail server says that the mailbox's sending quota is spent: %1 (a provider frees it "
                "within "
                "24 hours)")
                .arg(resposta),
            QDateTime());
        return After::Postpone;
    }
    const std::optional<SendingPace::Duration> espera = run.ritmo.throttled();
    if (!espera) {
        pararDeEnviar(run,
            QCoreApplication::translate("ReminderRun",
                "The mail server still refuses letters for the rate after %1 s of waiting in this run: %2")
                .arg(
                    QString::number(
                        std::chrono::duration_cast<std::chrono::seconds>(run.ritmo.throttleWaited()).count()),
                    resposta),
            QDateTime());
        return After::Postpone;
    }
    warning(QCoreApplication::translate("ReminderRun",
        "The mail server refuses letters for now, for the rate: %1; the letter to %2 goes again in %3 s")
            .arg(resposta, customerText(cliente.codigo, cliente.razao),
                QString::number(static_cast<double>(espera->count()) / 1000.0, 'f', 1)));
    // The sessions prepared ahead would go stale, and the server counts each: the letter logs in anew.
    platform::SmtpMail::DropPreparedSession();
    run.sessoesPedidas = run.iniciadas;
    if (!esperarAte(QDateTime::currentDateTimeUtc().addMSecs(espera->count())))
        return After::Postpone;
    run.ritmo.started(QDateTime::currentDateTimeUtc());
    return After::SendAgain;
}

void ReminderRun::pararDeEnviar(Run& run, const QString& motivo, const QDateTime& aPartir)
{
    run.semEnvio = true;
    run.deixadasAPartir = aPartir;
    platform::SmtpMail::DropPreparedSession();
    warning(QCoreApplication::translate(
        "ReminderRun", "%1; no further letter is sent in this run, the letters left wait for the next")
            .arg(motivo));
}

ReminderRun::Seguir ReminderRun::deixada(Run& run, const Cliente& cliente, const QByteArray& messageId)
{
    ++run.deixadas;
    info(QCoreApplication::translate("ReminderRun", "Letter to %1 left for the next run")
            .arg(customerText(cliente.codigo, cliente.razao)));
    try {
        run.journal.failed(messageId);
    } catch (const std::exception& error) {
        pararPorDiario(run, error);
        return Seguir::Nao;
    }
    return Seguir::Sim;
}

bool ReminderRun::vai(const Run& run, const Cliente& cliente) const
{
    return cliente.encerrado.isValid() && !entregueAntes(run, cartaNoDiario(run, cliente))
        && enderecosValidos(cliente);
}

bool ReminderRun::enderecosValidos(const Cliente& cliente) const
{
    try {
        Tform_email::checarEnderecos(cliente.email, m_window.usuarioemail());
    } catch (const platform::InvalidAddressError&) {
        return false;
    }
    return true;
}

void ReminderRun::configurarEnvio(platform::SmtpMail& mail, const QString& acesso) const
{
    MailSettings::of(m_window).applyTo(mail, acesso);
}

ReminderRun::Seguir ReminderRun::enviarCarta(Run& run, const Cliente& cliente)
{
    // Without a closing date there is no last review to report, and the orders could never be
    // marked: the customer would get the same letter on every run.
    if (!cliente.encerrado.isValid()) {
        info(QCoreApplication::translate("ReminderRun", "No letter to %1: no closing date")
                .arg(customerText(cliente.codigo, cliente.razao)));
        return Seguir::Sim;
    }
    // The lock must be ours before a letter goes: while the connection was lost, another copy may
    // have started.
    if (garantirBanco(run) != Banco::Pronto) {
        resumo(run);
        return Seguir::Nao;
    }

    DeliveryJournal::Letter carta = cartaNoDiario(run, cliente);
    // Delivered by an earlier run whose recording failed again at this run's start: it waits in the
    // journal for a run that can record it, and never goes twice.
    if (entregueAntes(run, carta)) {
        warning(QCoreApplication::translate(
            "ReminderRun", "No letter to %1: delivered earlier and not recorded yet; not sent again")
                .arg(customerText(cliente.codigo, cliente.razao)));
        return Seguir::Sim;
    }
    if (run.semEnvio) {
        ++run.deixadas;
        return Seguir::Sim;
    }
    // Without an access token no letter can go: each is listed as failed, and none is noted as sent.
    QString falhaDeAcesso;
    const std::optional<QString> acesso = tokenDeAcesso(run, &falhaDeAcesso);
    if (!acesso) {
        ++run.failed;
        warning(QCoreApplication::translate("ReminderRun", "Letter to %1 failed: %2")
                .arg(customerText(cliente.codigo, cliente.razao), falhaDeAcesso));
        run.falhas
            += QLatin1Char(',') + cliente.razao + QStringLiteral(" (") + cliente.email + QLatin1Char(')');
        return Seguir::Sim;
    }
    // A letter that cannot be put together fails before its first byte: it takes no turn and no session.
    switch (enderecosValidos(cliente) ? aguardarVez(run) : Vez::Vai) {
    case Vez::Vai:
        break;
    case Vez::Deixar:
        ++run.deixadas;
        return Seguir::Sim;
    case Vez::Parou:
        parouPorSinal(run);
        return Seguir::Nao;
    }
    // A letter that may have reached the server before (left at sending, or a reply that never
    // came) goes again with the same Message-ID, so that receiving systems can tell the copies.
    carta.messageId = run.journal.earlierMessageId(carta);
    const bool repetida = !carta.messageId.isEmpty();
    if (!repetida)
        carta.messageId = newMessageId(m_window.usuarioemail());
    info(QCoreApplication::translate("ReminderRun", "Letter to %1: to %2, Message-ID %3%4")
            .arg(customerText(cliente.codigo, cliente.razao), cliente.email,
                QString::fromLatin1(carta.messageId),
                repetida ? QCoreApplication::translate(
                               "ReminderRun", " (again: an earlier attempt may have reached the server)")
                         : QString()));
    try {
        run.journal.sending(carta);
    } catch (const std::exception& error) {
        pararPorDiario(run, error);
        return Seguir::Nao;
    }

    run.cartaAtual = &carta;
    const Envio envio = entregar(run, cliente, carta.messageId, *acesso);
    run.cartaAtual = nullptr;
    if (envio.deixada)
        return deixada(run, cliente, carta.messageId);
    if (!envio.entregue)
        return falhou(run, cliente, carta.messageId, envio);
    ++run.delivered;
    info(QCoreApplication::translate("ReminderRun", "Letter to %1 delivered: %2")
            .arg(customerText(cliente.codigo, cliente.razao),
                envio.resposta.isEmpty()
                    ? QCoreApplication::translate("ReminderRun", "accepted by the server")
                    : envio.resposta));
    return registrar(run, cliente, carta.messageId, envio.erroDiario);
}

bool ReminderRun::entregueAntes(const Run& run, const DeliveryJournal::Letter& carta)
{
    const auto mesmoLembrete
        = [&carta](const DeliveryJournal::Letter& outra) { return outra.sameReminder(carta); };
    return run.journal.deliveredEarlier(carta)
        || std::ranges::any_of(run.entreguesEmOutroLugar, mesmoLembrete);
}

DeliveryJournal::Letter ReminderRun::cartaNoDiario(const Run& run, const Cliente& cliente) const
{
    DeliveryJournal::Letter carta;
    carta.erp = run.erp;
    carta.host = run.host;
    carta.port = run.port;
    carta.database = run.banco;
    carta.codigo = cliente.codigo;
    carta.produto = cliente.produto;
    carta.encerrado = cliente.encerrado;
    carta.para = cliente.email;
    carta.usuario = m_window.usuario();
    carta.historico = m_window.historico();
    carta.empresa = m_window.empresa();
    return carta;
}

std::optional<QString> ReminderRun::tokenDeAcesso(Run& run, QString* falha)
{
    if (run.falhaDeAcesso) {
        *falha = *run.falhaDeAcesso;
        return std::nullopt;
    }
    const MailSettings settings = MailSettings::of(m_window);
    if (!settings.oauth.enabled())
        return QString();
    try {
        if (!run.acesso)
            run.acesso = settings.accessToken();
        const int before = run.acesso->requests();
        QString token = run.acesso->current();
        if (run.acesso->requests() != before)
            info(QCoreApplication::translate(
                "ReminderRun", "OAuth 2.0 access token obtained for %1 from %2; it expires at %3")
                    .arg(settings.usuarioemail, run.acesso->provider().name(),
                        run.acesso->expires().toLocalTime().toString(Qt::ISODate)));
        return token;
    } catch (const auth::OAuthError& error) {
        run.falhaDeAcesso = QCoreApplication::translate("ReminderRun", "no OAuth 2.0 access token: %1")
                                .arg(error.message());
        *falha = *run.falhaDeAcesso;
        warning(QCoreApplication::translate("ReminderRun", "No letter can be sent: %1").arg(*falha));
        platform::showMessage(
            QStringLiteral("Erro: nenhum email pode ser enviado sem um token de acesso OAuth 2.0: ")
            + error.portuguese());
    }
    return std::nullopt;
}

ReminderRun::Envio ReminderRun::entregar(
    Run& run, const Cliente& cliente, const QByteArray& messageId, const QString& acesso)
{
    Envio envio;
    const MailFormOfOneLetter form;
    prepararCarta(*form, m_window, cliente, run.fantasia, acesso);
    form->ACBrMail1.MessageId = messageId;
    form->OnSendError = [&](const QString& falha) {
        // A letter a stop kept from going is no failure; falhou() says so.
        if (form->falhaEnvio && form->falhaEnvio->interrupted() && !form->falhaEnvio->messageWritten())
            return;
        logarFalha(cliente, falha);
        envio.falhaNoLog = true;
    };
    // The server's 250 to the message is the delivery: noted durably before anything else, before QUIT
    // even, so that a crash from here on cannot have the letter sent again.
    form->ACBrMail1.OnRefusal = [&](const platform::SmtpError& error, platform::Refusal refusal) {
        return recusada(run, cliente, error, refusal);
    };
    form->ACBrMail1.OnDelivered = [&] {
        run.ritmo.delivered(QDateTime::currentDateTimeUtc());
        envio.entregue = true;
        envio.resposta = form->ACBrMail1.DeliveryReply;
        run.journal.delivered(messageId);
        anotarEntrega(run);
    };
    try {
        if (form->enviar()) {
            envio.entregue = true;
        } else {
            envio.falha = form->erroEnvio;
            envio.smtp = form->falhaEnvio;
        }
    } catch (const DeliveryJournal::Error& error) {
        envio.erroDiario = platform::bilingualMessageOf(error);
    } catch (const platform::SendPostponed&) {
        envio.deixada = true;
    } catch (const std::exception& error) {
        envio.falha = platform::messageOf(error);
    }
    return envio;
}

ReminderRun::Seguir ReminderRun::falhou(
    Run& run, const Cliente& cliente, const QByteArray& messageId, const Envio& envio)
{
    // A stop ended the dialogue before the message went: nothing of it reached the server, and the run
    // ends before the next letter.
    const bool parada = envio.smtp && envio.smtp->interrupted() && !envio.smtp->messageWritten();
    // The message went and no answer came: the server may hold it. It stays at "sending", as a letter
    // of a run that died there does, and the next run sends it again with the same Message-ID.
    const bool talvezEntregue = envio.smtp && envio.smtp->mayHaveBeenDelivered();
    if (parada) {
        info(QCoreApplication::translate("ReminderRun",
            "Letter to %1 not sent: the run was stopped before its message went; the next run sends it")
                .arg(customerText(cliente.codigo, cliente.razao)));
    } else {
        ++run.failed;
        if (!envio.falhaNoLog)
            logarFalha(cliente, envio.falha);
        run.falhas
            += QLatin1Char(',') + cliente.razao + QStringLiteral(" (") + cliente.email + QLatin1Char(')');
    }
    if (talvezEntregue)
        warning(QCoreApplication::translate("ReminderRun",
            "Letter to %1 may have reached the mail server: its message went and no answer came; the next "
            "run sends it again, with the same Message-ID")
                .arg(customerText(cliente.codigo, cliente.razao)));
    try {
        if (envio.erroDiario)
            throw DeliveryJournal::Error(*envio.erroDiario);
        if (!talvezEntregue)
            run.journal.failed(messageId);
    } catch (const std::exception& error) {
        pararPorDiario(run, error);
        return Seguir::Nao;
    }
    return Seguir::Sim;
}

ReminderRun::Seguir ReminderRun::registrar(Run& run, const Cliente& cliente, const QByteArray& messageId,
    const std::optional<platform::Bilingual>& erroDiario)
{
    // The statements need the database, not the lock: a letter that went is recorded all the same.
    Banco banco = garantirBanco(run);
    if (banco == Banco::Perdido) {
        ++run.unrecorded;
        resumo(run);
        return Seguir::Nao;
    }
    const Banco depois = gravar(run, cliente, messageId, erroDiario.has_value(), banco == Banco::Tomado);
    if (depois != Banco::Pronto)
        banco = depois;
    if (erroDiario) {
        pararPorDiario(run, DeliveryJournal::Error(*erroDiario));
        return Seguir::Nao;
    }
    if (banco != Banco::Pronto) {
        resumo(run);
        return Seguir::Nao;
    }
    return Seguir::Sim;
}

ReminderRun::Banco ReminderRun::gravar(
    Run& run, const Cliente& cliente, const QByteArray& messageId, bool semDiario, bool procurarAntes)
{
    const std::int32_t usuario = m_window.usuario();
    const std::int32_t historico = m_window.historico();
    const std::int32_t empresa = m_window.empresa();
    Banco banco = Banco::Pronto;
    // The letter stays delivered, not recorded, in the journal: the next run records it without
    // sending it. The customers after it are not kept waiting.
    const auto naoRegistrada = [&](const std::exception& error) {
        ++run.unrecorded;
        warning(QCoreApplication::translate(
            "ReminderRun", "Letter to %1 not recorded: %2; the next run records it")
                .arg(customerText(cliente.codigo, cliente.razao), platform::messageOf(error)));
        platform::showMessage(platform::messageInPortugueseOf(error));
    };
    try {
        if (procurarAntes) {
            m_database.RegistrarEntregue(cliente.codigo, cliente.produto, cliente.encerrado, usuario,
                historico, empresa, QDateTime::currentDateTimeUtc());
        } else {
            m_database.InserirAgenda(
                cliente.codigo, cliente.produto, cliente.encerrado, usuario, historico, empresa);
            m_database.MarcarOrdensComunicadas(cliente.codigo, cliente.encerrado);
        }
    } catch (const std::exception& error) {
        if (m_database.conexaoViva()) {
            naoRegistrada(error);
            return banco;
        }
        // Lost under the statements, which may have run all the same.
        banco = conectarDeNovo(run);
        if (banco == Banco::Perdido) {
            ++run.unrecorded;
            return banco;
        }
        try {
            m_database.RegistrarEntregue(cliente.codigo, cliente.produto, cliente.encerrado, usuario,
                historico, empresa, QDateTime::currentDateTimeUtc());
        } catch (const std::exception& again) {
            naoRegistrada(again);
            return banco;
        }
    }
    ++run.recorded;
    esquecerEntrega(run, messageId);
    if (semDiario)
        return banco;
    notarRegistrada(run, messageId);
    info(QCoreApplication::translate("ReminderRun", "Letter to %1 recorded")
            .arg(customerText(cliente.codigo, cliente.razao)));
    return banco;
}

// A letter delivered earlier and not recorded: what its record needs, and where it was found.
struct ReminderRun::Pendente {
    DeliveryJournal::Letter carta;
    QDateTime entregue;
    // Found in the ERP's table of delivered letters, and in no journal here.
    bool deOutroLugar = false;
};

bool ReminderRun::registrarPendentes(Run& run)
{
    const QList<DeliveryJournal::Entry> pendentes = run.journal.deliveredNotRecorded();
    if (!pendentes.isEmpty())
        info(QCoreApplication::translate(
            "ReminderRun", "%1 letters delivered by an earlier run are not recorded yet")
                .arg(pendentes.size()));
    for (const DeliveryJournal::Entry& pendente : pendentes) {
        const Registro registro = registrarDepois(run, {pendente.letter, pendente.deliveredAt, false});
        if (registro == Registro::SemBanco)
            return false;
        if (registro == Registro::Registrada)
            notarRegistrada(run, pendente.letter.messageId);
    }
    return registrarEntreguesEmOutroLugar(run);
}

bool ReminderRun::registrarEntreguesEmOutroLugar(Run& run)
{
    if (!run.entregasCompartilhadas)
        return true;
    QList<ErpDatabase::Entrega> entregas;
    try {
        entregas = m_database.entregasPendentes();
    } catch (const std::exception& error) {
        warning(QCoreApplication::translate(
            "ReminderRun", "The table remetron_delivered_letters cannot be read: %1")
                .arg(platform::messageOf(error)));
        return true;
    }
    QHash<QByteArray, DeliveryJournal::State> noDiario;
    for (const DeliveryJournal::Entry& entry : run.journal.entries())
        noDiario.insert(entry.letter.messageId, entry.state);
    for (const ErpDatabase::Entrega& entrega : std::as_const(entregas)) {
        // This computer's journal records its own letters; one recorded already is only forgotten.
        const auto estado = noDiario.constFind(entrega.messageId);
        if (estado != noDiario.constEnd()) {
            if (*estado == DeliveryJournal::State::Recorded)
                esquecerEntrega(run, entrega.messageId);
            continue;
        }
        DeliveryJournal::Letter carta = cartaNoDiario(
            run, {entrega.codigo, QString(), entrega.para, entrega.produto, entrega.encerrado});
        carta.messageId = entrega.messageId;
        carta.usuario = entrega.usuario;
        carta.historico = entrega.historico;
        carta.empresa = entrega.empresa;
        const Registro registro = registrarDepois(run, {carta, entrega.entregue, true});
        if (registro == Registro::SemBanco)
            return false;
        if (registro == Registro::Recusada)
            run.entreguesEmOutroLugar.append(carta);
    }
    esquecerRegistradas(run);
    return true;
}

ReminderRun::Registro ReminderRun::registrarDepois(Run& run, const Pendente& pendente)
{
    const DeliveryJournal::Letter& carta = pendente.carta;
    const QString cliente = QCoreApplication::translate("ReminderRun", "customer %1").arg(carta.codigo);
    const QString quando = pendente.entregue.toLocalTime().toString(Qt::ISODate);
    if (garantirBanco(run) != Banco::Pronto)
        return Registro::SemBanco;
    try {
        const bool inserida = m_database.RegistrarEntregue(carta.codigo, carta.produto, carta.encerrado,
            carta.usuario, carta.historico, carta.empresa, pendente.entregue);
        ++run.recovered;
        const QString jaEstava = inserida
            ? QString()
            : QCoreApplication::translate("ReminderRun", ": its agenda row was there already");
        if (pendente.deOutroLugar)
            info(QCoreApplication::translate("ReminderRun",
                "Letter to %1 (product %2, delivered %3 by another computer or account) "
                "recorded later%4")
                    .arg(cliente, carta.produto, quando, jaEstava));
        else
            info(QCoreApplication::translate(
                "ReminderRun", "Letter to %1 (product %2, delivered %3) recorded later from the journal%4")
                    .arg(cliente, carta.produto, quando, jaEstava));
    } catch (const std::exception& error) {
        ++run.unrecorded;
        if (pendente.deOutroLugar)
            warning(QCoreApplication::translate("ReminderRun",
                "Letter to %1 (delivered %2 by another computer or account) still not "
                "recorded: %3")
                    .arg(cliente, quando, platform::messageOf(error)));
        else
            warning(QCoreApplication::translate(
                "ReminderRun", "Letter to %1 (delivered %2) still not recorded: %3")
                    .arg(cliente, quando, platform::messageOf(error)));
        platform::showMessage(platform::messageInPortugueseOf(error));
        return Registro::Recusada;
    }
    esquecerEntrega(run, carta.messageId);
    return Registro::Registrada;
}

void ReminderRun::anotarEntrega(Run& run)
{
    if (!run.entregasCompartilhadas || run.cartaAtual == nullptr)
        return;
    const DeliveryJournal::Letter& carta = *run.cartaAtual;
    try {
        run.database.anotarEntrega({carta.messageId, carta.codigo, carta.produto, carta.encerrado, carta.para,
            carta.usuario, carta.historico, carta.empresa, QDateTime::currentDateTimeUtc()});
    } catch (const std::exception& error) {
        // The journal holds the delivery; only another computer would not know of it.
        warning(QCoreApplication::translate(
            "ReminderRun", "The table remetron_delivered_letters cannot note the delivery of %1: %2")
                .arg(QString::fromLatin1(carta.messageId), platform::messageOf(error)));
    }
}

void ReminderRun::esquecerEntrega(Run& run, const QByteArray& messageId)
{
    // Forgotten together later: a statement per letter would lengthen every letter's turn.
    if (run.entregasCompartilhadas)
        run.registradas.append(messageId);
}

void ReminderRun::esquecerRegistradas(Run& run)
{
    if (run.registradas.isEmpty())
        return;
    try {
        run.database.esquecerEntregas(run.registradas);
    } catch (const std::exception& error) {
        // Recorded: the next run that reads the notes finds the agenda rows and only forgets them.
        warning(QCoreApplication::translate(
            "ReminderRun", "The table remetron_delivered_letters cannot forget %1 recorded letters: %2")
                .arg(QString::number(run.registradas.size()), platform::messageOf(error)));
    }
    run.registradas.clear();
}

void ReminderRun::notarRegistrada(Run& run, const QByteArray& messageId)
{
    try {
        run.journal.recorded(messageId);
    } catch (const std::exception& error) {
        // Recorded in the ERP: the next run finds the agenda row and writes no second one.
        warning(QCoreApplication::translate(
            "ReminderRun", "The delivery journal cannot note a recorded letter: %1")
                .arg(platform::messageOf(error)));
    }
}

ReminderRun::Banco ReminderRun::garantirBanco(Run& run)
{
    if (m_database.respondeuHaPouco() || m_database.conexaoViva())
        return Banco::Pronto;
    return conectarDeNovo(run);
}

ReminderRun::Banco ReminderRun::conectarDeNovo(Run& run)
{
    // The server dropped the connection (idle past its limit while a box waited, or restarted), and
    // the run's lock with it.
    run.lock.forget();
    warning(QCoreApplication::translate(
        "ReminderRun", "The connection to the database was lost; connecting again"));
    try {
        m_database.reconectar();
    } catch (const std::exception& error) {
        run.endedByFault = true;
        warning(QCoreApplication::translate(
            "ReminderRun", "Run ended: the database cannot be reached again: %1; the next run goes on")
                .arg(platform::messageOf(error)));
        platform::showMessage(QStringLiteral("Erro: ") + platform::messageInPortugueseOf(error));
        return Banco::Perdido;
    }
    try {
        // The lost connection may still hold the lock: the server ends a session, and gives back its
        // lock, only once it notices the loss, which may be hours away when a NAT or a firewall
        // dropped it unseen. It is this run's own, and is ended.
        bool taken = run.lock.take();
        if (!taken && m_database.donoDoBloqueio() == ErpDatabase::DonoDoBloqueio::ConexaoPerdida) {
            const qint64 perdida = m_database.conexaoDoBloqueio();
            try {
                m_database.encerrarConexaoPerdida();
            } catch (const std::exception& error) {
                return bloqueioPreso(run, error);
            }
            info(QCoreApplication::translate("ReminderRun",
                "The lost connection %1 still held the run's lock on the database server; it was ended")
                    .arg(perdida));
        }
        if (!taken)
            taken = run.lock.take(lockWaitAfterLoss);
        if (taken) {
            info(QCoreApplication::translate("ReminderRun", "Connected again; the run's lock is held again"));
            return Banco::Pronto;
        }
        if (m_database.donoDoBloqueio() == ErpDatabase::DonoDoBloqueio::ConexaoPerdida)
            return bloqueioPreso(run,
                platform::DbError(QCoreApplication::translate(
                    "ReminderRun", "the server did not end the connection within %1 s")
                        .arg(lockWaitAfterLoss.count())));
    } catch (const std::exception& error) {
        run.endedByFault = true;
        warning(
            QCoreApplication::translate("ReminderRun", "Run ended: the run's lock cannot be taken again: %1")
                .arg(platform::messageOf(error)));
        platform::showMessage(QStringLiteral("Erro: ") + platform::messageInPortugueseOf(error));
        return Banco::Perdido;
    }
    warning(QCoreApplication::translate("ReminderRun",
        "Run ended: another copy of the program took the reminders of this database while "
        "the connection was lost; no further letter is sent"));
    platform::showMessage(
        QStringLiteral("Outra cópia do programa assumiu os lembretes deste banco de dados "
                       "enquanto a conexão estava perdida. Nenhum outro email foi enviado."));
    return Banco::Tomado;
}

ReminderRun::Banco ReminderRun::bloqueioPreso(Run& run, const std::exception& error)
{
    run.endedByFault = true;
    run.bloqueioPreso = true;
    warning(QCoreApplication::translate("ReminderRun",
        "Run ended: the run's lost connection %1 still holds its lock on the database server and cannot be "
        "ended: %2; no further letter is sent. Until the server ends that connection (its wait_timeout), "
        "later runs find the lock taken; the database's administrator can end it with KILL CONNECTION %1")
            .arg(QString::number(m_database.conexaoDoBloqueio()), platform::messageOf(error)));
    platform::showMessage(
        QStringLiteral("Erro: a conexão perdida deste programa ainda segura o bloqueio do banco "
                       "de dados e não pôde ser encerrada; nenhum outro email foi enviado.\r\r")
        + platform::messageInPortugueseOf(error));
    return Banco::Tomado;
}

void ReminderRun::logarFalha(const Cliente& cliente, const QString& falha)
{
    // The server's reply follows on a line of its own; the log keeps one line per event.
    warning(QCoreApplication::translate("ReminderRun", "Letter to %1 failed: %2")
            .arg(customerText(cliente.codigo, cliente.razao),
                QString(falha).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
}

bool ReminderRun::parouPorSinal(Run& run)
{
    const int signal = platform::StopSignal::received();
    if (signal == 0)
        return false;
    run.stoppedBy = signal;
    warning(QCoreApplication::translate(
        "ReminderRun", "Run stopped by signal %1; the next run goes on with the letters left")
            .arg(signal));
    run.lock.release();
    resumo(run);
    m_window.fecharJanela();
    return true;
}

void ReminderRun::pararPorDiario(Run& run, const std::exception& error)
{
    run.endedByFault = true;
    warning(
        QCoreApplication::translate("ReminderRun", "Run ended: the delivery journal cannot be written: %1")
            .arg(platform::messageOf(error)));
    run.lock.release();
    resumo(run);
    // Before the first delivery the box must not suggest that letters went.
    platform::showMessage(
        (run.delivered == 0 ? QStringLiteral("Erro: o diário de envios não pode ser gravado, e nenhum email "
                                             "foi enviado.\r\r")
                            : QStringLiteral("Erro: o diário de envios não pode ser gravado; nenhum outro "
                                             "email foi enviado.\r\r"))
        + platform::messageInPortugueseOf(error));
}

void ReminderRun::resumo(Run& run)
{
    // No letter follows a summary.
    platform::SmtpMail::DropPreparedSession();
    if (run.stoppedBy != 0)
        run.exitStatus = ExitStatus::stoppedBy(run.stoppedBy);
    else if (run.bloqueioPreso)
        run.exitStatus = ExitStatus::LockHeldByLostConnection;
    else if (run.unrecorded > 0)
        run.exitStatus = ExitStatus::LettersNotRecorded;
    else if (run.failed > 0 || run.endedByFault)
        run.exitStatus = ExitStatus::LettersFailed;
    else
        run.exitStatus = ExitStatus::Complete;
    info(QCoreApplication::translate("ReminderRun",
        "Run summary: %1 delivered, %2 recorded, %3 failed, %4 not recorded, %5 recorded "
        "from the journal, in %6 s")
            .arg(QString::number(run.delivered), QString::number(run.recorded), QString::number(run.failed),
                QString::number(run.unrecorded), QString::number(run.recovered),
                QString::number(static_cast<double>(run.duration.elapsed()) / 1000.0, 'f', 1)));
    if (run.deixadas > 0 && run.deixadasAPartir.isValid())
        info(QCoreApplication::translate(
            "ReminderRun", "%1 letters left for the next run, which can send them from %2")
                .arg(QString::number(run.deixadas), localTime(run.deixadasAPartir)));
    else if (run.deixadas > 0)
        info(QCoreApplication::translate("ReminderRun", "%1 letters left for the next run")
                .arg(QString::number(run.deixadas)));
}

void ReminderRun::naoAbriu(Run& run, const std::exception& error)
{
    // The box waits for a user who may be long in coming.
    run.lock.release();
    m_exitStatus = ExitStatus::CouldNotStart;
    warning(
        QCoreApplication::translate("ReminderRun", "Run not started: the database could not be opened: %1")
            .arg(platform::messageOf(error)));
    platform::showMessage(
        openingErrorMessage(platform::messageInPortugueseOf(error), m_database.qordem.sql()));
}

void ReminderRun::prepararCarta(Tform_email& form, const RunWindow& window, const Cliente& cliente,
    const QString& fantasia, const QString& acesso)
{
    form.EdtPara->setText(cliente.email);
    form.EdtAssunto->setText(window.assunto());
    MailSettings::of(window).applyTo(form.ACBrMail1, acesso);
    form.ACBrMail1.Subject = window.assunto();
    escreverCarta(form, window, cliente, fantasia);
    form.NOMEEMPRESA = fantasia;
}

void ReminderRun::escreverCarta(
    Tform_email& form, const RunWindow& window, const Cliente& cliente, const QString& fantasia)
{
    const TFontStyles regular;
    std::int32_t linha = 0;
    const auto write = [&](std::int32_t advance, const QString& texto) {
        linha += advance;
        form.TextOut(linha, 1, texto, regular);
    };
    write(2, window.titulo());
    write(2,
        QStringLiteral("RELATORIO GERADO: ")
            + platform::regional::formatDateTime(
                QStringLiteral("dd/mm/yyyy hh:mm"), platform::currentDateTime()));
    write(3, QStringLiteral("Olá ") + cliente.razao + QLatin1Char(','));
    write(2, QStringLiteral("Informamos que o prazo para revisão de seu equipamento está chegando ao fim."));
    write(1,
        QStringLiteral("Última revisão em ")
            + platform::regional::formatDate(QStringLiteral("dd/mm/yyyy"), cliente.encerrado));
    write(1, QStringLiteral("Equipamento: ") + cliente.produto);
    write(3, window.rodape());
    write(2, QStringLiteral("Relatório gerado automaticamente pela central da ") + fantasia);
}
