#include "ProgramMessages.h"

#include <QFile>
#include <QXmlStreamReader>

#include <stdexcept>

namespace {

const QRegularExpression& placeholder()
{
    static const QRegularExpression pattern(QStringLiteral("%(\\d+|n)"));
    return pattern;
}

// A message as a pattern found anywhere in a line: its literal parts in order, each placeholder any
// text.
QRegularExpression patternOf(const QString& text)
{
    QStringList parts;
    for (const QString& part : text.trimmed().split(placeholder()))
        parts << QRegularExpression::escape(part);
    return QRegularExpression(
        parts.join(QStringLiteral(".*")), QRegularExpression::DotMatchesEverythingOption);
}

} // namespace

const ProgramMessages& ProgramMessages::shared()
{
    static const ProgramMessages messages(
        QStringLiteral(REMETRON_SOURCE_DIR) + QStringLiteral("/translations/remetron_pt_BR.ts"));
    return messages;
}

ProgramMessages::ProgramMessages(const QString& tsPath)
{
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + tsPath.toStdString());
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            message = Message {context, {}, {}, false};
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            message.finished = type.isEmpty() && !message.translation.isEmpty();
            m_messages.append(message);
        }
    }
    if (xml.hasError() || m_messages.isEmpty())
        throw std::runtime_error("cannot parse " + tsPath.toStdString());

    for (const Message& each : std::as_const(m_messages)) {
        for (const QString& word : wordsOf(each.source))
            m_englishWords.insert(word);
        for (const QString& word : wordsOf(each.translation))
            m_portugueseWords.insert(word);
    }
    for (const Message& each : std::as_const(m_messages)) {
        if (each.source.trimmed() == each.translation.trimmed() || wordsOf(each.source).size() < 2
            || wordsOf(each.translation).size() < 2)
            continue;
        m_patterns.append({patternOf(each.source), patternOf(each.translation), each.source});
    }
}

QStringList ProgramMessages::wordsOf(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression edges(QStringLiteral("^[\"'(\\[<]+|[\"')\\]>.,;:!?]+$"));
    static const QRegularExpression joints(QStringLiteral("[-']"));
    QStringList words;
    for (QString chunk : QString(text).remove(placeholder()).split(blanks, Qt::SkipEmptyParts)) {
        chunk.remove(edges);
        // A name rather than a word: ERP.INI, --sign-in, ~/.local/state, OAUTH2CLIENTE, remetron(1),
        // HOST, SMTP.
        bool name = chunk.isEmpty() || chunk.startsWith(QLatin1Char('-'));
        for (const QChar character : std::as_const(chunk))
            name = name
                || !(character.isLetter() || character == QLatin1Char('-') || character == QLatin1Char('\''));
        if (name || (chunk.size() > 1 && chunk == chunk.toUpper()))
            continue;
        for (const QString& word : chunk.split(joints, Qt::SkipEmptyParts)) {
            if (word.size() > 1)
                words << word.toLower();
        }
    }
    return words;
}

const QSet<QString>& ProgramMessages::sharedWords()
{
    static const QSet<QString> words {
        // Portuguese words that English spells alike.
        QStringLiteral("as"),
        QStringLiteral("no"),
        QStringLiteral("do"),
        QStringLiteral("data"),
        QStringLiteral("os"),
        QStringLiteral("agenda"),
        QStringLiteral("literal"),
        QStringLiteral("pt"),
        QStringLiteral("for"),
        QStringLiteral("local"),
        QStringLiteral("terminal"),
        // Names and loanwords that Brazilian Portuguese uses as they are.
        QStringLiteral("oauth"),
        QStringLiteral("token"),
        QStringLiteral("tokens"),
        QStringLiteral("log"),
        QStringLiteral("login"),
        QStringLiteral("email"),
        QStringLiteral("host"),
        QStringLiteral("ok"),
        QStringLiteral("bytes"),
        QStringLiteral("software"),
        QStringLiteral("pipe"),
        QStringLiteral("link"),
        QStringLiteral("links"),
        QStringLiteral("https"),
        QStringLiteral("remetron"),
        QStringLiteral("google"),
        QStringLiteral("offline"),
        QStringLiteral("ms"),
        // The settings' own names, written in lower case where the program names a field.
        QStringLiteral("banco"),
        QStringLiteral("usuarioemail"),
        QStringLiteral("timer"),
        QStringLiteral("systemd"),
        QStringLiteral("cron"),
        QStringLiteral("endpoint"),
        QStringLiteral("uid"),
        QStringLiteral("notbefore"),
        QStringLiteral("notafter"),
        QStringLiteral("basicconstraints"),
    };
    return words;
}

const QStringList& ProgramMessages::quotedNames()
{
    static const QStringList names {
        QStringLiteral("Authentication > Allow public client flows"),
        QStringLiteral("Yes"),
        QStringLiteral("\"Mobile and desktop applications\""),
        QStringLiteral("\"Web\""),
        QStringLiteral("API permissions > Grant admin consent"),
        QStringLiteral("Certificates & secrets"),
        QStringLiteral("Exchange admin center"),
        QStringLiteral("Manage email apps"),
        QStringLiteral("Authenticated SMTP"),
        QStringLiteral("FullAccess"),
        QStringLiteral("Send As"),
        QStringLiteral("Google Workspace"),
        QStringLiteral("Admin console, Security > Access and data control > API controls"),
        QStringLiteral("Internal"),
        QStringLiteral("External"),
        QStringLiteral("Secret Service"),
        QStringLiteral("Message-ID"),
        QStringLiteral("(state)"),
        QStringLiteral("Enter"),
    };
    return names;
}

QStringList ProgramMessages::englishWordsIn(const QString& text) const
{
    QString own = text;
    for (const QString& name : quotedNames())
        own.replace(name, QStringLiteral(" "));
    QStringList found;
    for (const QString& word : wordsOf(own)) {
        if (m_englishWords.contains(word) && !sharedWords().contains(word) && !found.contains(word))
            found << word;
    }
    return found;
}

QStringList ProgramMessages::portugueseWordsIn(const QString& text) const
{
    QStringList found;
    for (const QString& word : wordsOf(text)) {
        if (m_portugueseWords.contains(word) && !m_englishWords.contains(word)
            && !sharedWords().contains(word) && !found.contains(word))
            found << word;
    }
    return found;
}

QStringList ProgramMessages::messagesIn(const QString& text, Language language) const
{
    QStringList found;
    for (const Pattern& pattern : m_patterns) {
        const QRegularExpression& expression
            = language == Language::English ? pattern.english : pattern.portuguese;
        if (expression.match(text).hasMatch())
            found << pattern.source;
    }
    return found;
}
