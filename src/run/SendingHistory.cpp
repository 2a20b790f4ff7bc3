#include "run/SendingHistory.h"

#include "run/ErpDatabase.h"

#include <QHash>
#include <QSet>

SendingHistory SendingHistory::ofJournal(const QList<DeliveryJournal::Entry>& journal, const QDateTime& now)
{
    SendingHistory history;
    const QDateTime since = now.addDays(-1);
    for (const DeliveryJournal::Entry& entry : journal) {
        if (entry.deliveredAt.isValid() && entry.deliveredAt > since)
            history.moments.append(entry.deliveredAt);
    }
    return history;
}

void SendingHistory::addOthers(ErpDatabase& database, const QList<DeliveryJournal::Entry>& journal,
    bool sharedTable, const QDateTime& now, std::int32_t usuario, std::int32_t empresa)
{
    const QDateTime since = now.addDays(-1);
    QSet<QByteArray> known;
    // The agenda rows this journal's recorded letters account for, by customer. Any of its letters
    // may: a row's moment is the database server's, whose clock need not agree with this one.
    QHash<std::int32_t, int> recordedHere;
    for (const DeliveryJournal::Entry& entry : journal) {
        known.insert(entry.letter.messageId);
        if (entry.state == DeliveryJournal::State::Recorded)
            ++recordedHere[entry.letter.codigo];
    }
    QList<QDateTime> found;
    if (sharedTable) {
        for (const ErpDatabase::Entrega& entrega : database.entregasPendentes()) {
            if (!known.contains(entrega.messageId) && entrega.entregue > since)
                found.append(entrega.entregue);
        }
    }
    for (const ErpDatabase::CartaNaAgenda& carta : database.cartasNaAgendaDoDia(now, usuario, empresa)) {
        if (int& here = recordedHere[carta.codigo]; here > 0)
            --here;
        else
            found.append(carta.momento);
    }
    moments.append(found);
    others += static_cast<int>(found.size());
}
