// A run's sending limits: which apply to a mailbox, how the letters are spaced, when the day's share
// frees, how long a throttled letter waits, and how many days a backlog takes.
#include "run/SendingPace.h"

#include "QtPrinters.h"
#include "RowName.h"
#include "ScopedEnvironment.h"
#include "core/Exception.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- Which limits apply

struct LimitsRow {
    const char* name;
    const char* provedor;
    const char* hostemail;
    const char* limiteMinuto;
    const char* limiteDia;
    int perMinute;
    int perDay;
    const char* error; // empty when the keys are good
    friend void PrintTo(const LimitsRow& row, std::ostream* out) { printRowName(row, out); }
};

class SendingLimitsOfAMailbox : public testing::TestWithParam<LimitsRow> { };

TEST_P(SendingLimitsOfAMailbox, KeysOverTheProvidersPublishedLimits)
{
    const LimitsRow& row = GetParam();
    auth::OAuthSettings oauth;
    oauth.provedor = QString::fromUtf8(row.provedor);
    const SendingLimitKeys keys {QString::fromUtf8(row.limiteMinuto), QString::fromUtf8(row.limiteDia)};
    if (row.error[0] != 0) {
        try {
            resolveSendingLimits(keys, oauth, QString::fromUtf8(row.hostemail));
            ADD_FAILURE() << "accepted";
        } catch (const platform::Exception& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(row.error));
        }
        return;
    }
    const SendingLimits limits = resolveSendingLimits(keys, oauth, QString::fromUtf8(row.hostemail));
    EXPECT_EQ(limits.perMinute, row.perMinute);
    EXPECT_EQ(limits.perDay, row.perDay);
}

INSTANTIATE_TEST_SUITE_P(Mailboxes, SendingLimitsOfAMailbox,
    testing::Values(LimitsRow {"Microsoft365", "", "smtp.office365.com", "", "", 30, 5000, ""},
        LimitsRow {"OutlookCom", "", " SMTP-Mail.Outlook.com ", "", "", 30, 5000, ""},
        LimitsRow {"Gmail", "", "smtp.gmail.com", "", "", 20, 2000, ""},
        LimitsRow {"GoogleByName", "google", "mail.oficina.example", "", "", 20, 2000, ""},
        LimitsRow {"AnotherServer", "", "mail.oficina.example", "", "", 0, 0, ""},
        LimitsRow {"AnotherByNameOnAGoogleHost", "OUTRO", "smtp.gmail.com", "", "", 0, 0, ""},
        LimitsRow {"UnknownProviderName", "YAHOO", "smtp.gmail.com", "", "", 0, 0, ""},
        LimitsRow {"FreeGmailAccount", "", "smtp.gmail.com", "", "500", 20, 500, ""},
        LimitsRow {"AnotherServerWithKeys", "", "mail.oficina.example", "6", "400", 6, 400, ""},
        LimitsRow {"ZeroTurnsALimitOff", "", "smtp.office365.com", "0", " 0 ", 0, 0, ""},
        LimitsRow {
            "HexadecimalAsEverywhereInTheFile", "", "mail.oficina.example", "0x1E", "$64", 30, 100, ""},
        LimitsRow {"BlankIsAbsent", "", "smtp.gmail.com", "  ", "", 20, 2000, ""},
        LimitsRow {"Negative", "", "smtp.gmail.com", "-1", "", 0, 0,
            "LIMITEMINUTO must be a whole number of 0 or more, not \"-1\""},
        LimitsRow {"NotANumber", "", "smtp.gmail.com", "", "dois mil", 0, 0,
            "LIMITEDIA must be a whole number of 0 or more, not \"dois mil\""},
        LimitsRow {"Fraction", "", "smtp.gmail.com", "2.5", "", 0, 0,
            "LIMITEMINUTO must be a whole number of 0 or more, not \"2.5\""}),
    RowName());

// ---- Spacing

const QDateTime start(QDate(2026, 12, 9), QTime(8, 30), QTimeZone::utc());

// Whatever the limit, letters started at their turns are never more than the limit in any minute, and
// not much fewer either.
TEST(SendingPaceSpacing, NeverMoreThanTheLimitInAnyMinute)
{
    for (const int perMinute : {1, 6, 20, 30, 120}) {
        SendingPace pace({perMinute, 0});
        std::deque<QDateTime> starts;
        QDateTime now = start;
        int mostInAMinute = 0;
        for (int letter = 0; letter < 3 * perMinute; ++letter) {
            const SendingPace::Turn turn = pace.nextTurn(now);
            ASSERT_FALSE(turn.left);
            ASSERT_GE(turn.at, now);
            // Each letter takes a moment of its own before the next asks for its turn.
            pace.started(turn.at);
            now = turn.at.addMSecs(40);
            starts.push_back(turn.at);
            while (starts.front().msecsTo(starts.back()) > 60000)
                starts.pop_front();
            mostInAMinute = std::max(mostInAMinute, static_cast<int>(starts.size()));
        }
        EXPECT_LE(mostInAMinute, perMinute) << perMinute << " a minute";
        EXPECT_GE(mostInAMinute, perMinute * 9 / 10) << perMinute << " a minute";
        EXPECT_LE(start.secsTo(now), 3 * 60 * 21 / 20 + 1) << perMinute << " a minute";
    }
}

TEST(SendingPaceSpacing, WithoutLimitsEveryTurnIsNow)
{
    SendingPace pace;
    for (int letter = 0; letter < 5; ++letter) {
        const SendingPace::Turn turn = pace.nextTurn(start);
        EXPECT_EQ(turn.at, start);
        EXPECT_FALSE(turn.left);
        pace.started(start);
        pace.delivered(start);
    }
    EXPECT_EQ(pace.shareLeft(start), -1);
}

TEST(SendingPaceSpacing, ALateLetterWaitsForNothing)
{
    SendingPace pace({6, 0});
    EXPECT_EQ(pace.interval(), 10500ms);
    pace.started(start);
    EXPECT_EQ(pace.nextTurn(start.addSecs(3)).at, start.addMSecs(10500));
    EXPECT_EQ(pace.nextTurn(start.addSecs(30)).at, start.addSecs(30));
}

// ---- The day's share

TEST(SendingPaceDay, CountsTheLastTwentyFourHoursFromAnyComputer)
{
    SendingPace pace({0, 4});
    pace.countDelivered(
        {start.addSecs(-25 * 3600), start.addSecs(-23 * 3600), start.addSecs(-3600), start.addSecs(-600)});
    EXPECT_EQ(pace.deliveredInDay(start), 3);
    EXPECT_EQ(pace.shareLeft(start), 1);
    EXPECT_EQ(pace.nextTurn(start).at, start);
    pace.started(start);
    pace.delivered(start);
    EXPECT_EQ(pace.shareLeft(start), 0);
    // The next frees when the oldest of the day is a day old: an hour away is the next run's.
    const SendingPace::Turn now = pace.nextTurn(start);
    EXPECT_TRUE(now.left);
    EXPECT_EQ(now.at, start.addSecs(3600).addMSecs(1));
    // A few minutes away the run waits for it.
    const SendingPace::Turn soon = pace.nextTurn(start.addSecs(3600 - 5 * 60));
    EXPECT_FALSE(soon.left);
    EXPECT_EQ(soon.at, start.addSecs(3600).addMSecs(1));
}

TEST(SendingPaceDay, ADayLaterTheShareIsWholeAgain)
{
    SendingPace pace({0, 4});
    for (int letter = 0; letter < 4; ++letter)
        pace.delivered(start.addSecs(letter));
    EXPECT_TRUE(pace.nextTurn(start.addSecs(10)).left);
    EXPECT_EQ(pace.shareLeft(start.addDays(1).addSecs(10)), 4);
    EXPECT_FALSE(pace.nextTurn(start.addDays(1).addSecs(10)).left);
}

// ---- Throttled refusals

TEST(SendingPaceThrottled, WaitsDoubleAndStopAtFifteenMinutesInAll)
{
    SendingPace pace({}, 60s);
    std::vector<SendingPace::Duration> waits;
    while (const std::optional<SendingPace::Duration> wait = pace.throttled())
        waits.push_back(*wait);
    EXPECT_EQ(waits, (std::vector<SendingPace::Duration> {1min, 2min, 4min, 8min}));
    EXPECT_EQ(pace.throttleWaited(), 15min);
}

TEST(SendingPaceThrottled, ALetterThroughStartsAgainFromAMinute)
{
    SendingPace pace({}, 60s);
    std::vector<SendingPace::Duration> waits;
    for (int round = 0; round < 3; ++round) {
        waits.push_back(*pace.throttled());
        waits.push_back(*pace.throttled());
        pace.delivered(start);
    }
    // Then what is left of the fifteen minutes, and nothing.
    while (const std::optional<SendingPace::Duration> wait = pace.throttled())
        waits.push_back(*wait);
    EXPECT_EQ(
        waits, (std::vector<SendingPace::Duration> {1min, 2min, 1min, 2min, 1min, 2min, 1min, 2min, 3min}));
}

TEST(SendingPaceThrottled, AShortMinuteForTheTestsOnly)
{
    {
        const ScopedEnvironment minute("REMETRON_TEST_MINUTE_MS", QStringLiteral("1500"));
        EXPECT_EQ(SendingPace::minuteForThisProcess(), 1500ms);
        EXPECT_EQ(*SendingPace({}, SendingPace::minuteForThisProcess()).throttled(), 1500ms);
    }
    for (const QString& value :
        {QString(), QStringLiteral(""), QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("um")}) {
        const ScopedEnvironment minute("REMETRON_TEST_MINUTE_MS", value);
        EXPECT_EQ(SendingPace::minuteForThisProcess(), 60s) << value.toStdString();
    }
}

// ---- A backlog's days

struct BacklogRow {
    const char* name;
    int due;
    int shareNow;
    int perDay;
    QDate today;
    int now;
    int runs;
    QDate last;
    friend void PrintTo(const BacklogRow& row, std::ostream* out) { printRowName(row, out); }
};

class Backlog : public testing::TestWithParam<BacklogRow> { };

TEST_P(Backlog, GoesOutInDailyRunsButOnSundays)
{
    const BacklogRow& row = GetParam();
    const BacklogPlan plan = BacklogPlan::of(row.due, row.shareNow, row.perDay, row.today);
    EXPECT_EQ(plan.now, row.now);
    EXPECT_EQ(plan.runs, row.runs);
    EXPECT_EQ(plan.last, row.last);
}

const QDate monday(2026, 12, 7);
const QDate saturday(2026, 12, 12);
const QDate sunday(2026, 12, 13);

INSTANTIATE_TEST_SUITE_P(Backlogs, Backlog,
    testing::Values(BacklogRow {"NothingDue", 0, 5000, 5000, monday, 0, 0, QDate()},
        BacklogRow {"NoDayLimit", 12000, -1, 0, monday, 12000, 1, monday},
        BacklogRow {"WithinTheShare", 120, 1880, 2000, monday, 120, 1, monday},
        BacklogRow {"ThreeDays", 12000, 5000, 5000, monday, 5000, 3, monday.addDays(2)},
        BacklogRow {"OverASunday", 12000, 5000, 5000, saturday, 5000, 3, saturday.addDays(3)},
        BacklogRow {"TodaysShareSpent", 10, 0, 4, monday, 0, 3, monday.addDays(3)},
        BacklogRow {"OnASunday", 10, 4, 4, sunday, 0, 3, sunday.addDays(3)},
        BacklogRow {"OnASundayWithoutDayLimit", 10, -1, 0, sunday, 0, 1, sunday.addDays(1)}),
    RowName());

} // namespace
