#pragma once

#include <QString>

class QTextStream;

// --send-test ADDRESS: one letter, the first due customer's (a sample letter when none is due), written
// by the run's own code and sent through the configured mail server with the run's log-in (a password
// or OAuth 2.0) to ADDRESS alone: no customer gets it, no copy goes to the sending mailbox, and nothing
// is recorded (no agenda row, no order marked, no journal entry, no note in the ERP's table of delivered
// letters). The letter keeps its read-receipt request, which asks the reader at ADDRESS, not a
// customer, for a receipt to the sending mailbox: the office sees the letter exactly as a customer
// would. The run log says it was a test letter.
namespace TestLetter {

// Returns 0 when the mail server accepted the letter, 1 otherwise, the reason on `out` and in the run
// log. Needs a QApplication.
int run(QTextStream& out, const QString& address);

} // namespace TestLetter
