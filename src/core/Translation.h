#pragma once

#include <QString>
#include <qlogging.h>

#include <type_traits>

// The program's own texts are written once, in English, and translated to Brazilian Portuguese
// (translations/remetron_pt_BR.ts, built into the program by lrelease).
//
// - A line for the reader (standard output and error, --check, --sign-in, --preview, --send-test,
//   the run log): QCoreApplication::translate(context, text), in the language the environment chose
//   at start-up (languageOfEnvironment). Before the application object exists, inReaderLanguage().
// - A box is Portuguese whatever the locale: inPortuguese(context, text). A text only a box ever
//   shows may as well be written in Portuguese in the first place.
// - A text that may reach both (an exception's message above all): bilingual(context, text), which
//   keeps both renderings; the line takes reader(), the box portuguese().
// - A text kept in a table is marked with QT_TRANSLATE_NOOP(context, text) and given to one of them
//   where it is used.
//
// What a server, a provider or a library answered is quoted as it came, never translated.
namespace platform {

enum class Language { English, Portuguese };

// The language the environment asks for: the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty, in the C library's order of precedence. A value that names Portuguese ("pt", "pt_BR.UTF-8",
// "pt_PT@euro") gives Portuguese, any other value, or none, English. Whether the locale is generated on
// this system does not matter. LANGUAGE, a desktop's list of preferences, is not read: one variable
// decides, the one `locale` shows as LC_MESSAGES.
Language languageOfEnvironment();

// The reader's language for this process: English until setReaderLanguage(). Set once at start-up,
// before the first line for the reader, so that one run's log is in one language.
void setReaderLanguage(Language language);
Language readerLanguage();
// Has QCoreApplication::translate follow the reader's language; call it once the application object
// exists (translators live in it).
void installReaderTranslator();

// sourceText in the reader's language, as QCoreApplication::translate gives it once the application
// object exists with the reader's translator installed; this one needs no application object.
QString inReaderLanguage(
    const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1);

// The Brazilian Portuguese translation of sourceText, whatever language the locale chose; the source
// text itself when none is known (a test holds every text to having one). %n is replaced by n.
QString inPortuguese(
    const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1);

// A text in the reader's language and in Portuguese at once, for what reaches a line and a box alike.
class Bilingual {
public:
    Bilingual() = default;
    Bilingual(QString reader, QString portuguese)
        : m_reader(std::move(reader))
        , m_portuguese(std::move(portuguese))
    {
    }
    // What is the same in both: a server's answer, a file's name, a number, a text the ERP's system
    // always showed in its own words.
    static Bilingual verbatim(const QString& text) { return {text, text}; }

    const QString& reader() const { return m_reader; }
    const QString& portuguese() const { return m_portuguese; }
    bool isEmpty() const { return m_reader.isEmpty() && m_portuguese.isEmpty(); }

    // QString::arg on both renderings in one pass: a Bilingual gives each rendering its own, a text or
    // a number goes into both as it is.
    template <typename... Args> Bilingual arg(const Args&... args) const
    {
        return {m_reader.arg(readerOf(args)...), m_portuguese.arg(portugueseOf(args)...)};
    }

    Bilingual operator+(const Bilingual& other) const
    {
        return {m_reader + other.m_reader, m_portuguese + other.m_portuguese};
    }
    Bilingual operator+(const QString& text) const { return {m_reader + text, m_portuguese + text}; }

private:
    template <typename T> static QString readerOf(const T& value)
    {
        if constexpr (std::is_same_v<T, Bilingual>)
            return value.m_reader;
        else if constexpr (std::is_arithmetic_v<T>)
            return QString::number(value);
        else
            return QString(value);
    }
    template <typename T> static QString portugueseOf(const T& value)
    {
        if constexpr (std::is_same_v<T, Bilingual>)
            return value.m_portuguese;
        else
            return readerOf(value);
    }

    QString m_reader;
    QString m_portuguese;
};

// sourceText in the reader's language and in Portuguese.
Bilingual bilingual(
    const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1);

// What the system says of an errno value, in both languages: the C library's words in English (as
// strerror gives them in the C locale) for the errors a file or a connection meets in an office (a full
// disk, a refused permission, a refused connection...), and strerror's own text for any other.
Bilingual systemErrorText(int errnum);

// Qt's notice that it switched the C library's characters to UTF-8, which Qt 6.5 and later give on
// every start where the locale the environment names is not generated on the machine: four lines of
// English in a reader's Portuguese, about what Qt has already mended. The language and the regional
// formats come from the variables' names, not from the C library, so nothing else changes.
bool isQtLocaleNotice(QtMsgType type, const QString& message);
// Leaves that notice out of what the default message handler writes, for the starts without a run log
// (whose handler leaves it out itself). Before the application object is made.
void leaveOutQtLocaleNotice();

} // namespace platform
