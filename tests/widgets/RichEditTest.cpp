/*
 * Tests platform::RichEdit, which holds a page as plain-text lines through Lines, a selection by
 * absolute position through SelStart and SelLength, per-character font styles through
 * SelAttributes, and a limit on its text length. Styles are read straight from the QTextDocument
 * by stylesAt, so the checks do not depend on the widget's own style getter. Positions count one
 * for each line break, including one after the last line. TwoStages runs long random sequences on
 * an edit whose text edit is made at once and on one that makes it later, comparing answers and
 * state after every step.
 */
#include "widgets/RichEdit.h"

#include "RowName.h"
#include "core/Exception.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::RichEdit;

// The styles of the character at position, read from the document itself.
TFontStyles stylesAt(QTextDocument& document, int position)
{
    // A cursor's char format is that of the character before it, so the cursor is placed one past
    // position to read the character at position.
    QTextCursor cursor(&document);
    cursor.setPosition(position + 1);
    const QTextCharFormat format = cursor.charFormat();
    TFontStyles styles;
    if (format.fontWeight() > QFont::Normal)
        styles = styles | fsBold;
    if (format.fontItalic())
        styles = styles | fsItalic;
    if (format.fontUnderline())
        styles = styles | fsUnderline;
    if (format.fontStrikeOut())
        styles = styles | fsStrikeOut;
    return styles;
}

void select(RichEdit& edit, int start, int length)
{
    edit.setSelStart(start);
    edit.setSelLength(length);
}

TEST(RichEdit, StartsEmptyInAFixedPitchFontWithoutWordWrap)
{
    RichEdit edit;
    // A new edit reports no lines, even though its document holds one empty block.
    EXPECT_EQ(edit.Lines.Count(), 0);
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    EXPECT_EQ(edit.textLength(), 0);
    EXPECT_EQ(edit.font().family(), QStringLiteral("Courier New"));
    // The face the system actually draws with must be fixed pitch, or the page's columns do not line up.
    EXPECT_TRUE(QFontInfo(edit.font()).fixedPitch()) << QFontInfo(edit.font()).family().toStdString();
    EXPECT_EQ(edit.lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_NE(edit.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

struct AddCase {
    const char* name;
    std::vector<QString> added;
    QStringList lines;
    friend void PrintTo(const AddCase& row, std::ostream* out) { printRowName(row, out); }
};

class RichEditAdd : public ::testing::TestWithParam<AddCase> { };

TEST_P(RichEditAdd, AppendsLinesAsPlainText)
{
    const AddCase& c = GetParam();
    RichEdit edit;
    for (const QString& text : c.added)
        edit.Lines.Add(text);
    EXPECT_EQ(edit.Lines.toStringList(), c.lines);
    ASSERT_EQ(edit.Lines.Count(), c.lines.size());
    for (int i = 0; i < edit.Lines.Count(); ++i)
        EXPECT_EQ(edit.Lines.at(i), c.lines.at(i)) << i;
    // characterCount() includes the document's closing paragraph separator, so the loop stops one
    // short of it.
    for (int position = 0; position < edit.document()->characterCount() - 1; ++position)
        EXPECT_TRUE(stylesAt(*edit.document(), position).empty()) << position;
}

// Each of \r, \n, U+2029 and \r\n ends a line, so "\r\n\r\n" leaves an empty line between d and e.
// A tab, U+0001 and U+2028 stay inside a line, the frame markers U+FDD0 and U+FDD1 become U+FFFD,
// and HTML-like text is stored as typed.
INSTANTIATE_TEST_SUITE_P(Table, RichEditAdd,
    ::testing::Values(
        AddCase {"one_line", {QStringLiteral("Prezado cliente")}, {QStringLiteral("Prezado cliente")}},
        AddCase {"trailing_blanks_stay", {QStringLiteral("  abc   "), QStringLiteral("   ")},
            {QStringLiteral("  abc   "), QStringLiteral("   ")}},
        AddCase {"empty_lines_count", {QString(), QString()}, {QString(), QString()}},
        AddCase {"crlf_starts_a_line", {QStringLiteral("linha 1\r\nlinha 2  ")},
            {QStringLiteral("linha 1"), QStringLiteral("linha 2  ")}},
        AddCase {"cr_lf_and_paragraph_separator_alone", {QStringLiteral(u"a\rb\nc\u2029d\r\n\r\ne")},
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QString(),
                QStringLiteral("e")}},
        AddCase {"looks_like_html", {QStringLiteral("<b>negrito</b> &amp; <br>")},
            {QStringLiteral("<b>negrito</b> &amp; <br>")}},
        AddCase {"control_characters_stay", {QStringLiteral(u"a\tb\u0001c\u2028d")},
            {QStringLiteral(u"a\tb\u0001c\u2028d")}},
        AddCase {"frame_markers_replaced", {QStringLiteral(u"a\uFDD0b\uFDD1c")},
            {QStringLiteral(u"a\uFFFDb\uFFFDc")}},
        AddCase {"accents_and_symbols", {QStringLiteral(u"revisão – 10 € ’")},
            {QStringLiteral(u"revisão – 10 € ’")}}),
    RowName());

TEST(RichEdit, AddsInTheRegularStyleAfterAStyledCharacter)
{
    RichEdit edit;
    edit.Lines.Add(QStringLiteral("ab"));
    select(edit, 1, 1);
    edit.SelAttributes.setStyle(fsBold | fsUnderline);
    edit.Lines.Add(QStringLiteral("cd"));
    // Only b keeps the styles: c and d, at 3 and 4 after the break at 2, come in regular rather
    // than taking the style of the character before them.
    EXPECT_EQ(stylesAt(*edit.document(), 1), fsBold | fsUnderline);
    for (const int position : {0, 3, 4})
        EXPECT_TRUE(stylesAt(*edit.document(), position).empty()) << position;
}

TEST(RichEdit, SelectsByPositionOverTheWholeTextAndClamps)
{
    RichEdit edit;
    edit.Lines.Add(QStringLiteral("abc"));
    edit.Lines.Add(QStringLiteral("de"));
    // Each line break takes one position: "d" is at 3 + 1.
    EXPECT_EQ(edit.positionOfLine(0), 0);
    EXPECT_EQ(edit.positionOfLine(1), 4);
    // The end, positionOfLine(Count), also counts a break after the last line: 3 + 1 + 2 + 1 = 7.
    EXPECT_EQ(edit.positionOfLine(2), 7);
    select(edit, 4, 2);
    EXPECT_EQ(edit.textCursor().selectedText(), QStringLiteral("de"));
    EXPECT_EQ(edit.SelStart(), 4);
    EXPECT_EQ(edit.SelLength(), 2);
    // A negative start and a negative length are held at zero.
    select(edit, -3, -1);
    EXPECT_EQ(edit.SelStart(), 0);
    EXPECT_EQ(edit.SelLength(), 0);
    // A length reaching past the end is cut to it: from 5 to 7 leaves 2, the e and the final
    // break.
    select(edit, 5, 100);
    EXPECT_EQ(edit.SelStart(), 5);
    EXPECT_EQ(edit.SelLength(), 2);
    edit.setSelStart(1000);
    EXPECT_EQ(edit.SelStart(), 7);
    // positionOfLine takes 0 to Count, here 2, while Lines.at takes 0 to Count - 1; outside these
    // ranges both throw platform::Exception.
    EXPECT_THROW(edit.positionOfLine(3), platform::Exception);
    EXPECT_THROW(edit.Lines.at(2), platform::Exception);
    EXPECT_THROW(edit.Lines.at(-1), platform::Exception);
}

struct StyleCase {
    const char* name;
    TFontStyles before;
    TFontStyles set;
    friend void PrintTo(const StyleCase& row, std::ostream* out) { printRowName(row, out); }
};

class RichEditStyle : public ::testing::TestWithParam<StyleCase> { };

TEST_P(RichEditStyle, GivesTheSelectionExactlyTheSet)
{
    const StyleCase& c = GetParam();
    RichEdit edit;
    edit.Lines.Add(QStringLiteral("abcdef"));
    select(edit, 1, 4);
    edit.SelAttributes.setStyle(c.before);
    select(edit, 2, 2);
    edit.SelAttributes.setStyle(c.set);
    EXPECT_EQ(edit.SelAttributes.Style(), c.set);
    // The inner set replaces the outer styles instead of adding to them, so positions 2 and 3 hold
    // exactly c.set, while 1 and 4 keep c.before.
    const std::vector<TFontStyles> expected = {{}, c.before, c.set, c.set, c.before, {}};
    for (int position = 0; position < 6; ++position)
        EXPECT_EQ(stylesAt(*edit.document(), position).bits(), expected[position].bits()) << position;
}

INSTANTIATE_TEST_SUITE_P(Table, RichEditStyle,
    ::testing::Values(StyleCase {"bold_on_regular", {}, fsBold},
        StyleCase {"italic_on_regular", {}, fsItalic},
        StyleCase {"underline_replaces_bold_italic", fsBold | fsItalic, fsUnderline},
        StyleCase {"strike_out_on_underline", fsUnderline, fsStrikeOut},
        StyleCase {"all_four", {}, fsBold | fsItalic | fsUnderline | fsStrikeOut},
        StyleCase {"empty_set_clears_all", fsBold | fsItalic | fsUnderline | fsStrikeOut, {}}),
    RowName());

TEST(RichEdit, StyleWithNothingSelectedChangesNothing)
{
    RichEdit edit;
    edit.Lines.Add(QStringLiteral("ab"));
    edit.setSelStart(1);
    // With a caret at 1 and nothing selected, setting a style touches no character.
    edit.SelAttributes.setStyle(fsBold);
    EXPECT_TRUE(stylesAt(*edit.document(), 0).empty());
    EXPECT_TRUE(stylesAt(*edit.document(), 1).empty());
}

TEST(RichEdit, ReplacingALineKeepsTheStylesOfWhatDidNotChange)
{
    RichEdit edit;
    edit.Lines.Add(QStringLiteral("first"));
    edit.Lines.Add(QStringLiteral("abcdef"));
    // "first" and its break take positions 0 to 5, so the second line starts at 6.
    select(edit, 6 + 1, 1); // "b"
    edit.SelAttributes.setStyle(fsBold);
    select(edit, 6 + 4, 1); // "e"
    edit.SelAttributes.setStyle(fsItalic);

    // Replacing a line with its own text keeps each character's style and leaves the caret at the
    // line's end, 6 + 6 = 12.
    edit.Lines.replace(1, edit.Lines.at(1));
    EXPECT_EQ(edit.Lines.toStringList(), QStringList({QStringLiteral("first"), QStringLiteral("abcdef")}));
    EXPECT_EQ(stylesAt(*edit.document(), 7), TFontStyles(fsBold));
    EXPECT_EQ(stylesAt(*edit.document(), 10), TFontStyles(fsItalic));
    EXPECT_EQ(edit.SelStart(), 12); // the caret at the end of the line
    EXPECT_EQ(edit.SelLength(), 0);

    // Only the changed middle is new: the common "ab" and "ef" keep their styles, and e moves from
    // 10 to 11 as "cd" becomes "XYZ"; the caret goes to 6 + 7 = 13.
    edit.Lines.replace(1, QStringLiteral("abXYZef"));
    EXPECT_EQ(edit.Lines.at(1), QStringLiteral("abXYZef"));
    EXPECT_EQ(stylesAt(*edit.document(), 7), TFontStyles(fsBold));
    EXPECT_EQ(stylesAt(*edit.document(), 11), TFontStyles(fsItalic));
    EXPECT_EQ(edit.SelStart(), 13);

    // A replacement holding CR LF splits into two lines in place of one.
    edit.Lines.replace(0, QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(edit.Lines.toStringList(),
        QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("abXYZef")}));
    // With three lines, index 3 is past the last line and throws.
    EXPECT_THROW(edit.Lines.replace(3, QString()), platform::Exception);
}

// The text limit: every line's characters, and two for its line break (CR LF).
struct LimitCase {
    const char* name;
    int fullLines; // lines of 180 characters added first
    QString added;
    bool fits;
    friend void PrintTo(const LimitCase& row, std::ostream* out) { printRowName(row, out); }
};

class RichEditLimit : public ::testing::TestWithParam<LimitCase> { };

TEST_P(RichEditLimit, RefusesAnAppendThatDoesNotFitWhole)
{
    const LimitCase& c = GetParam();
    RichEdit edit;
    for (int i = 0; i < c.fullLines; ++i)
        edit.Lines.Add(QString(180, QLatin1Char('x')));
    const QString before = edit.toPlainText();
    const qsizetype lengthBefore = edit.textLength();
    if (c.fits) {
        edit.Lines.Add(c.added);
        // The count grows by one, plus one more for each CR LF inside the added text.
        EXPECT_EQ(edit.Lines.Count(), c.fullLines + 1 + c.added.count(QStringLiteral("\r\n")));
        EXPECT_LE(edit.textLength(), RichEdit::MaxLength);
        return;
    }
    try {
        edit.Lines.Add(c.added);
        FAIL() << "the append went through";
    } catch (const platform::Exception& error) {
        EXPECT_EQ(error.message(), QStringLiteral("RichEdit line insertion error"));
    }
    // A refused append changes nothing: text, length and count are as before.
    EXPECT_EQ(edit.toPlainText(), before);
    EXPECT_EQ(edit.textLength(), lengthBefore);
    EXPECT_EQ(edit.Lines.Count(), c.fullLines);
}

// The rows put the limit at 32,767: one line of 32,765 plus its break fits, and one more character
// does not. After the full lines, "12345" plus its break takes the last seven, and an empty line
// still needs two. "1\r\n23" costs 1 + 2 + 2 + 2 = 7 and fits, while "12\r\n34" costs 8.
INSTANTIATE_TEST_SUITE_P(Table, RichEditLimit,
    ::testing::Values(LimitCase {"one_line_exactly_at_the_limit", 0, QString(32765, QLatin1Char('a')), true},
        LimitCase {"one_line_one_over", 0, QString(32766, QLatin1Char('a')), false},
        // 180 lines of 180 take 32,760: seven remain.
        LimitCase {"last_line_exactly_at_the_limit", 180, QStringLiteral("12345"), true},
        LimitCase {"last_line_one_over", 180, QStringLiteral("123456"), false},
        LimitCase {"empty_line_needs_its_break", 180, QStringLiteral(""), true},
        LimitCase {"crlf_text_exactly_at_the_limit", 180, QStringLiteral("1\r\n23"), true},
        LimitCase {"crlf_counts_two", 180, QStringLiteral("12\r\n34"), false}),
    RowName());

TEST(RichEdit, ReplaceBeyondTheLimitChangesNothing)
{
    RichEdit edit;
    // 32,760 characters and a break, then "b" and its break, come to 32,765.
    edit.Lines.Add(QString(32760, QLatin1Char('a')));
    edit.Lines.Add(QStringLiteral("b"));
    // Replacing "b" with eight characters adds seven, five past the limit, so the replace throws
    // and "b" stays.
    EXPECT_THROW(edit.Lines.replace(1, QStringLiteral("bcdefghi")), platform::Exception);
    EXPECT_EQ(edit.Lines.at(1), QStringLiteral("b"));
    // "bcd" adds two and reaches the limit exactly.
    edit.Lines.replace(1, QStringLiteral("bcd"));
    EXPECT_EQ(edit.textLength(), RichEdit::MaxLength);
}

// A page composed in a hidden edit is never laid out line by line; once the edit is shown, all of it
// is, with its styles, and the scroll bars span it.
TEST(RichEdit, LaysOutOnlyWhenShown)
{
    RichEdit edit;
    edit.resize(200, 80);
    // Forty lines of 60 characters, each repeating one letter from a to z in turn, are more than a
    // 200 by 80 view shows.
    for (int line = 0; line < 40; ++line)
        edit.Lines.Add(QString(60, QChar(u'a' + line % 26)));
    select(edit, 3, 4);
    edit.SelAttributes.setStyle(fsBold);
    // Counts the blocks whose layout holds at least one line, that is, the blocks laid out so far.
    const auto laidOutBlocks = [&edit] {
        int count = 0;
        for (QTextBlock block = edit.document()->firstBlock(); block.isValid(); block = block.next())
            count += block.layout()->lineCount() > 0 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(laidOutBlocks(), 0);
    EXPECT_EQ(edit.verticalScrollBar()->maximum(), 0);

    edit.show();
    EXPECT_EQ(laidOutBlocks(), edit.document()->blockCount());
    // The laid-out height passes 40 lines at the font's pixel size, so every line took room.
    EXPECT_GT(
        edit.document()->documentLayout()->documentSize().height(), 40 * QFontInfo(edit.font()).pixelSize());
    EXPECT_GT(edit.verticalScrollBar()->maximum(), 0);
    EXPECT_GT(edit.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(edit.Lines.Count(), 40);
    EXPECT_EQ(stylesAt(*edit.document(), 3), TFontStyles(fsBold));
    EXPECT_EQ(edit.SelStart(), 3);
    EXPECT_EQ(edit.SelLength(), 4);

    // Text added while shown is laid out as it comes.
    edit.Lines.Add(QStringLiteral("the last line"));
    EXPECT_EQ(laidOutBlocks(), edit.document()->blockCount());
}

} // namespace

namespace {

// The two stages of the edit: one that holds the page itself until the end, and one whose text edit is
// made first. Every operation must answer the same in both, and leave the same document behind.
class TwoStages {
public:
    // Calling textEdit() makes early create its text edit now; page is left to make it later.
    TwoStages() { early.textEdit(); }

    template <typename Operation> void apply(const Operation& operation, const std::string& what)
    {
        // A thrown platform::Exception becomes "error: " and its message, so a throw in one stage
        // matches only the same throw in the other.
        const auto outcome = [&](RichEdit& edit) -> std::string {
            try {
                return operation(edit);
            } catch (const platform::Exception& error) {
                return "error: " + error.message().toStdString();
            }
        };
        const std::string fromPage = outcome(page);
        const std::string fromEdit = outcome(early);
        // ASSERT_EQ returns from apply alone; the random run checks HasFatalFailure to stop at the
        // first mismatch.
        ASSERT_EQ(fromPage, fromEdit) << what;
        ASSERT_EQ(stateOf(page), stateOf(early)) << what;
    }

    // The text, the selection and the style the caret reads, as one comparable text.
    static std::string stateOf(RichEdit& edit)
    {
        // Lines are joined with "|", and an empty list and one empty line join alike, so the count
        // is added separately.
        std::string state = edit.Lines.toStringList().join(QStringLiteral("|")).toStdString();
        state += " count " + std::to_string(edit.Lines.Count());
        state += " length " + std::to_string(edit.textLength());
        state += " sel " + std::to_string(edit.SelStart()) + "+" + std::to_string(edit.SelLength());
        state += " style " + std::to_string(edit.SelAttributes.Style().bits());
        // positionOfLine(Count) is the end of the text, the highest index it accepts.
        state += " end " + std::to_string(edit.positionOfLine(edit.Lines.Count()));
        return state;
    }

    RichEdit page;
    RichEdit early;
};

// Every character's style and the caret, read from a document.
std::string documentOf(RichEdit& edit)
{
    QTextDocument& document = *edit.document();
    std::string styles;
    for (int position = 0; position < document.characterCount() - 1; ++position)
        styles += static_cast<char>('0' + stylesAt(document, position).bits());
    const QTextCursor cursor = edit.textCursor();
    return edit.toPlainText().toStdString() + " styles " + styles + " caret "
        + std::to_string(cursor.anchor()) + ">" + std::to_string(cursor.position());
}

} // namespace

// Long random runs of every operation, with texts full of line breaks and selections across them, so
// that each of the document's rules is met: where new text takes its style, what the caret reads at
// the start of a line or after a break, how a caret at the end moves with an append.
TEST(RichEdit, AnswersTheSameBeforeAndAfterItsTextEditIsMade)
{
    // The pieces hold every line-break form, a frame marker and an accented letter, so random
    // texts meet each conversion rule.
    const std::vector<QString> pieces {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(" "),
        QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral(u"\u2029"),
        QStringLiteral(u"\uFDD0"), QStringLiteral(u"ç")};
    // Forty fixed seeds make every run repeat exactly, and failures name the seed and the step.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const auto below
            = [&random](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
        const auto someText = [&] {
            QString text;
            for (int i = below(7); i > 0; --i)
                text += pieces.at(static_cast<std::size_t>(below(static_cast<int>(pieces.size()))));
            // About one text in 40 gets 9,000 more x's, enough for some appends to reach the
            // length limit and be refused.
            return below(40) == 0 ? text + QString(9000, QLatin1Char('x')) : text;
        };
        TwoStages edits;
        for (int step = 0; step < 160; ++step) {
            const std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const int count = edits.page.Lines.Count();
            const int end = edits.page.positionOfLine(count);
            // Adds, selections and style changes are each two cases in nine; replace, at and
            // position are one each.
            switch (below(9)) {
            case 0:
            case 1: {
                const QString text = someText();
                edits.apply(
                    [&](RichEdit& edit) {
                        edit.Lines.Add(text);
                        return std::string();
                    },
                    what + " add");
                break;
            }
            case 2: {
                // The index runs from -1 to Count, so both ends just outside the lines are tried.
                const int index = below(count + 2) - 1;
                // Mostly the line itself with a little changed, as the page's renderer does.
                QString text = index >= 0 && index < count ? edits.page.Lines.at(index) : QString();
                if (below(2) == 0)
                    text.insert(below(static_cast<int>(text.size()) + 1), someText());
                if (below(3) == 0 && !text.isEmpty())
                    text.remove(below(static_cast<int>(text.size())), below(3) + 1);
                edits.apply(
                    [&](RichEdit& edit) {
                        edit.Lines.replace(index, text);
                        return std::string();
                    },
                    what + " replace");
                break;
            }
            case 3:
            case 4: {
                // The start ranges from -2 to end + 2 and the length from -2 to 7, so clamping at
                // both ends is exercised.
                const int start = below(end + 5) - 2;
                const int length = below(10) - 2;
                edits.apply(
                    [&](RichEdit& edit) {
                        edit.setSelStart(start);
                        edit.setSelLength(length);
                        return std::string();
                    },
                    what + " select");
                break;
            }
            case 5:
            case 6: {
                const auto styles = TFontStyles::fromBits(static_cast<std::uint8_t>(below(16)));
                edits.apply(
                    [&](RichEdit& edit) {
                        edit.SelAttributes.setStyle(styles);
                        return std::string();
                    },
                    what + " style");
                break;
            }
            case 7: {
                const int index = below(count + 3) - 1;
                edits.apply([&](RichEdit& edit) { return edit.Lines.at(index).toStdString(); }, what + " at");
                break;
            }
            default: {
                const int index = below(count + 3) - 1;
                edits.apply([&](RichEdit& edit) { return std::to_string(edit.positionOfLine(index)); },
                    what + " position");
                break;
            }
            }
            if (::testing::Test::HasFatalFailure())
                return;
        }
        // After the run, both documents must match in every character's style and in the caret,
        // which goes beyond what stateOf compares.
        EXPECT_EQ(documentOf(edits.page), documentOf(edits.early)) << "seed " << seed;
    }
}

// The widget, a hidden form's case, makes no text edit for a page composed, styled and read back.
TEST(RichEdit, ComposesWithoutATextEditUntilShown)
{
    QWidget window;
    // The widget sits in a hidden window, as on a form not yet shown.
    auto* edit = new RichEdit(&window);
    edit->setGeometry(0, 0, 200, 80);
    edit->Lines.Add(QStringLiteral("Prezado cliente"));
    edit->setSelStart(0);
    edit->setSelLength(7);
    edit->SelAttributes.setStyle(fsBold);
    edit->Lines.replace(0, edit->Lines.at(0));
    EXPECT_EQ(edit->Lines.toStringList(), QStringList {QStringLiteral("Prezado cliente")});
    // Composing, selecting, styling and replacing while hidden create no QTextEdit child.
    EXPECT_TRUE(edit->findChildren<QTextEdit*>().isEmpty());

    window.show();
    const QList<QTextEdit*> made = edit->findChildren<QTextEdit*>();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first()->isVisible());
    // The text edit fills the widget and takes over the text with its trailing break, the bold,
    // the line width and the focus.
    EXPECT_EQ(made.first()->geometry(), edit->rect());
    EXPECT_EQ(made.first()->toPlainText(), QStringLiteral("Prezado cliente\n"));
    EXPECT_EQ(stylesAt(*made.first()->document(), 0), TFontStyles(fsBold));
    EXPECT_EQ(made.first()->lineWidth(), edit->lineWidth());
    edit->setFocus();
    EXPECT_EQ(window.focusWidget(), made.first());
}
