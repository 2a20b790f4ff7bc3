#include "core/Clock.h"

#include "RowName.h"
#include "ScopedEnvironment.h"
#include "widgets/Application.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

namespace {

TEST(Clock, FollowsTheTestClockUntilReset)
{
    const QDateTime sunday(QDate(2026, 12, 13), QTime(7, 30));
    platform::setClockForTesting([&] { return sunday; });
    EXPECT_EQ(platform::currentDateTime(), sunday);
    EXPECT_EQ(platform::currentDate().dayOfWeek(), Qt::Sunday);
    platform::setClockForTesting({});
    EXPECT_LE(qAbs(platform::currentDateTime().secsTo(QDateTime::currentDateTime())), 5);
}

// The zone is settled on the system's only when none is set, and local time reads the same after.
struct ZoneCase {
    const char* name;
    const char* tz; // nullptr: unset
    const char* expected;
    friend void PrintTo(const ZoneCase& row, std::ostream* out) { printRowName(row, out); }
};

class SettledTimeZone : public testing::TestWithParam<ZoneCase> { };

TEST_P(SettledTimeZone, KeepsLocalTimeAsItWas)
{
    const ZoneCase& row = GetParam();
    const ScopedEnvironment zone("TZ", row.tz ? QString::fromLatin1(row.tz) : QString());
    ::tzset();
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(1'781'000'000, QTimeZone::utc());
    const int offsetBefore = moment.toLocalTime().offsetFromUtc();
    platform::Application::settleTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(row.expected));
    EXPECT_EQ(moment.toLocalTime().offsetFromUtc(), offsetBefore);
    time_t seconds = 1'781'000'000;
    struct tm local {};
    ASSERT_NE(::localtime_r(&seconds, &local), nullptr);
    EXPECT_EQ(local.tm_gmtoff, offsetBefore);
}

INSTANTIATE_TEST_SUITE_P(Zones, SettledTimeZone,
    testing::Values(ZoneCase {"Unset", nullptr, ":/etc/localtime"},
        ZoneCase {"Named", "America/Sao_Paulo", "America/Sao_Paulo"}, ZoneCase {"Posix", "BRT3", "BRT3"}),
    RowName());

} // namespace
