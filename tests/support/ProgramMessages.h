#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

// The program's own texts as translations/remetron_pt_BR.ts holds them, English and Brazilian
// Portuguese: what the tests hold the program's lines and boxes against, so that a text added to the
// program is held to its translation at once.
class ProgramMessages {
public:
    struct Message {
        QString context;
        QString source;
        QString translation;
        bool finished = false; // translated, neither unfinished nor vanished
    };

    // Read once from the source tree.
    static const ProgramMessages& shared();
    explicit ProgramMessages(const QString& tsPath);

    const QList<Message>& messages() const { return m_messages; }

    // The words of a text, lower-cased: runs of letters, placeholders (%1, %n) and one-letter words left
    // out.
    static QStringList wordsOf(const QString& text);

    // The words of the program's English texts that are no Portuguese: found in a Portuguese line or
    // box, they are English that slipped through. Words both languages use (technical names, "a", "no",
    // "host") are not among them.
    QStringList englishWordsIn(const QString& text) const;
    // The same the other way round: words of the translations that are no English.
    QStringList portugueseWordsIn(const QString& text) const;
    // Words the two languages share, on purpose: technical names and words spelt alike.
    static const QSet<QString>& sharedWords();
    // What others named and a translation quotes as they wrote it: the labels of a provider's admin
    // pages, mail header and protocol names, a key of the keyboard.
    static const QStringList& quotedNames();

    // The messages of one language whose words are all found, in order, in `text` (placeholders
    // standing for anything): a whole line of the program in that language, as "Letter to %1 failed: %2".
    // Only messages whose two renderings differ, with two words or more of their own.
    enum class Language { English, Portuguese };
    QStringList messagesIn(const QString& text, Language language) const;

private:
    QList<Message> m_messages;
    QSet<QString> m_englishWords;
    QSet<QString> m_portugueseWords;
    struct Pattern {
        QRegularExpression english;
        QRegularExpression portuguese;
        QString source;
    };
    QList<Pattern> m_patterns;
};
