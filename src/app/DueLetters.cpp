#include "app/DueLetters.h"

#include "app/Settings.h"
#include "core/Exception.h"
#include "core/StateFolder.h"
#include "run/DeliveryJournal.h"
#include "run/ErpDatabase.h"
#include "run/RunWindow.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace {

// A letter delivered and not recorded: the run records it, and marks the customer's orders up to its
// closing date as communicated.
struct Pending {
    int codigo = 0;
    QDate encerrado;
};

void addJournal(QList<Pending>& pending, const QString& path, const DeliveryJournal::Identity& identity)
{
    for (const DeliveryJournal::Entry& entry : DeliveryJournal::read(path, identity).entries) {
        if (entry.state == DeliveryJournal::State::Delivered)
            pending.append({entry.letter.codigo, entry.letter.encerrado});
    }
}

} // namespace

DueLetters DueLetters::find(const RunWindow& window)
{
    ErpDatabase database;
    database.ConectarBanco(
        window.host(), window.banco(), window.porta(), window.usuarioBanco(), window.senhaBanco());
    // The journal's names, as the run gives them: the server as it names itself, and as the settings
    // reach it.
    const DeliveryJournal::Identity configured {
        database.con.hostName(), database.con.port(), database.con.database()};
    const ErpDatabase::Servidor servidor = database.identidadeServidor();
    const DeliveryJournal::Identity identity {servidor.host, servidor.port, configured.database};

    DueLetters found;
    database.AbrirConsultas(window.usuario());
    found.fantasia = database.qparametrosfantasia.asString();
    QList<ReminderRun::Cliente> rows;
    for (; !database.qordem.Eof(); database.qordem.Next()) {
        rows.append({database.qordemcodigo.asInteger(), database.qordemrazao.asString(),
            database.qordememail.asString(), database.qordemnomeproduto.asString(),
            database.qordemencerrado.isNull() ? QDate() : database.qordemencerrado.asDate()});
    }
    database.qordem.Close();

    QList<Pending> pending;
    const QString folder = platform::stateFolder();
    addJournal(pending,
        folder + QLatin1Char('/')
            + DeliveryJournal::fileName(identity.host, identity.port, identity.database),
        identity);
    addJournal(pending,
        folder + QLatin1Char('/')
            + DeliveryJournal::fileName(configured.host, configured.port, configured.database),
        configured);
    try {
        for (const ErpDatabase::Entrega& entrega : database.entregasPendentes())
            pending.append({entrega.codigo, entrega.encerrado});
    } catch (const std::exception&) {
        // No such table yet (the first run makes it), or no grant to read it: nothing to leave out.
    }

    for (const ReminderRun::Cliente& row : std::as_const(rows)) {
        if (!row.encerrado.isValid()) {
            ++found.withoutDate;
            continue;
        }
        const bool recordedFirst = std::ranges::any_of(pending, [&row](const Pending& letter) {
            return letter.codigo == row.codigo && row.encerrado <= letter.encerrado;
        });
        if (recordedFirst)
            found.deliveredEarlier.append(row);
        else
            found.letters.append(row);
    }
    return found;
}

std::optional<DueLetters> DueLetters::read(const RunWindow& window, QString* problem)
{
    if (const QString unreadable = Settings::readProblem().reader(); !unreadable.isEmpty()) {
        *problem = QCoreApplication::translate("DueLetters", "the settings file cannot be read: %1")
                       .arg(unreadable);
        return std::nullopt;
    }
    for (const auto& [value, key] : {std::pair {window.host(), "HOST"}, std::pair {window.banco(), "BANCO"},
             std::pair {window.usuarioemail(), "USUARIOEMAIL"}}) {
        if (value.isEmpty()) {
            *problem = QCoreApplication::translate("DueLetters", "%1 is empty: a run does nothing")
                           .arg(QLatin1StringView(key));
            return std::nullopt;
        }
    }
    try {
        return find(window);
    } catch (const std::exception& error) {
        *problem = QCoreApplication::translate("DueLetters", "the letters due cannot be read: %1")
                       .arg(platform::messageOf(error));
        return std::nullopt;
    }
}
