#pragma once

class QTextStream;

// --check: what the next run would meet, found without sending or recording anything. Reads ERP.INI
// (without writing it), connects to the database with the built-in account and opens the run's
// queries (without the run's lock, so a run under way is not disturbed, and without the bookkeeping
// statements), lists the customers due, and logs in to the mail server with the configured TLS mode
// and QUITs before any MAIL FROM. Each step's outcome goes to `out`, one line each.
namespace Check {

// Returns 0 when every step went well, 1 otherwise. Needs a QCoreApplication.
int run(QTextStream& out);

} // namespace Check
