#pragma once

#include "mail/SmtpMail.h"
#include "run/DeliveryJournal.h"
#include "run/SendingPace.h"

#include <QDate>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

class ErpDatabase;
class RunWindow;
class Tform_email;

// What a run tells its caller, as the program's exit status.
namespace ExitStatus {
// Every due letter delivered and recorded, but those the sending limits left for the next run; or none
// due; or no run for no fault (a Sunday, another copy).
inline constexpr int Complete = 0;
inline constexpr int LettersFailed = 3;
// Some delivered letters are not recorded; over LettersFailed when both are true.
inline constexpr int LettersNotRecorded = 4;
// The run could not start for a fault: a setting missing, the database unreachable, the journal
// unwritable.
inline constexpr int CouldNotStart = 5;
// The run's connection to the database was lost, and the server still holds the run's lock for it
// and would not let the run end it: the run stopped before its next letter. Over LettersNotRecorded.
inline constexpr int LockHeldByLostConnection = 6;
// Stopped by signal N: 128 + N.
inline constexpr int stoppedBy(int signal)
{
    return 128 + signal;
}
} // namespace ExitStatus

// The reminder run: checks the window's settings, connects, selects the customers due for a review
// reminder and, customer by customer, writes the letter on a fresh mail form, sends it and records it in
// the ERP; then lists the customers whose letter failed and closes the main window.
//
// Only a delivered letter is recorded (agenda row, orders marked as communicated): a customer whose
// letter failed is listed at the end and is tried again by the next run. A row without a closing date
// gets no letter, since it has no last review to report and would never be marked.
//
// The letters go no faster and no more than the mailbox's sending limits allow (SendingPace): a letter
// waits for its turn, and those beyond the day's share, or after the server said the mailbox's quota
// is spent, are left for the next run without being failed. A letter the server refused for the rate
// waits and goes again.
//
// Each letter is sent once and recorded once, whatever fails in between: the run notes every letter in
// the delivery journal of its ERP database (sending, delivered at the server's 250, recorded), records
// the letters an earlier run delivered but did not record before it opens its selection, connects again
// (and takes its lock again) when the server dropped the connection, and goes on with the next customer
// when a delivered letter's statements fail, leaving it for the next run to record.
class ReminderRun {
public:
    ReminderRun(RunWindow& window, ErpDatabase& database);

    // The whole run, in one call. Returns early, doing nothing, when host, banco or usuarioemail is
    // empty, the run date is a Sunday, another run is under way in this program (a "Disparar" handled at
    // one of the run's event-processing points), or another copy of the program is running the same
    // ERP's reminders. A failure to connect or open the queries, or a delivery journal that cannot be
    // written, is shown ("Erro: ...") and ends the run with the window open. A failed bookkeeping
    // statement is shown and the run goes on. A database that cannot be reached again, or whose lock
    // another copy took while the connection was lost, ends the run with a box and the window open.
    void DispararEmails();

    bool running() const { return m_running; }

    // What the last run came to (ExitStatus); a run refused because one is under way changes nothing.
    int exitStatus() const { return m_exitStatus; }

    // The message shown when connecting or opening failed: the error, two carriage returns and the
    // selection's SQL, each line followed by CR LF.
    static QString openingErrorMessage(const QString& error, const QStringList& sql);

    // One row of the selection.
    struct Cliente {
        int codigo = 0;
        QString razao;
        QString email;
        QString produto;
        QDate encerrado; // invalid when the row has none
    };
    // Fills a fresh mail form with the customer's letter as the run sends it: recipient, subject, the
    // mail server's settings of `window` (under OAuth 2.0 with the access token `acesso`), the letter on
    // rows 2 to 16 of its page, and the sender's name `fantasia`. The one place a letter is written,
    // for the run, --preview and --send-test alike.
    static void prepararCarta(Tform_email& form, const RunWindow& window, const Cliente& cliente,
        const QString& fantasia, const QString& acesso);

private:
    struct Run;
    struct Envio;
    // The database as a letter needs it: ready (connected, the lock held); lost for good (the run
    // ends); or connected again with the lock taken by another copy meanwhile, or still held by the
    // run's lost connection that could not be ended (no letter more; the one in hand is recorded).
    enum class Banco { Pronto, Perdido, Tomado };
    // Whether the run goes on after a step; when it does not, the step has ended the run (its summary
    // written, its box shown).
    enum class Seguir { Sim, Nao };
    // Whether a letter's turn came: it goes; it is left for the next run; or a stop signal came first.
    enum class Vez { Vai, Deixar, Parou };

    // The run's steps, in their order.
    // The settings the run needs are there, and the day is no Sunday.
    bool podeComecar();
    // LIMITEMINUTO and LIMITEDIA over the provider's limits; nothing, the run not started, for a value
    // that is no limit.
    std::optional<SendingLimits> limitesDeEnvio();
    // Connects and takes the run's lock.
    bool abrir(Run& run);
    // Opens the delivery journal of the run's ERP database.
    bool abrirDiario(Run& run);
    // Records the letters an earlier run delivered and did not record; false when the database is
    // lost or taken meanwhile.
    bool registrarPendentes(Run& run);
    // Records the letters that the ERP's table of delivered letters holds and no journal here does
    // (another computer or account delivered them); false when the database is lost or taken meanwhile.
    bool registrarEntreguesEmOutroLugar(Run& run);
    // A letter delivered earlier and not recorded, from either of those two.
    struct Pendente;
    enum class Registro { Registrada, Recusada, SemBanco };
    // The path both take: records the letter as it would have been at its delivery, finding the agenda
    // row an earlier attempt may have written; a refusal is shown and logged.
    Registro registrarDepois(Run& run, const Pendente& pendente);
    // The ERP's table of delivered letters: the letter being sent noted at the server's 250, a recorded
    // letter forgotten (at the next esquecerRegistradas). A failure is only logged: the journal holds
    // the letter.
    static void anotarEntrega(Run& run);
    static void esquecerEntrega(Run& run, const QByteArray& messageId);
    // Removes the notes of the letters recorded so far, in as few statements as it can.
    static void esquecerRegistradas(Run& run);
    // The customers due, read whole.
    std::optional<QList<Cliente>> selecionar(Run& run);
    // The letters of the last day, from here and elsewhere, that count against LIMITEDIA; logs the
    // run's limits.
    void contarEntregasDoDia(Run& run);
    // Has `cartas` sessions log in ahead of their letters (SmtpMail::PrepareSessions).
    void prepararSessoes(Run& run, int cartas);
    // One customer's letter: decides whether it goes, notes it in the journal, writes it, sends it and
    // records it.
    Seguir enviarCarta(Run& run, const Cliente& cliente);
    // Whether the customer's letter will go to the server: it has a closing date, addresses that can
    // be sent, and was not delivered earlier.
    bool vai(const Run& run, const Cliente& cliente) const;
    // Whether the letter's addresses can be sent at all (Tform_email::checarEnderecos).
    bool enderecosValidos(const Cliente& cliente) const;
    // Delivered by an earlier run, here or on another computer, and not recorded yet.
    static bool entregueAntes(const Run& run, const DeliveryJournal::Letter& carta);
    // The mail server's settings of the window; under OAuth 2.0 with the run's access token.
    void configurarEnvio(platform::SmtpMail& mail, const QString& acesso) const;
    static void resumo(Run& run);
    // A stop signal arrived: the run ends here, before the next letter's first byte.
    bool parouPorSinal(Run& run);

    // The letter's steps.
    // The customer's letter as the journal keeps it, without its Message-ID.
    DeliveryJournal::Letter cartaNoDiario(const Run& run, const Cliente& cliente) const;
    // Waits for the next letter's turn under the run's limits, the window answering meanwhile, and
    // has its session log in ahead when it comes near.
    Vez aguardarVez(Run& run);
    // Writes the letter on a fresh mail form and sends it.
    Envio entregar(Run& run, const Cliente& cliente, const QByteArray& messageId, const QString& acesso);
    // A refusal for the rate: the letter waits and goes again, as long as the run's waits allow; a
    // spent quota, or waits used up: the letter and the rest are left for the next run.
    static platform::SmtpMail::AfterRefusal recusada(
        Run& run, const Cliente& cliente, const platform::SmtpError& error, platform::Refusal refusal);
    // A letter not sent, and no failure: counted, and noted in the journal as not taken by the server.
    static Seguir deixada(Run& run, const Cliente& cliente, const QByteArray& messageId);
    // No letter more goes in this run: the rest are left for the next, which can send from `aPartir`
    // (invalid: once the server takes letters again).
    static void pararDeEnviar(Run& run, const QString& motivo, const QDateTime& aPartir);
    // Waits until `momento` (UTC) while the window answers; false when a stop signal came first.
    static bool esperarAte(const QDateTime& momento);
    // Under OAuth 2.0, the access token for the next letter (asked for once, and again only when it
    // would expire); nothing, with the reason in *falha, when none can be had: the first failure is
    // shown and logged, and no letter goes without one.
    std::optional<QString> tokenDeAcesso(Run& run, QString* falha);
    // Writes one customer's letter on `form`, rows 2 to 16 of its page.
    static void escreverCarta(
        Tform_email& form, const RunWindow& window, const Cliente& cliente, const QString& fantasia);
    // A letter not delivered: counted, listed for the box at the end, noted in the journal.
    static Seguir falhou(Run& run, const Cliente& cliente, const QByteArray& messageId, const Envio& envio);
    // A delivered letter's record in the ERP; erroDiario when the journal could not note the delivery,
    // which ends the run after the record.
    Seguir registrar(Run& run, const Cliente& cliente, const QByteArray& messageId,
        const std::optional<platform::Bilingual>& erroDiario);
    // The two statements of a delivered letter; a refusal is shown and logged, and the run goes on. A
    // connection lost under them is made again and the letter recorded as a delivered one is, which
    // finds a row the server wrote before the loss; so is it, from the start, when `procurarAntes`
    // (another copy, which may have recorded it from the table of delivered letters, holds the lock).
    // Returns the database as that leaves it.
    Banco gravar(
        Run& run, const Cliente& cliente, const QByteArray& messageId, bool semDiario, bool procurarAntes);

    Banco garantirBanco(Run& run);
    // The connection made again after a loss, and the lock taken again: from the lost connection
    // itself, ended first, where the server has not seen it die.
    Banco conectarDeNovo(Run& run);
    // The lost connection holds the lock and cannot be ended: the run ends as a fault, after recording
    // the letter in hand.
    Banco bloqueioPreso(Run& run, const std::exception& error);
    // Notes a recorded letter in the journal; a failure is only logged, the ERP holding the record.
    static void notarRegistrada(Run& run, const QByteArray& messageId);
    static void pararPorDiario(Run& run, const std::exception& error);
    // Logs a letter's failure; the box that follows must not hold the line back.
    static void logarFalha(const Cliente& cliente, const QString& falha);
    // Connecting or opening failed: the "Erro: " box, after the lock is given back.
    void naoAbriu(Run& run, const std::exception& error);

    RunWindow& m_window;
    ErpDatabase& m_database;
    bool m_running = false;
    int m_exitStatus = ExitStatus::Complete;
};
