#include "widgets/DateEdit.h"

#include "RowName.h"
#include "text/RegionalFormats.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(DateEdit, ShowsDayMonthYearWithTheRegionalSeparator)
{
    platform::DateEdit edit;
    edit.setDate(QDate(2024, 3, 7));
    const QString separator = platform::regional::dateSeparator();
    EXPECT_EQ(edit.text(),
        QStringLiteral("07") + separator + QStringLiteral("03") + separator + QStringLiteral("2024"));
}

TEST(DateEdit, ItsButtonOpensACalendarThatSetsTheDate)
{
    QWidget window;
    auto* edit = new platform::DateEdit(&window);
    edit->setGeometry(10, 10, 120, 21);
    edit->setDate(QDate(2024, 3, 7));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The button is at the right end of the edit.
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() - 6, edit->height() / 2));
    QCalendarWidget* calendar = edit->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    ASSERT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 7));

    // Four days on with the arrow key, then Enter picks the day.
    auto* days = calendar->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(edit->date(), QDate(2024, 3, 11));
    EXPECT_FALSE(calendar->isVisible());
}

// From the keyboard as from the button: Alt+Down or F4 opens the calendar, Return picks the day.
struct KeyRow {
    const char* name;
    QKeyCombination keys;
    friend void PrintTo(const KeyRow& row, std::ostream* out) { printRowName(row, out); }
};

class DateEditKeys : public ::testing::TestWithParam<KeyRow> { };

TEST_P(DateEditKeys, OpenTheCalendar)
{
    QWidget window;
    auto* edit = new platform::DateEdit(&window);
    edit->setGeometry(10, 10, 120, 21);
    edit->setDate(QDate(2024, 3, 7));
    window.show();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QKeyCombination keys = GetParam().keys;
    QTest::keyClick(edit, keys.key(), keys.keyboardModifiers());
    QCalendarWidget* calendar = edit->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    ASSERT_TRUE(calendar->isVisible());
    EXPECT_EQ(edit->date(), QDate(2024, 3, 7)) << "the key only opens the calendar";
    auto* days = calendar->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    QTest::keyClick(days, Qt::Key_Down);
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(edit->date(), QDate(2024, 3, 14));
    EXPECT_FALSE(calendar->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, DateEditKeys,
    ::testing::Values(KeyRow {"AltDown", QKeyCombination(Qt::AltModifier, Qt::Key_Down)},
        KeyRow {"F4", QKeyCombination(Qt::Key_F4)}),
    RowName());

// Tab leaves the edit, from whichever section holds the cursor, as it leaves any other edit.
TEST(DateEdit, TabMovesTheFocusOnAndTheArrowsMoveBetweenDayMonthAndYear)
{
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* edit = new platform::DateEdit(&window);
    auto* after = new QLineEdit(&window);
    edit->setDate(QDate(2024, 3, 7));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    edit->setFocus();
    edit->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());

    edit->setFocus();
    edit->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(edit, Qt::Key_End);
    EXPECT_EQ(edit->currentSection(), QDateTimeEdit::YearSection);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->date(), QDate(2025, 3, 7));
}

} // namespace
