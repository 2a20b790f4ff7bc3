#pragma once

#include "db/DbConnection.h"
#include "db/DbField.h"
#include "db/DbQuery.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// The ERP database as the reminder run uses it: one connection, the selection of customers due for a
// review reminder, the company parameters, the ERP user, and the query that carries the two
// bookkeeping statements. It takes plain values, so that it works without any window; the main
// window owns one for the program's whole life.
//
// Every failure raises platform::Exception or a subclass: platform::ConvertError for a port text that
// is not a whole number, platform::DbError with the client library's or the server's own text, or with
// ours for a result that does not fit the fields.
class ErpDatabase {
public:
    // `locale` gives the date separator of the agenda note's "dd/mm/yyyy" date.
    explicit ErpDatabase(const QLocale& locale = QLocale::system());
    ErpDatabase(const ErpDatabase&) = delete;
    ErpDatabase& operator=(const ErpDatabase&) = delete;

    // Disconnects (closing every query), sets host, database, port, user and password from the texts as
    // they stand and connects. Raises ConvertError "'<porta>' is not a valid integer value" for a port
    // that is not a whole number, after the disconnect and before any connection attempt; DbError for a
    // port outside 0..65535 or a failed connection (unreachable server, wrong password, unknown
    // database, a time limit), with the library's text.
    void ConectarBanco(const QString& host, const QString& banco, const QString& porta, const QString& user,
        const QString& password);

    // Opens qparametros; reopens qusuario with its parameter `usuario`; reopens qordem on its first row
    // (at its end when empty). Raises DbError for a server error (a missing table or column), a result
    // that lacks a field's column or holds a type the field cannot ("type mismatch"), a NULL in a
    // required field, or an invalid date. What opened before a failure stays open.
    void AbrirConsultas(std::int32_t usuario);

    // Inserts the follow-up row into agenda for a reminded customer, dated with the server's current
    // date and time. The product name is escaped for the connection, so the stored note is exactly
    // "Equipamento: <nomeproduto> data ultima revisão: <dd/mm/yyyy> " whatever the name holds; for a
    // name without quotes, backslashes or NUL the statement is the ERP's template to the character.
    // Once lerColunaObservacao has run, a note the column cannot hold is fitted to it (notaAgenda).
    // Raises DbError for a failed statement, or when `encerrado` is not a valid date.
    void InserirAgenda(std::int32_t codigo, const QString& nomeproduto, const QDate& encerrado,
        std::int32_t usuario, std::int32_t historico, std::int32_t empresa);

    // The agenda note of a letter as the insert stores it: the template's text, cut to the column and
    // with "?" for each character the column's character set cannot hold, once lerColunaObservacao has
    // read the column's definition (the template's text as it stands before). A note that fits reads
    // exactly as the template gives it. Raises DbError for a failed query.
    QString notaAgenda(const QString& nomeproduto, const QDate& encerrado);
    // Reads the length and character set of agenda.observacao, once per run: a long product name, or
    // one with a character the column lacks, must never make a delivered letter unrecordable under
    // strict SQL mode. Raises DbError for a failed query.
    void lerColunaObservacao();

    // Records a letter delivered by an earlier run that could not record it, as that run would have:
    // the agenda row dated with the moment of delivery (`entregue`, in the server's time zone), then
    // the orders marked. When the agenda already holds the customer's row with this note (product and
    // closing date) dated after the closing date (the insert ran but its answer was lost, whatever the
    // clocks said), no second row is written; the note's date is recognised whatever separator the
    // regional settings of the computer that wrote it gave it. Returns whether a row was inserted.
    // Raises DbError as InserirAgenda does.
    bool RegistrarEntregue(std::int32_t codigo, const QString& nomeproduto, const QDate& encerrado,
        std::int32_t usuario, std::int32_t historico, std::int32_t empresa, const QDateTime& entregue);

    // Whether the connection still stands (the server drops one idle past its wait_timeout, or all of
    // them when it restarts). Waits at most the read limit.
    bool conexaoViva();
    // Whether the server answered the connection no longer than a second ago: then it stands as much
    // as a ping would tell, and a letter's statements and the next letter, which follow each other
    // within milliseconds, need none. A failed statement clears it.
    bool respondeuHaPouco() const;
    // Connects again with the settings of the last ConectarBanco, after a lost connection. Every query
    // is closed; the run's lock, which belonged to the old connection, must be taken again. Raises
    // DbError as ConectarBanco does.
    void reconectar();

    // Marks the customer's orders closed on or before `encerrado` as communicated, whatever their status;
    // orders without a closing date stay as they are. Raises DbError as InserirAgenda does.
    void MarcarOrdensComunicadas(std::int32_t codigo, const QDate& encerrado);

    // The database server as it names itself (@@hostname, @@port), whatever name or address the
    // settings reach it by. Raises DbError for a failed query.
    struct Servidor {
        QString host;
        int port = 0;
    };
    Servidor identidadeServidor();

    // The ERP's identity: a random name the program gives the database once and keeps in a table of its
    // own there (remetron_erp_identity, created when missing and the grants allow), so that two ERPs
    // behind the same server name, port and database name are never taken for one. Nothing, with the
    // server's reason in *porque, where the table is missing and cannot be made, the login lacks its
    // grants, or it is not the program's; raises DbError for any other failure (a lost connection):
    // a journal must never be chosen on a passing fault.
    std::optional<QString> identidadeErp(QString* porque = nullptr);
    // The identity as far as a run gave it already, creating nothing: nothing where the table, its row
    // or a grant on it is missing. Raises DbError for any other failure.
    std::optional<QString> identidadeErpExistente();
    // Whether the ERP holds what a letter of this customer, product and closing date was written
    // about: a finished order of the customer closed on that date, and an order of that product.
    // Raises DbError for a failed query.
    bool cartaDesteErp(std::int32_t codigo, const QString& nomeproduto, const QDate& encerrado);

    // The letters delivered and not recorded yet, in a table of the program's own in the ERP database
    // (remetron_delivered_letters), so that every computer and account that runs this ERP's reminders
    // knows them, not only the one whose journal holds them.
    struct Entrega {
        QByteArray messageId;
        std::int32_t codigo = 0;
        QString produto;
        QDate encerrado;
        QString para;
        std::int32_t usuario = 0;
        std::int32_t historico = 0;
        std::int32_t empresa = 0;
        QDateTime entregue; // UTC
    };
    // Whether the table is there, creating it when missing and the grants allow. Raises DbError for a
    // failed statement (no grant to create it, say).
    bool prepararEntregas();
    // Every letter the table holds, oldest first. Raises DbError for a failed query.
    QList<Entrega> entregasPendentes();
    // Notes a delivered letter (once: a second note of its Message-ID is ignored); forgets recorded
    // ones. Raise DbError for a failed statement.
    void anotarEntrega(const Entrega& entrega);
    void esquecerEntregas(const QList<QByteArray>& messageIds);

    // The agenda rows that letters with this ERP user and company made (their note's opening is the
    // letter's) in the day before the server's own now: whose they are, and when (the row's date and
    // time in the server's time zone), on the clock of `agora`, this program's now, whatever the
    // server's clock says. What was delivered from any computer in a day shows there once recorded.
    // Raises DbError for a failed query.
    struct CartaNaAgenda {
        std::int32_t codigo = 0;
        QDateTime momento; // UTC
    };
    QList<CartaNaAgenda> cartasNaAgendaDoDia(
        const QDateTime& agora, std::int32_t usuario, std::int32_t empresa);

    // Two copies of the program running the same ERP's reminders at once (an autostart and a manual
    // start, or two machines) would select the same customers and send their letters twice. A run holds
    // a named lock on the database server, one per database, from before its selection to its end.
    // tryLockRun takes it, waiting at most `wait` for another connection to give it back: false when
    // that one still holds it. The server releases it by itself when the connection ends. Raises
    // DbError for a failed statement.
    // Once taken, it also notes the connection that holds it and when the server started.
    bool tryLockRun(std::chrono::seconds wait = std::chrono::seconds(0));
    // Gives the lock back; a failure is ignored, since the lock then ends with the connection.
    void unlockRun() noexcept;
    // Who holds the run's lock now, after a reconnect: nobody; the connection that took it last, which
    // the server has not seen die yet (a NAT or a firewall dropped it unseen); or another connection.
    // A server that restarted since gives its connections new numbers from the start: a number held
    // before it counts as another's. Raises DbError for a failed query.
    enum class DonoDoBloqueio { Ninguem, ConexaoPerdida, Outro };
    DonoDoBloqueio donoDoBloqueio();
    // Ends that lost connection (KILL CONNECTION: a login may end its own connections without any
    // grant), which gives the lock back. Raises DbError when the server refuses.
    void encerrarConexaoPerdida();
    // The number of the connection that took the lock last; 0 before one did.
    qint64 conexaoDoBloqueio() const { return m_bloqueio.conexao; }

    // One privilege a run needs on a table of the ERP's database, and the statement that needs it.
    struct Privilege {
        const char* privilege; // as information_schema names it: SELECT, INSERT, UPDATE
        const char* table;
        const char* neededFor;
    };
    // Every privilege a run's statements need, the journal's recovery included; the documented grants
    // give exactly these.
    static const std::vector<Privilege>& privilegesNeeded();
    // The rows of privilegesNeeded() that the logged-in account lacks, from information_schema (global,
    // database and table grants; a grant on some columns only does not count). Raises DbError.
    std::vector<Privilege> privilegesMissing();

    // Declared in construction order: the fields register with their queries, the queries with the
    // connection, and each goes before what it registered with.
    platform::DbConnection con;
    platform::DbQuery qordem;
    platform::DbQuery qparametros;
    platform::DbQuery qusuario;
    // The bookkeeping statements, each placed whole as its text just before it runs.
    platform::DbQuery Qaux;

    platform::DbField qordemcodigo;
    platform::DbField qordemrazao;
    platform::DbField qordememail;
    platform::DbField qordemnomeproduto;
    platform::DbField qordemencerrado;
    platform::DbField qparametrosrazao;
    platform::DbField qparametrosfantasia;
    platform::DbField qparametrosboleto;
    platform::DbField qusuariologin;
    platform::DbField qusuarioemail;

private:
    void execute(const QString& statement);
    // The insert with the note given whole; `dia` and `hora` are the SQL of its date and time.
    void inserirAgenda(std::int32_t codigo, const QString& nota, std::int32_t usuario, std::int32_t historico,
        std::int32_t empresa, const QString& dia, const QString& hora);
    // One text value of a one-row selection.
    QString valor(const QString& sql);
    // The moment the server started, by its own clock (seconds since the epoch).
    qint64 inicioDoServidor();
    // identidadeErp(), raising whatever fails.
    QString lerIdentidadeErp();

    // agenda.observacao's definition; a length of 0 when unknown.
    qint64 m_notaCaracteres = 0;
    qint64 m_notaOctetos = 0;
    QString m_notaCharset;

    // Declared after `con`, which it registers with.
    platform::DbQuery m_runLock;
    platform::DbField m_runLockTaken;
    // The connection that took the run's lock last, and the start of the server it took it on.
    struct Bloqueio {
        qint64 conexao = 0;
        qint64 inicioServidor = 0;
    };
    Bloqueio m_bloqueio;
    platform::DbQuery m_estado;
    platform::DbField m_estadoValor;
    platform::DbQuery m_consulta;
    platform::DbField m_consultaValor;
    platform::DbQuery m_entregas;
    platform::DbField m_entregaId;
    platform::DbField m_entregaCliente;
    platform::DbField m_entregaProduto;
    platform::DbField m_entregaEncerrado;
    platform::DbField m_entregaPara;
    platform::DbField m_entregaUsuario;
    platform::DbField m_entregaHistorico;
    platform::DbField m_entregaEmpresa;
    platform::DbField m_entregaMomento;
    platform::DbQuery m_agenda;
    platform::DbField m_agendaCliente;
    platform::DbField m_agendaMomento;
    platform::DbField m_agendaAgora;

    QLocale m_locale;
};
