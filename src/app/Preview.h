#pragma once

#include "run/ReminderRun.h"

#include <QString>

class QTextStream;

// --preview [FOLDER]: each letter a run would send now, written as it would go (headers and body, CR LF
// lines: an RFC 5322 message that a mail reader opens) into a .eml file of its own, one per customer and
// product, named after the customer's code, name and product. Sends nothing and records nothing (see
// DueLetters for what the database sees); needs no display.
//
// Without FOLDER the files go to a new folder in the state folder; a FOLDER that holds files already is
// refused, so that the files there are this preview's alone. Folder and files are private to the user:
// they hold customers' names and addresses.
namespace Preview {

// Returns 0 when every due letter was written, 1 otherwise, the reason on `out`. Needs a QApplication:
// the letter is laid out on the mail form, as a run lays it out.
int run(QTextStream& out, const QString& folder);

// The file name of a customer's letter, without the folder: the customer's code, then name and
// product in lower-case ASCII words, joined by "-", and ".eml" ("123-padaria-sao-joao-bomba-x.eml").
QString fileName(const ReminderRun::Cliente& cliente);

} // namespace Preview
