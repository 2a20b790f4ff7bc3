#include "run/ReminderRun.h"

#include "core/Clock.h"
#include "core/Exception.h"
#include "core/StateFolder.h"
#include "db/DbError.h"
#include "letter/uEMail.h"
#include "mail/MailAddress.h"
#include "mail/MimeMessage.h"
#include "mail/SmtpMail.h"
#include "run/DeliveryJournal.h"
#include "run/ErpDatabase.h"
#include "run/RunLog.h"
#include "run/RunWindow.h"
#include "text/RegionalFormats.h"
#include "widgets/Application.h"
#include "widgets/MessageBox.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <optional>
#include <utility>

namespace {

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

    bool take() { return m_held = m_database.tryLockRun(); }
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
    return QStringLiteral("customer %1 (%2)").arg(QString::number(codigo), razao);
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
    RunLock lock;
    DeliveryJournal journal;
    QString host;
    int port = 0;
    QString banco;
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

    explicit Run(ErpDatabase& db)
        : database(db)
        , lock(db)
    {
        duration.start();
    }
};

// What sending one letter came to.
struct ReminderRun::Envio {
    bool entregue = false;
    // The journal could not note the delivery at the server's 250.
    std::optional<QString> erroDiario;
    QString falha;
};

void ReminderRun::DispararEmails()
{
    // A nested run would walk the customers anew and close the queries the outer run is reading.
    if (m_running) {
        info(QStringLiteral("Run not started: a run is already under way in this program"));
        return;
    }
    const Flag running(m_running);
    if (!podeComecar())
        return;

    Run run(m_database);
    if (!abrir(run) || !abrirDiario(run))
        return;
    info(QStringLiteral("Run started: database %1 on %2:%3, delivery journal %4")
             .arg(run.banco, run.host, QString::number(run.port), run.journal.path()));

    // Letters delivered by an earlier run that could not record them are recorded, never sent again,
    // before the selection can list their customers.
    if (!registrarPendentes(run)) {
        resumo(run);
        return;
    }
    const std::optional<QList<Cliente>> clientes = selecionar(run);
    if (!clientes)
        return;

    // The letters' sessions log in ahead, while earlier letters are sent and recorded: one for each
    // letter that will go, so that the server sees no log-in a letter does not use.
    const PreparedSessionOfTheRun preparedSession;
    // The first letter's session starts as soon as that letter is found, not after the whole look.
    int cartas = 0;
    for (const Cliente& cliente : std::as_const(*clientes)) {
        if (!vai(run, cliente))
            continue;
        if (cartas++ == 0) {
            platform::SmtpMail sessoes;
            configurarEnvio(sessoes);
            sessoes.PrepareSessions(1);
        }
    }
    if (cartas > 1)
        platform::SmtpMail::PrepareMoreSessions(cartas - 1);
    platform::Application::processMessages();
    for (const Cliente& cliente : std::as_const(*clientes)) {
        platform::Application::processMessages();
        if (enviarCarta(run, cliente) == Seguir::Nao)
            return;
    }

    // Every delivered letter is handled: another copy may select what is left while the box waits.
    run.lock.release();
    resumo(run);
    if (!run.falhas.isEmpty())
        platform::showMessage(QStringLiteral("Emails com problema: ") + run.falhas.mid(1));
    m_window.fecharJanela();
}

bool ReminderRun::podeComecar() const
{
    for (const auto& [value, name] : {std::pair {m_window.host(), "the database server (host)"},
             std::pair {m_window.banco(), "the database name (banco)"},
             std::pair {m_window.usuarioemail(), "the sending mailbox (usuarioemail)"}}) {
        if (value.isEmpty()) {
            info(QStringLiteral("Run not started: the setting for %1 is empty").arg(QLatin1String(name)));
            return false;
        }
    }
    if (m_window.dataBase().dayOfWeek() == Qt::Sunday) {
        info(QStringLiteral("Run not started: the run date %1 is a Sunday")
                 .arg(m_window.dataBase().toString(Qt::ISODate)));
        return false;
    }
    return true;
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
            info(QStringLiteral("Run not started: another copy of the program is running the reminders of "
                                "database %1 on %2:%3")
                     .arg(run.banco, run.host, QString::number(run.port)));
            return false;
        }
        m_database.lerColunaObservacao();
    } catch (const std::exception& error) {
        naoAbriu(run, error);
        return false;
    }
    return true;
}

bool ReminderRun::abrirDiario(Run& run)
{
    // No letter goes out that the program could not account for afterwards.
    try {
        QString folderError;
        const QString folder = platform::makeStateFolder(&folderError);
        if (folder.isEmpty())
            throw DeliveryJournal::Error(folderError);
        if (!run.journal.open(folder, run.host, run.port, run.banco)) {
            info(QStringLiteral("Run not started: another copy of the program on this computer is using the "
                                "delivery journal of database %1 on %2:%3")
                     .arg(run.banco, run.host, QString::number(run.port)));
            return false;
        }
    } catch (const std::exception& error) {
        run.lock.release();
        warning(QStringLiteral("Run not started: the delivery journal cannot be written: %1")
                    .arg(platform::messageOf(error)));
        platform::showMessage(
            QStringLiteral("Erro: o diário de envios não pode ser gravado, e nenhum email foi "
                           "enviado.\r\r")
            + platform::messageOf(error));
        return false;
    }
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
    info(QStringLiteral("%1 letters due").arg(clientes.size()));
    return clientes;
}

bool ReminderRun::vai(const Run& run, const Cliente& cliente) const
{
    if (!cliente.encerrado.isValid() || run.journal.deliveredEarlier(cartaNoDiario(run, cliente)))
        return false;
    try {
        Tform_email::checarEnderecos(cliente.email, m_window.usuarioemail());
    } catch (const platform::InvalidAddressError&) {
        return false;
    }
    return true;
}

void ReminderRun::configurarEnvio(platform::SmtpMail& mail) const
{
    mail.Host = m_window.hostemail();
    mail.Port = m_window.portaemail();
    mail.Username = m_window.usuarioemail();
    mail.Password = m_window.senhaemail();
    mail.SetSSL = m_window.ssl();
    mail.SetTLS = m_window.tls();
}

ReminderRun::Seguir ReminderRun::enviarCarta(Run& run, const Cliente& cliente)
{
    // Without a closing date there is no last review to report, and the orders could never be
    // marked: the customer would get the same letter on every run.
    if (!cliente.encerrado.isValid()) {
        info(QStringLiteral("No letter to %1: no closing date")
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
    if (run.journal.deliveredEarlier(carta)) {
        warning(QStringLiteral("No letter to %1: delivered earlier and not recorded yet; not sent again")
                    .arg(customerText(cliente.codigo, cliente.razao)));
        return Seguir::Sim;
    }
    // A letter that may have reached the server before (left at sending, or a reply that never
    // came) goes again with the same Message-ID, so that receiving systems can tell the copies.
    carta.messageId = run.journal.earlierMessageId(carta);
    const bool repetida = !carta.messageId.isEmpty();
    if (!repetida)
        carta.messageId = newMessageId(m_window.usuarioemail());
    info(QStringLiteral("Letter to %1: to %2, Message-ID %3%4")
             .arg(customerText(cliente.codigo, cliente.razao), cliente.email,
                 QString::fromLatin1(carta.messageId),
                 repetida ? QStringLiteral(" (again: an earlier attempt may have reached the server)")
                          : QString()));
    try {
        run.journal.sending(carta);
    } catch (const std::exception& error) {
        pararPorDiario(run, error);
        return Seguir::Nao;
    }

    const Envio envio = entregar(run, cliente, carta.messageId);
    if (!envio.entregue)
        return falhou(run, cliente, carta.messageId, envio);
    ++run.delivered;
    info(QStringLiteral("Letter to %1 delivered").arg(customerText(cliente.codigo, cliente.razao)));
    return registrar(run, cliente, carta.messageId, envio.erroDiario);
}

DeliveryJournal::Letter ReminderRun::cartaNoDiario(const Run& run, const Cliente& cliente) const
{
    DeliveryJournal::Letter carta;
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

ReminderRun::Envio ReminderRun::entregar(Run& run, const Cliente& cliente, const QByteArray& messageId)
{
    Envio envio;
    const MailFormOfOneLetter form;
    form->EdtPara->setText(cliente.email);
    form->EdtAssunto->setText(m_window.assunto());
    configurarEnvio(form->ACBrMail1);
    form->ACBrMail1.Subject = m_window.assunto();
    form->ACBrMail1.MessageId = messageId;
    // The server's 250 to the message is the delivery: noted durably before anything else, before QUIT
    // even, so that a crash from here on cannot have the letter sent again.
    form->ACBrMail1.OnDelivered = [&] {
        envio.entregue = true;
        run.journal.delivered(messageId);
    };
    escreverCarta(*form, cliente, run.fantasia);
    form->NOMEEMPRESA = run.fantasia;
    try {
        if (form->enviar())
            envio.entregue = true;
        else
            envio.falha = form->erroEnvio;
    } catch (const DeliveryJournal::Error& error) {
        envio.erroDiario = platform::messageOf(error);
    } catch (const std::exception& error) {
        envio.falha = platform::messageOf(error);
    }
    return envio;
}

ReminderRun::Seguir ReminderRun::falhou(
    Run& run, const Cliente& cliente, const QByteArray& messageId, const Envio& envio)
{
    ++run.failed;
    // The server's reply follows on a line of its own; the log keeps one line per event.
    warning(QStringLiteral("Letter to %1 failed: %2")
                .arg(customerText(cliente.codigo, cliente.razao),
                    QString(envio.falha).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
    run.falhas += QLatin1Char(',') + cliente.razao + QStringLiteral(" (") + cliente.email + QLatin1Char(')');
    try {
        if (envio.erroDiario)
            throw DeliveryJournal::Error(*envio.erroDiario);
        run.journal.failed(messageId);
    } catch (const std::exception& error) {
        pararPorDiario(run, error);
        return Seguir::Nao;
    }
    return Seguir::Sim;
}

ReminderRun::Seguir ReminderRun::registrar(
    Run& run, const Cliente& cliente, const QByteArray& messageId, const std::optional<QString>& erroDiario)
{
    // The statements need the database, not the lock: a letter that went is recorded all the same.
    Banco banco = garantirBanco(run);
    if (banco == Banco::Perdido) {
        ++run.unrecorded;
        resumo(run);
        return Seguir::Nao;
    }
    const Banco depois = gravar(run, cliente, messageId, erroDiario.has_value());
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
    Run& run, const Cliente& cliente, const QByteArray& messageId, bool semDiario)
{
    const std::int32_t usuario = m_window.usuario();
    const std::int32_t historico = m_window.historico();
    const std::int32_t empresa = m_window.empresa();
    Banco banco = Banco::Pronto;
    // The letter stays delivered, not recorded, in the journal: the next run records it without
    // sending it. The customers after it are not kept waiting.
    const auto naoRegistrada = [&](const std::exception& error) {
        ++run.unrecorded;
        warning(QStringLiteral("Letter to %1 not recorded: %2; the next run records it")
                    .arg(customerText(cliente.codigo, cliente.razao), platform::messageOf(error)));
        platform::showMessage(platform::messageOf(error));
    };
    try {
        m_database.InserirAgenda(
            cliente.codigo, cliente.produto, cliente.encerrado, usuario, historico, empresa);
        m_database.MarcarOrdensComunicadas(cliente.codigo, cliente.encerrado);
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
    if (semDiario)
        return banco;
    notarRegistrada(run, messageId);
    info(QStringLiteral("Letter to %1 recorded").arg(customerText(cliente.codigo, cliente.razao)));
    return banco;
}

bool ReminderRun::registrarPendentes(Run& run)
{
    const QList<DeliveryJournal::Entry> pendentes = run.journal.deliveredNotRecorded();
    if (!pendentes.isEmpty())
        info(QStringLiteral("%1 letters delivered by an earlier run are not recorded yet")
                 .arg(pendentes.size()));
    for (const DeliveryJournal::Entry& pendente : pendentes) {
        const DeliveryJournal::Letter& carta = pendente.letter;
        const QString cliente = QStringLiteral("customer %1").arg(carta.codigo);
        if (garantirBanco(run) != Banco::Pronto)
            return false;
        try {
            const bool inserida = m_database.RegistrarEntregue(carta.codigo, carta.produto, carta.encerrado,
                carta.usuario, carta.historico, carta.empresa, pendente.deliveredAt);
            ++run.recovered;
            info(QStringLiteral("Letter to %1 (product %2, delivered %3) recorded later from the journal%4")
                     .arg(cliente, carta.produto, pendente.deliveredAt.toLocalTime().toString(Qt::ISODate),
                         inserida ? QString() : QStringLiteral(": its agenda row was there already")));
        } catch (const std::exception& error) {
            ++run.unrecorded;
            warning(QStringLiteral("Letter to %1 (delivered %2) still not recorded: %3")
                        .arg(cliente, pendente.deliveredAt.toLocalTime().toString(Qt::ISODate),
                            platform::messageOf(error)));
            platform::showMessage(platform::messageOf(error));
            continue;
        }
        notarRegistrada(run, carta.messageId);
    }
    return true;
}

void ReminderRun::notarRegistrada(Run& run, const QByteArray& messageId)
{
    try {
        run.journal.recorded(messageId);
    } catch (const std::exception& error) {
        // Recorded in the ERP: the next run finds the agenda row and writes no second one.
        warning(QStringLiteral("The delivery journal cannot note a recorded letter: %1")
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
    warning(QStringLiteral("The connection to the database was lost; connecting again"));
    try {
        m_database.reconectar();
    } catch (const std::exception& error) {
        warning(QStringLiteral("Run ended: the database cannot be reached again: %1; the next run goes on")
                    .arg(platform::messageOf(error)));
        platform::showMessage(QStringLiteral("Erro: ") + platform::messageOf(error));
        return Banco::Perdido;
    }
    try {
        if (run.lock.take()) {
            info(QStringLiteral("Connected again; the run's lock is held again"));
            return Banco::Pronto;
        }
    } catch (const std::exception& error) {
        warning(QStringLiteral("Run ended: the run's lock cannot be taken again: %1")
                    .arg(platform::messageOf(error)));
        platform::showMessage(QStringLiteral("Erro: ") + platform::messageOf(error));
        return Banco::Perdido;
    }
    warning(QStringLiteral("Run ended: another copy of the program took the reminders of this database while "
                           "the connection was lost; no further letter is sent"));
    platform::showMessage(
        QStringLiteral("Outra cópia do programa assumiu os lembretes deste banco de dados "
                       "enquanto a conexão estava perdida. Nenhum outro email foi enviado."));
    return Banco::Tomado;
}

void ReminderRun::pararPorDiario(Run& run, const std::exception& error)
{
    warning(QStringLiteral("Run ended: the delivery journal cannot be written: %1")
                .arg(platform::messageOf(error)));
    run.lock.release();
    resumo(run);
    platform::showMessage(
        QStringLiteral("Erro: o diário de envios não pode ser gravado; nenhum outro email foi "
                       "enviado.\r\r")
        + platform::messageOf(error));
}

void ReminderRun::resumo(const Run& run)
{
    // No letter follows a summary.
    platform::SmtpMail::DropPreparedSession();
    info(QStringLiteral("Run summary: %1 delivered, %2 recorded, %3 failed, %4 not recorded, %5 recorded "
                        "from the journal, in %6 s")
             .arg(QString::number(run.delivered), QString::number(run.recorded), QString::number(run.failed),
                 QString::number(run.unrecorded), QString::number(run.recovered),
                 QString::number(static_cast<double>(run.duration.elapsed()) / 1000.0, 'f', 1)));
}

void ReminderRun::naoAbriu(Run& run, const std::exception& error)
{
    // The box waits for a user who may be long in coming.
    run.lock.release();
    warning(QStringLiteral("Run not started: the database could not be opened: %1")
                .arg(platform::messageOf(error)));
    platform::showMessage(openingErrorMessage(platform::messageOf(error), m_database.qordem.sql()));
}

void ReminderRun::escreverCarta(Tform_email& form, const Cliente& cliente, const QString& fantasia)
{
    const TFontStyles regular;
    std::int32_t linha = 0;
    const auto write = [&](std::int32_t advance, const QString& texto) {
        linha += advance;
        form.TextOut(linha, 1, texto, regular);
    };
    write(2, m_window.titulo());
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
    write(3, m_window.rodape());
    write(2, QStringLiteral("Relatório gerado automaticamente pela central da ") + fantasia);
}
