#include "core/Translation.h"

#include <QCoreApplication>
#include <QTranslator>
#include <qlogging.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

QTranslator& portugueseTranslator()
{
    // Loaded once, from the program's own resources: whatever is installed beside it, a box cannot lose
    // its Portuguese.
    static QTranslator* const translator = [] {
        auto* loaded = new QTranslator;
        (void)loaded->load(QStringLiteral(":/i18n/remetron_pt_BR.qm"));
        return loaded;
    }();
    return *translator;
}

std::atomic<Language>& chosen()
{
    static std::atomic<Language> language {Language::English};
    return language;
}

// "pt", "pt_BR", "pt_BR.UTF-8", "pt@euro", "pt-BR": the language part of a locale name.
bool namesPortuguese(const QByteArray& locale)
{
    if (locale.size() < 2 || qstrnicmp(locale.constData(), "pt", 2) != 0)
        return false;
    return locale.size() == 2 || !QChar::isLetter(static_cast<uchar>(locale.at(2)));
}

// A translation is looked up between a failed call and the reading of its errno: it must leave errno
// as it found it.
class KeepErrno {
public:
    KeepErrno()
        : m_saved(errno)
    {
    }
    ~KeepErrno() { errno = m_saved; }
    KeepErrno(const KeepErrno&) = delete;
    KeepErrno& operator=(const KeepErrno&) = delete;

private:
    int m_saved;
};

QString withCount(QString text, int n)
{
    return n >= 0 ? text.replace(QStringLiteral("%n"), QString::number(n)) : text;
}

} // namespace

Language languageOfEnvironment()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return namesPortuguese(value) ? Language::Portuguese : Language::English;
    }
    return Language::English;
}

void setReaderLanguage(Language language)
{
    chosen() = language;
}

Language readerLanguage()
{
    return chosen();
}

void installReaderTranslator()
{
    if (readerLanguage() == Language::Portuguese && QCoreApplication::instance() != nullptr)
        QCoreApplication::installTranslator(&portugueseTranslator());
}

QString inReaderLanguage(const char* context, const char* sourceText, const char* disambiguation, int n)
{
    const KeepErrno keep;
    if (readerLanguage() == Language::Portuguese)
        return inPortuguese(context, sourceText, disambiguation, n);
    return withCount(QString::fromUtf8(sourceText), n);
}

QString inPortuguese(const char* context, const char* sourceText, const char* disambiguation, int n)
{
    const KeepErrno keep;
    const QString translated = portugueseTranslator().translate(context, sourceText, disambiguation, n);
    return withCount(translated.isEmpty() ? QString::fromUtf8(sourceText) : translated, n);
}

Bilingual bilingual(const char* context, const char* sourceText, const char* disambiguation, int n)
{
    return {inReaderLanguage(context, sourceText, disambiguation, n),
        inPortuguese(context, sourceText, disambiguation, n)};
}

Bilingual systemErrorText(int errnum)
{
    static const struct {
        int number;
        const char* text;
    } known[] = {
        {EACCES, QT_TRANSLATE_NOOP("SystemError", "Permission denied")},
        {EPERM, QT_TRANSLATE_NOOP("SystemError", "Operation not permitted")},
        {ENOENT, QT_TRANSLATE_NOOP("SystemError", "No such file or directory")},
        {ENOSPC, QT_TRANSLATE_NOOP("SystemError", "No space left on device")},
        {EDQUOT, QT_TRANSLATE_NOOP("SystemError", "Disk quota exceeded")},
        {EROFS, QT_TRANSLATE_NOOP("SystemError", "Read-only file system")},
        {EIO, QT_TRANSLATE_NOOP("SystemError", "Input/output error")},
        {EISDIR, QT_TRANSLATE_NOOP("SystemError", "Is a directory")},
        {ENOTDIR, QT_TRANSLATE_NOOP("SystemError", "Not a directory")},
        {EEXIST, QT_TRANSLATE_NOOP("SystemError", "File exists")},
        {ENAMETOOLONG, QT_TRANSLATE_NOOP("SystemError", "File name too long")},
        {ELOOP, QT_TRANSLATE_NOOP("SystemError", "Too many levels of symbolic links")},
        {EMFILE, QT_TRANSLATE_NOOP("SystemError", "Too many open files")},
        {ENFILE, QT_TRANSLATE_NOOP("SystemError", "Too many open files in system")},
        {EFBIG, QT_TRANSLATE_NOOP("SystemError", "File too large")},
        {EBUSY, QT_TRANSLATE_NOOP("SystemError", "Device or resource busy")},
        {EAGAIN, QT_TRANSLATE_NOOP("SystemError", "Resource temporarily unavailable")},
        {EINTR, QT_TRANSLATE_NOOP("SystemError", "Interrupted system call")},
        {ENOMEM, QT_TRANSLATE_NOOP("SystemError", "Cannot allocate memory")},
        {EINVAL, QT_TRANSLATE_NOOP("SystemError", "Invalid argument")},
        {ENOLCK, QT_TRANSLATE_NOOP("SystemError", "No locks available")},
        {ECONNREFUSED, QT_TRANSLATE_NOOP("SystemError", "Connection refused")},
        {ECONNRESET, QT_TRANSLATE_NOOP("SystemError", "Connection reset by peer")},
        {ECONNABORTED, QT_TRANSLATE_NOOP("SystemError", "Software caused connection abort")},
        {ETIMEDOUT, QT_TRANSLATE_NOOP("SystemError", "Connection timed out")},
        {EHOSTUNREACH, QT_TRANSLATE_NOOP("SystemError", "No route to host")},
        {EHOSTDOWN, QT_TRANSLATE_NOOP("SystemError", "Host is down")},
        {ENETUNREACH, QT_TRANSLATE_NOOP("SystemError", "Network is unreachable")},
        {ENETDOWN, QT_TRANSLATE_NOOP("SystemError", "Network is down")},
        {EPIPE, QT_TRANSLATE_NOOP("SystemError", "Broken pipe")},
        {EADDRNOTAVAIL, QT_TRANSLATE_NOOP("SystemError", "Cannot assign requested address")},
        {EAFNOSUPPORT, QT_TRANSLATE_NOOP("SystemError", "Address family not supported by protocol")},
    };
    for (const auto& row : known) {
        if (row.number == errnum)
            return bilingual("SystemError", row.text);
    }
    // The C library's own words, untranslated whatever the locale, like the rows above.
    const char* described = ::strerrordesc_np(errnum);
    return Bilingual::verbatim(
        described != nullptr ? QString::fromUtf8(described) : QStringLiteral("errno %1").arg(errnum));
}

namespace {

QtMessageHandler handlerBeforeFilter = nullptr;

void withoutQtLocaleNotice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isQtLocaleNotice(type, message) || !handlerBeforeFilter)
        return;
    handlerBeforeFilter(type, context, message);
}

} // namespace

bool isQtLocaleNotice(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("Detected locale \""))
        && message.contains(QLatin1String("Qt depends on a UTF-8 locale"));
}

void leaveOutQtLocaleNotice()
{
    handlerBeforeFilter = qInstallMessageHandler(&withoutQtLocaleNotice);
}

} // namespace platform
