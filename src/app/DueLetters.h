#pragma once

#include "run/ReminderRun.h"

#include <QList>
#include <QString>

#include <optional>

class RunWindow;

// The letters a run started now would send, found as the run finds them but with nothing a run
// writes: no lock, no agenda row, no order marked, no note in the ERP's table of delivered letters, no
// journal opened for writing. Only SELECTs reach the database, and the delivery journals are only read.
//
// A run first records the letters an earlier run delivered and could not record (its journal, the
// ERP's table of delivered letters): their customers' orders are marked then, and the selection no
// longer lists them. The same customers are left out here.
struct DueLetters {
    // The company's trade name, which signs every letter.
    QString fantasia;
    // The customers whose letter would go, in the run's order.
    QList<ReminderRun::Cliente> letters;
    // Rows without a closing date: the run writes them no letter.
    int withoutDate = 0;
    // Rows of customers with a letter delivered earlier and not recorded yet: the run records that one
    // and sends none.
    QList<ReminderRun::Cliente> deliveredEarlier;

    // Connects with the database fields of `window` and reads the selection. Raises what connecting
    // and reading raise (platform::Exception and its kin), or DeliveryJournal::Error for a journal
    // that is not the user's own.
    static DueLetters find(const RunWindow& window);
    // The same, with what keeps a run from finding letters at all (an unreadable ERP.INI, HOST, BANCO
    // or USUARIOEMAIL empty, a database that cannot be read): nothing then, and the reason in
    // *problem, in the reader's language.
    static std::optional<DueLetters> read(const RunWindow& window, QString* problem);
};
