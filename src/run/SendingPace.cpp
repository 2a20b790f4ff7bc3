#include "run/SendingPace.h"

#include "core/Exception.h"
#include "core/Translation.h"
#include "text/IniFile.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;

int limitOf(const QString& key, const QString& value, int published)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return published;
    const std::optional<std::int32_t> number = platform::IniFile::parseInteger(text);
    if (!number || *number < 0)
        throw platform::Exception(
            platform::bilingual("SendingPace", "%1 must be a whole number of 0 or more, not \"%2\"")
                .arg(key, text));
    return *number;
}

} // namespace

SendingLimits SendingLimits::publishedFor(auth::Provider provider)
{
    switch (provider) {
    case auth::Provider::Microsoft:
        return {30, 5000};
    case auth::Provider::Google:
        return {20, 2000};
    case auth::Provider::Other:
        break;
    }
    return {};
}

BacklogPlan BacklogPlan::of(int due, int shareNow, int perDay, const QDate& today)
{
    BacklogPlan plan;
    if (due <= 0)
        return plan;
    if (today.dayOfWeek() != Qt::Sunday)
        plan.now = shareNow < 0 ? due : std::min(due, shareNow);
    if (plan.now > 0) {
        plan.runs = 1;
        plan.last = today;
    }
    // A later day's share is whole: the letters before it are a day old by its run.
    int left = due - plan.now;
    for (QDate day = today.addDays(1); left > 0; day = day.addDays(1)) {
        if (day.dayOfWeek() == Qt::Sunday)
            continue;
        left -= perDay > 0 ? std::min(left, perDay) : left;
        ++plan.runs;
        plan.last = day;
    }
    return plan;
}

QString SendingLimits::describe() const
{
    return (perMinute > 0 ? QCoreApplication::translate("SendingPace", "%1 letters a minute").arg(perMinute)
                          : QCoreApplication::translate("SendingPace", "no limit a minute"))
        + QStringLiteral(", ")
        + (perDay > 0 ? QCoreApplication::translate("SendingPace", "%1 letters in any 24 hours").arg(perDay)
                      : QCoreApplication::translate("SendingPace", "no limit a day"));
}

SendingLimits resolveSendingLimits(
    const SendingLimitKeys& keys, const auth::OAuthSettings& oauth, const QString& hostemail)
{
    const SendingLimits published = SendingLimits::publishedFor(
        auth::OAuthProvider::providerOf(oauth, hostemail).value_or(auth::Provider::Other));
    return {limitOf(QStringLiteral("LIMITEMINUTO"), keys.limiteMinuto, published.perMinute),
        limitOf(QStringLiteral("LIMITEDIA"), keys.limiteDia, published.perDay)};
}

SendingPace::SendingPace(SendingLimits limits, Duration minute)
    : m_limits(limits)
    , m_minute(minute)
    , m_nextThrottleWait(minute)
{
}

SendingPace::Duration SendingPace::minuteForThisProcess()
{
    bool ok = false;
    const qint64 ms = qEnvironmentVariable("REMETRON_TEST_MINUTE_MS").toLongLong(&ok);
    return ok && ms > 0 ? Duration(ms) : std::chrono::minutes(1);
}

SendingPace::Duration SendingPace::interval() const
{
    if (m_limits.perMinute <= 0)
        return Duration(0);
    return Duration((m_minute.count() * 21 + 20LL * m_limits.perMinute - 1) / (20LL * m_limits.perMinute));
}

void SendingPace::countDelivered(const QList<QDateTime>& moments)
{
    m_delivered.append(moments);
    std::ranges::sort(m_delivered);
}

QList<QDateTime> SendingPace::window(const QDateTime& now) const
{
    const QDateTime since = now.addMSecs(-dayMs);
    const auto first = std::ranges::upper_bound(m_delivered, since);
    return QList<QDateTime>(first, m_delivered.end());
}

int SendingPace::deliveredInDay(const QDateTime& now) const
{
    return static_cast<int>(window(now).size());
}

int SendingPace::shareLeft(const QDateTime& now) const
{
    if (m_limits.perDay <= 0)
        return -1;
    return std::max(0, m_limits.perDay - deliveredInDay(now));
}

SendingPace::Turn SendingPace::nextTurn(const QDateTime& now) const
{
    Turn turn {now, false};
    if (m_limits.perMinute > 0 && m_lastStart.isValid())
        turn.at = std::max(turn.at, m_lastStart.addMSecs(interval().count()));
    if (m_limits.perDay <= 0)
        return turn;
    // The share frees as the oldest deliveries of the day come to be a day old.
    const QList<QDateTime> day = window(turn.at);
    if (day.size() < m_limits.perDay)
        return turn;
    const QDateTime free = day.at(day.size() - m_limits.perDay).addMSecs(dayMs + 1);
    turn.at = std::max(turn.at, free);
    turn.left = turn.at.msecsTo(now) < -dayWaitLimit().count();
    return turn;
}

void SendingPace::started(const QDateTime& now)
{
    m_lastStart = now;
}

void SendingPace::delivered(const QDateTime& now)
{
    m_nextThrottleWait = m_minute;
    if (m_limits.perDay <= 0)
        return;
    m_delivered.insert(std::ranges::upper_bound(m_delivered, now), now);
    // Those no day can count any more are forgotten: a long run keeps only a day's worth.
    const QDateTime since = now.addMSecs(-dayMs);
    m_delivered.erase(m_delivered.begin(), std::ranges::upper_bound(m_delivered, since));
}

std::optional<SendingPace::Duration> SendingPace::throttled()
{
    const Duration left = throttleBudget() - m_throttleWaited;
    if (left <= Duration(0))
        return std::nullopt;
    const Duration wait = std::min(m_nextThrottleWait, left);
    m_throttleWaited += wait;
    m_nextThrottleWait *= 2;
    return wait;
}
