#include "core/Translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace platform {

namespace {

const QTranslator& portugueseTranslator()
{
    // Loaded once, and never installed: the reader's language is the application's own choice.
    static const QTranslator* const translator = [] {
        auto* loaded = new QTranslator;
        (void)loaded->load(QStringLiteral(":/i18n/remetron_pt_BR.qm"));
        return loaded;
    }();
    return *translator;
}

} // namespace

QString inPortuguese(const char* context, const char* sourceText, const char* disambiguation, int n)
{
    const QString translated = portugueseTranslator().translate(context, sourceText, disambiguation, n);
    if (!translated.isEmpty())
        return translated;
    QString text = QString::fromUtf8(sourceText);
    return n >= 0 ? text.replace(QStringLiteral("%n"), QString::number(n)) : text;
}

} // namespace platform
