// Which refusals a sender may answer by waiting (too fast), by stopping for the day (the quota), or
// only by failing the letter, in the providers' own words.
#include "mail/SmtpRefusal.h"

#include "RowName.h"
#include "mail/SmtpError.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpReplyParser.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

using platform::Refusal;
using platform::SmtpError;
using Step = platform::SmtpError::Step;

namespace {

// What the wire saw of the letter when the refusal came.
enum class Wire {
    BeforeTheMessage,
    MessageWritten,
    Stopped, // a stop request ended the dialogue
};

// The reply as the client reads it off the wire; nothing for a text that is no reply (a TLS check's
// reason, or nothing when the connection closed).
std::optional<platform::SmtpReply> replyOf(const char* line)
{
    const QByteArray bytes(line);
    if (bytes.size() < 3
        || !std::all_of(bytes.begin(), bytes.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    platform::SmtpReplyParser parser;
    parser.feed(QByteArray(bytes + "\r\n"));
    return parser.next();
}

struct RefusalRow {
    const char* name;
    Step step;
    const char* reply;
    Wire wire;
    Refusal expected;
    friend void PrintTo(const RefusalRow& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpRefusal : public testing::TestWithParam<RefusalRow> { };

TEST_P(SmtpRefusal, TellsWaitingStoppingAndFailingApart)
{
    const RefusalRow& row = GetParam();
    const std::optional<platform::SmtpReply> reply = replyOf(row.reply);
    const SmtpError failure = reply
        ? SmtpError(row.step, *reply, QStringLiteral("refused"))
        : SmtpError(row.step, QString::fromUtf8(row.reply), QStringLiteral("no reply"));
    const SmtpError error = failure.withOutcome(row.wire == Wire::MessageWritten, row.wire == Wire::Stopped);
    EXPECT_EQ(platform::refusalOf(error), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpRefusal,
    testing::Values(
        // Too fast, at every step before the server took the message, and after the dot.
        RefusalRow {"GmailGreeting", Step::Login, "421 4.7.0 Try again later, closing connection.",
            Wire::BeforeTheMessage, Refusal::Throttled},
        RefusalRow {"GmailTooManyLogIns", Step::Login,
            "454 4.7.0 Too many login attempts, please try again later.", Wire::BeforeTheMessage,
            Refusal::Throttled},
        RefusalRow {"MicrosoftSubmissionRate", Step::MailFrom,
            "421 4.4.2 Message submission rate for this client has exceeded the configured limit",
            Wire::BeforeTheMessage, Refusal::Throttled},
        RefusalRow {"RateAtARecipient", Step::MailTo,
            "452 4.4.2 Submission rate exceeded (refused: <cliente@exemplo.test>)", Wire::BeforeTheMessage,
            Refusal::Throttled},
        RefusalRow {"MicrosoftThreadLimitAtData", Step::MailData,
            "432 4.3.2 STOREDRV.ClientSubmit; sender thread limit exceeded", Wire::BeforeTheMessage,
            Refusal::Throttled},
        RefusalRow {"RateAfterTheDot", Step::MailData, "451 4.4.2 Submission rate exceeded, try again later",
            Wire::MessageWritten, Refusal::Throttled},
        RefusalRow {"TryAgainLaterWithoutStatus", Step::MailFrom, "450 Try again later",
            Wire::BeforeTheMessage, Refusal::Throttled},
        RefusalRow {"GoogleRelayPeak", Step::MailFrom,
            "450 4.2.1 Peak SMTP relay limit exceeded for customer", Wire::BeforeTheMessage,
            Refusal::Throttled},
        // The day's quota, whatever the step.
        RefusalRow {"GmailDailyQuota", Step::MailFrom,
            "550 5.4.5 Daily user sending quota exceeded. https://support.google.com/mail/?p=ReachedLimit",
            Wire::BeforeTheMessage, Refusal::DailyQuota},
        RefusalRow {"GmailDailyQuotaAfterTheDot", Step::MailData,
            "550 5.4.5 Daily user sending limit exceeded.", Wire::MessageWritten, Refusal::DailyQuota},
        RefusalRow {"MicrosoftSubmissionQuota", Step::MailData,
            "554 5.2.0 STOREDRV.Submission.Exception:SubmissionQuotaExceededException; Failed to process "
            "message due to a permanent exception",
            Wire::MessageWritten, Refusal::DailyQuota},
        RefusalRow {"MicrosoftRecipientRate", Step::MailTo,
            "550 5.1.90 Your message can't be sent because you've reached your daily limit for message "
            "recipients (refused: <cliente@exemplo.test>)",
            Wire::BeforeTheMessage, Refusal::DailyQuota},
        RefusalRow {"GoogleRelayDaily", Step::MailFrom, "550 5.7.1 Daily SMTP relay limit exceeded for user",
            Wire::BeforeTheMessage, Refusal::DailyQuota},
        // The letter's own, or nothing to do with the rate.
        RefusalRow {"UnknownRecipient", Step::MailTo,
            "550 5.1.1 <x@exemplo.test>: Recipient address rejected: User unknown", Wire::BeforeTheMessage,
            Refusal::Failure},
        RefusalRow {"RecipientOverQuota", Step::MailTo,
            "452 4.2.2 The email account that you tried to reach is over quota", Wire::BeforeTheMessage,
            Refusal::Failure},
        RefusalRow {"RecipientReceivingTooFast", Step::MailTo,
            "450 4.2.1 The user you are trying to contact is receiving mail at a rate that prevents "
            "additional messages from being delivered",
            Wire::BeforeTheMessage, Refusal::Failure},
        RefusalRow {"ContentRefused", Step::MailData, "554 5.6.0 Message content rejected",
            Wire::MessageWritten, Refusal::Failure},
        RefusalRow {"PermanentWithRate", Step::MailData,
            "550 5.7.1 Our system has detected an unusual rate of unsolicited mail", Wire::MessageWritten,
            Refusal::Failure},
        RefusalRow {"WrongPassword", Step::Login, "535 5.7.8 Authentication credentials invalid",
            Wire::BeforeTheMessage, Refusal::Failure},
        RefusalRow {"TemporaryLocalError", Step::MailFrom, "451 4.3.0 Local error in processing",
            Wire::BeforeTheMessage, Refusal::Failure},
        RefusalRow {"TlsCheck", Step::Login, "The host name did not match any of the valid hosts",
            Wire::BeforeTheMessage, Refusal::Failure},
        RefusalRow {"ClosedBeforeTheBody", Step::MailFrom, "", Wire::BeforeTheMessage, Refusal::Failure},
        // No reply once the message went out: the server may hold it.
        RefusalRow {"NoReplyAfterTheBody", Step::MailData, "", Wire::MessageWritten, Refusal::Failure},
        // A stop request: the run ends, and no letter goes again in it.
        RefusalRow {"StoppedAfterARefusalForTheRate", Step::MailFrom, "421 4.7.0 Try again later",
            Wire::Stopped, Refusal::Failure}),
    RowName());

struct ReplyRow {
    const char* name;
    const char* line;
    int code;
    const char* status;
    friend void PrintTo(const ReplyRow& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpErrorReply : public testing::TestWithParam<ReplyRow> { };

// The codes the classification reads, as a refusal carries them from the wire.
TEST_P(SmtpErrorReply, CarriesTheRefusingReplysCodes)
{
    const ReplyRow& row = GetParam();
    const std::optional<platform::SmtpReply> reply = replyOf(row.line);
    ASSERT_TRUE(reply.has_value());
    const SmtpError error(Step::MailFrom, *reply, QStringLiteral("refused"));
    EXPECT_EQ(error.replyCode(), row.code);
    EXPECT_EQ(error.enhancedStatus(), QString::fromUtf8(row.status));
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpErrorReply,
    testing::Values(ReplyRow {"WithStatus", "451 4.4.2 Rate", 451, "4.4.2"},
        ReplyRow {"ThreeDigitDetail", "550 5.1.90 Limit", 550, "5.1.90"},
        ReplyRow {"WithoutStatus", "421 Service not available", 421, ""},
        ReplyRow {"CodeAlone", "554", 554, ""}, ReplyRow {"StatusLikeText", "450 4.2.0.1 odd", 450, ""},
        ReplyRow {"StatusOfAnotherClass", "452 5.4.2 odd", 452, ""}),
    RowName());

} // namespace
