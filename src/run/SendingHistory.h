#pragma once

#include "run/DeliveryJournal.h"

#include <QDateTime>
#include <QList>

#include <cstdint>

class ErpDatabase;

// The letters of this ERP's reminders delivered in the day before a moment, from whatever computer or
// account: what counts against a mailbox's day (SendingPace::countDelivered).
struct SendingHistory {
    // When each was delivered (UTC).
    QList<QDateTime> moments;
    // Of them, the letters another computer or account delivered.
    int others = 0;

    // This computer's letters: those its journal saw delivered in the day before `now`, whatever
    // became of them since.
    static SendingHistory ofJournal(const QList<DeliveryJournal::Entry>& journal, const QDateTime& now);

    // Adds another's letters: a row of the ERP's table of delivered letters that no journal entry
    // here knows (delivered, not recorded yet; read only with `sharedTable`), and, once recorded, an
    // agenda row with the run's ERP user and company that none of the journal's recorded letters accounts
    // for. Raises what the database raises, adding nothing then.
    void addOthers(ErpDatabase& database, const QList<DeliveryJournal::Entry>& journal, bool sharedTable,
        const QDateTime& now, std::int32_t usuario, std::int32_t empresa);
};
