#pragma once

#include "auth/OAuthProvider.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// How fast and how much one mailbox may send. Providers cap both: past a cap they refuse letters for a
// while, or for the rest of a day, and may block the mailbox for the office's own mail too.
struct SendingLimits {
    // Letters a minute, spaced evenly; 0: no limit.
    int perMinute = 0;
    // Letters in any 24 hours, counted as providers count them (a rolling day, not a calendar day);
    // 0: no limit.
    int perDay = 0;

    bool any() const { return perMinute > 0 || perDay > 0; }
    // "30 letters a minute, 5000 letters in any 24 hours", for a reader.
    QString describe() const;

    // What the provider publishes for a mailbox that sends over SMTP AUTH. Microsoft: 30 messages a
    // minute and 10,000 recipients a day, which a letter's two recipients (the customer and the
    // mailbox's own copy) make 5,000 letters. Google: 2,000 messages a day (500 for a trial or free
    // account), and no figure a minute: 20 keeps a burst from looking like spam. Others: none.
    static SendingLimits publishedFor(auth::Provider provider);
};

// LIMITEMINUTO and LIMITEDIA as ERP.INI holds them, read only; empty when absent.
struct SendingLimitKeys {
    QString limiteMinuto;
    QString limiteDia;
};

// The keys over the provider's published limits, the provider resolved from OAUTH2PROVEDOR and
// HOSTEMAIL as the OAuth 2.0 log-in resolves it (an unknown name counts as another server). Raises
// platform::Exception naming the key for a value that is no whole number of 0 or more.
SendingLimits resolveSendingLimits(
    const SendingLimitKeys& keys, const auth::OAuthSettings& oauth, const QString& hostemail);

// How `due` letters go out in daily runs from `today` on, one run a day and none on a Sunday, when the
// day's share is `shareNow` letters now (-1: no day limit) and `perDay` a day from the next day on.
struct BacklogPlan {
    // The letters a run now sends, and the runs (today's included) that the whole backlog takes.
    int now = 0;
    int runs = 0;
    // The day of the last of them.
    QDate last;

    static BacklogPlan of(int due, int shareNow, int perDay, const QDate& today);
};

// A run's pace under SendingLimits: when each letter may start, and whether the day's share lets it
// go at all. Pure: every moment is given by the caller (UTC), so that it can be driven by any clock.
//
// Letters start no closer than interval() to each other. A letter goes only while fewer than perDay
// letters were delivered in the 24 hours before it (this run's and earlier ones', from any computer);
// when the share frees later than dayWaitLimit() the letters left wait for the next run.
//
// After a throttled refusal the same letter waits, from one minute on, twice as long each time the
// server refuses again, and as long as the first time once a letter got through; the waits of a run
// add up to at most throttleBudget().
class SendingPace {
public:
    using Duration = std::chrono::milliseconds;

    // `minute` is the length of a minute for every duration above; only tests shorten it
    // (minuteForThisProcess()).
    explicit SendingPace(SendingLimits limits = {}, Duration minute = std::chrono::minutes(1));

    // A minute as long as REMETRON_TEST_MINUTE_MS says, for the tests of the whole program only: the
    // servers that refuse letters there count shorter minutes so that a run takes seconds. Absent,
    // empty or not a positive whole number: a real minute.
    static Duration minuteForThisProcess();

    const SendingLimits& limits() const { return m_limits; }
    // Between two letters' starts under perMinute: a twentieth longer than the even share of a minute,
    // so that a server that counts any 60 seconds, and sees each letter a little later or earlier
    // than it started, never counts one too many. Zero without a limit.
    Duration interval() const;
    Duration dayWaitLimit() const { return 15 * m_minute; }
    Duration throttleBudget() const { return 15 * m_minute; }

    // Letters delivered before this run started, by this computer or any other, that count against
    // the day.
    void countDelivered(const QList<QDateTime>& moments);
    // How many count against the day at `now`.
    int deliveredInDay(const QDateTime& now) const;
    // How many more could be delivered at `now` before the day's share is spent; -1 without a limit.
    int shareLeft(const QDateTime& now) const;

    struct Turn {
        // When the next letter may start: `now` or later.
        QDateTime at;
        // The day's share frees only at `at`, later than dayWaitLimit() from now: no letter more goes
        // in this run.
        bool left = false;
    };
    Turn nextTurn(const QDateTime& now) const;

    // A letter started (its first attempt, or another after a throttled refusal).
    void started(const QDateTime& now);
    // A letter delivered: it counts against the day's limit, and the next throttling waits from a
    // minute again.
    void delivered(const QDateTime& now);

    // A throttled refusal: how long to wait before offering the letter again; nothing when the run's
    // waits have used up throttleBudget().
    std::optional<Duration> throttled();
    Duration throttleWaited() const { return m_throttleWaited; }

private:
    // The deliveries of the last day at `now`, oldest first.
    QList<QDateTime> window(const QDateTime& now) const;

    SendingLimits m_limits;
    Duration m_minute;
    QDateTime m_lastStart;
    // Every delivery that may still count, oldest first.
    QList<QDateTime> m_delivered;
    Duration m_nextThrottleWait;
    Duration m_throttleWaited {0};
};
