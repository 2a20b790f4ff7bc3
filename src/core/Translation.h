#pragma once

#include <QString>

// The program's own texts are written once, in English, and translated to Brazilian Portuguese (the
// .ts file under translations/).
//
// - A line for the reader (standard output and error, --check, --sign-in, the run log):
//   QCoreApplication::translate(context, text), in the locale's language as chosen at start-up.
// - A box is Portuguese whatever the locale: inPortuguese(context, text). A text only a box ever
//   shows may as well be written in Portuguese in the first place.
// - A text kept in a table is marked with QT_TRANSLATE_NOOP(context, text) and given to either one
//   where it is used.
//
// What a server or provider answered is quoted as it came, never translated.
namespace platform {

// The Brazilian Portuguese translation of sourceText, whatever language the locale chose; the source
// text itself when none is known (a test holds every text to having one).
QString inPortuguese(
    const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1);

} // namespace platform
