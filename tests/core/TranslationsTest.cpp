// The program's texts and their Brazilian Portuguese: every text the sources hold has a translation
// in translations/remetron_pt_BR.ts and no other text is there, each translation keeps its text's
// placeholders and holds no English word of the program's, the program carries them all, and the
// environment picks the reader's language.
#include "ProgramMessages.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"
#include "core/Translation.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <ostream>

namespace {

QString describe(const ProgramMessages::Message& message)
{
    return message.context + QStringLiteral(" | ") + message.source;
}

TEST(Translations, EveryTextOfTheProgramHasItsPortuguese)
{
    for (const ProgramMessages::Message& message : ProgramMessages::shared().messages())
        EXPECT_TRUE(message.finished) << "no finished translation: " << describe(message).toStdString();
}

// %1, %2 ... and %n the same, and the same blanks and line end at both ends: the lines of --check and
// --help line up, and a text joined to another keeps its blank.
TEST(Translations, KeepPlaceholdersBlanksAndLineEnds)
{
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+|n)"));
    const auto placeholders = [](const QString& text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        found.sort();
        return found;
    };
    const auto margins = [](const QString& text) {
        qsizetype lead = 0;
        while (lead < text.size() && text.at(lead).isSpace())
            ++lead;
        qsizetype trail = 0;
        while (trail < text.size() - lead && text.at(text.size() - 1 - trail).isSpace())
            ++trail;
        return std::pair {text.left(lead), text.right(trail)};
    };
    for (const ProgramMessages::Message& message : ProgramMessages::shared().messages()) {
        EXPECT_EQ(placeholders(message.translation), placeholders(message.source))
            << describe(message).toStdString();
        EXPECT_EQ(margins(message.translation), margins(message.source)) << describe(message).toStdString();
    }
}

// lupdate over the sources, with the build's own options, finds exactly the texts of the file: a text
// added to the program is missing from it, and a text gone from the program is still in it, until
// `cmake --build --preset dev --target update_translations` brings the file in step and the new texts
// are translated.
TEST(Translations, AreExactlyTheTextsTheSourcesHold)
{
    const TempDir scratch;
    const QString fresh = scratch.path() + QStringLiteral("/remetron_pt_BR.ts");
    QStringList arguments = QStringLiteral(REMETRON_LUPDATE_OPTIONS).split(QLatin1Char('|'));
    arguments << QStringLiteral(REMETRON_SOURCE_DIR "/src") << QStringLiteral("-ts") << fresh;
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(REMETRON_LUPDATE), arguments);
    ASSERT_TRUE(lupdate.waitForFinished(120000)) << "lupdate did not end";
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    const auto keys = [](const ProgramMessages& messages) {
        QSet<QString> found;
        for (const ProgramMessages::Message& message : messages.messages())
            found.insert(describe(message));
        return found;
    };
    const QSet<QString> inSources = keys(ProgramMessages(fresh));
    const QSet<QString> inFile = keys(ProgramMessages::shared());
    for (const QString& added : inSources - inFile)
        ADD_FAILURE() << "a text of the program is missing from translations/remetron_pt_BR.ts (run the "
                         "update_translations target and translate it): "
                      << added.toStdString();
    for (const QString& gone : inFile - inSources)
        ADD_FAILURE() << "translations/remetron_pt_BR.ts holds a text no source has any more (run the "
                         "update_translations target): "
                      << gone.toStdString();
}

TEST(Translations, PortugueseHoldsNoEnglishWordOfTheProgram)
{
    const ProgramMessages& messages = ProgramMessages::shared();
    for (const ProgramMessages::Message& message : messages.messages()) {
        const QStringList english = messages.englishWordsIn(message.translation);
        EXPECT_TRUE(english.isEmpty())
            << describe(message).toStdString() << "\n  translated as: " << message.translation.toStdString()
            << "\n  English: " << english.join(QStringLiteral(", ")).toStdString();
    }
}

// The program carries the file's translations, whatever is installed beside it.
TEST(Translations, AreBuiltIntoTheProgram)
{
    for (const ProgramMessages::Message& message : ProgramMessages::shared().messages()) {
        const QByteArray context = message.context.toUtf8();
        const QByteArray source = message.source.toUtf8();
        EXPECT_EQ(platform::inPortuguese(context.constData(), source.constData()), message.translation)
            << describe(message).toStdString();
    }
    EXPECT_EQ(
        platform::systemErrorText(ENOSPC).portuguese(), QStringLiteral("Não há espaço livre no dispositivo"));
    EXPECT_EQ(platform::systemErrorText(ENOSPC).reader(), QStringLiteral("No space left on device"));
}

struct LocaleRow {
    const char* name;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language;
    platform::Language expected;
    friend void PrintTo(const LocaleRow& row, std::ostream* out) { printRowName(row, out); }
};

class LanguageOfEnvironment : public testing::TestWithParam<LocaleRow> { };

// LC_ALL, then LC_MESSAGES, then LANG, the first that is set and not empty; "pt" gives Portuguese,
// whether or not the locale is generated here, and LANGUAGE is not read.
TEST_P(LanguageOfEnvironment, FollowsTheFirstOfLcAllLcMessagesAndLang)
{
    const LocaleRow& row = GetParam();
    const auto value = [](const char* text) { return text ? QString::fromLatin1(text) : QString(); };
    const ScopedEnvironment lcAll("LC_ALL", value(row.lcAll));
    const ScopedEnvironment lcMessages("LC_MESSAGES", value(row.lcMessages));
    const ScopedEnvironment lang("LANG", value(row.lang));
    const ScopedEnvironment language("LANGUAGE", value(row.language));
    EXPECT_EQ(platform::languageOfEnvironment(), row.expected);
}

using L = platform::Language;
INSTANTIATE_TEST_SUITE_P(Rows, LanguageOfEnvironment,
    testing::Values(LocaleRow {"nothingSet", nullptr, nullptr, nullptr, nullptr, L::English},
        LocaleRow {"langBrazilian", nullptr, nullptr, "pt_BR.UTF-8", nullptr, L::Portuguese},
        LocaleRow {"langPortugal", nullptr, nullptr, "pt_PT@euro", nullptr, L::Portuguese},
        LocaleRow {"langLanguageOnly", nullptr, nullptr, "pt", nullptr, L::Portuguese},
        LocaleRow {"langEnglish", nullptr, nullptr, "en_US.UTF-8", nullptr, L::English},
        LocaleRow {"langC", nullptr, nullptr, "C.UTF-8", nullptr, L::English},
        LocaleRow {"lcMessagesOverLang", nullptr, "pt_BR.UTF-8", "en_US.UTF-8", nullptr, L::Portuguese},
        LocaleRow {"lcAllOverLcMessages", "C.UTF-8", "pt_BR.UTF-8", "pt_BR.UTF-8", nullptr, L::English},
        LocaleRow {"lcAllBrazilian", "pt_BR.UTF-8", nullptr, "en_US.UTF-8", nullptr, L::Portuguese},
        LocaleRow {"emptyLcAllSkipped", "", nullptr, "pt_BR.UTF-8", nullptr, L::Portuguese},
        LocaleRow {"languageNotRead", nullptr, nullptr, "C.UTF-8", "pt_BR:pt", L::English},
        LocaleRow {"anotherLanguageStartingWithP", nullptr, nullptr, "pl_PL.UTF-8", nullptr, L::English}),
    RowName());

TEST(Bilingual, FillsEachRenderingWithItsOwnArguments)
{
    const platform::Bilingual why(QStringLiteral("disk full"), QStringLiteral("disco cheio"));
    const platform::Bilingual message = platform::Bilingual(
        QStringLiteral("cannot write %1: %2 (%3)"), QStringLiteral("não é possível gravar %1: %2 (%3)"))
                                            .arg(QStringLiteral("/tmp/%2"), why, 28);
    EXPECT_EQ(message.reader(), QStringLiteral("cannot write /tmp/%2: disk full (28)"));
    EXPECT_EQ(message.portuguese(), QStringLiteral("não é possível gravar /tmp/%2: disco cheio (28)"));
}

} // namespace
