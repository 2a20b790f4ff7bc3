// Which refusals a sender may answer by waiting (too fast), by stopping for the day (the quota), or
// only by failing the letter, in the providers' own words.
#include "mail/SmtpRefusal.h"

#include "RowName.h"
#include "mail/SmtpError.h"

#include <QString>

#include <gtest/gtest.h>

#include <ostream>

using platform::Refusal;
using platform::SmtpError;
using Step = platform::SmtpError::Step;

namespace {

struct RefusalRow {
    const char* name;
    Step step;
    const char* explanation;
    bool bodyWritten;
    Refusal expected;
    friend void PrintTo(const RefusalRow& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpRefusal : public testing::TestWithParam<RefusalRow> { };

TEST_P(SmtpRefusal, TellsWaitingStoppingAndFailingApart)
{
    const RefusalRow& row = GetParam();
    SmtpError error(row.step, QString::fromUtf8(row.explanation));
    error.setBodyWritten(row.bodyWritten);
    EXPECT_EQ(platform::refusalOf(error), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpRefusal,
    testing::Values(
        // Too fast, at every step before the server took the message, and after the dot.
        RefusalRow {"GmailGreeting", Step::Login, "421 4.7.0 Try again later, closing connection.", false,
            Refusal::Throttled},
        RefusalRow {"GmailTooManyLogIns", Step::Login,
            "454 4.7.0 Too many login attempts, please try again later.", false, Refusal::Throttled},
        RefusalRow {"MicrosoftSubmissionRate", Step::MailFrom,
            "421 4.4.2 Message submission rate for this client has exceeded the configured limit", false,
            Refusal::Throttled},
        RefusalRow {"RateAtARecipient", Step::MailTo,
            "452 4.4.2 Submission rate exceeded (refused: <cliente@exemplo.test>)", false,
            Refusal::Throttled},
        RefusalRow {"MicrosoftThreadLimitAtData", Step::MailData,
            "432 4.3.2 STOREDRV.ClientSubmit; sender thread limit exceeded", false, Refusal::Throttled},
        RefusalRow {"RateAfterTheDot", Step::MailData, "451 4.4.2 Submission rate exceeded, try again later",
            true, Refusal::Throttled},
        RefusalRow {
            "TryAgainLaterWithoutStatus", Step::MailFrom, "450 Try again later", false, Refusal::Throttled},
        RefusalRow {"GoogleRelayPeak", Step::MailFrom,
            "450 4.2.1 Peak SMTP relay limit exceeded for customer", false, Refusal::Throttled},
        // The day's quota, whatever the step.
        RefusalRow {"GmailDailyQuota", Step::MailFrom,
            "550 5.4.5 Daily user sending quota exceeded. https://support.google.com/mail/?p=ReachedLimit",
            false, Refusal::DailyQuota},
        RefusalRow {"GmailDailyQuotaAfterTheDot", Step::MailData,
            "550 5.4.5 Daily user sending limit exceeded.", true, Refusal::DailyQuota},
        RefusalRow {"MicrosoftSubmissionQuota", Step::MailData,
            "554 5.2.0 STOREDRV.Submission.Exception:SubmissionQuotaExceededException; Failed to process "
            "message due to a permanent exception",
            true, Refusal::DailyQuota},
        RefusalRow {"MicrosoftRecipientRate", Step::MailTo,
            "550 5.1.90 Your message can't be sent because you've reached your daily limit for message "
            "recipients (refused: <cliente@exemplo.test>)",
            false, Refusal::DailyQuota},
        RefusalRow {"GoogleRelayDaily", Step::MailFrom, "550 5.7.1 Daily SMTP relay limit exceeded for user",
            false, Refusal::DailyQuota},
        // The letter's own, or nothing to do with the rate.
        RefusalRow {"UnknownRecipient", Step::MailTo,
            "550 5.1.1 <x@exemplo.test>: Recipient address rejected: User unknown", false, Refusal::Failure},
        RefusalRow {"RecipientOverQuota", Step::MailTo,
            "452 4.2.2 The email account that you tried to reach is over quota", false, Refusal::Failure},
        RefusalRow {"RecipientReceivingTooFast", Step::MailTo,
            "450 4.2.1 The user you are trying to contact is receiving mail at a rate that prevents "
            "additional messages from being delivered",
            false, Refusal::Failure},
        RefusalRow {
            "ContentRefused", Step::MailData, "554 5.6.0 Message content rejected", true, Refusal::Failure},
        RefusalRow {"PermanentWithRate", Step::MailData,
            "550 5.7.1 Our system has detected an unusual rate of unsolicited mail", true, Refusal::Failure},
        RefusalRow {"WrongPassword", Step::Login, "535 5.7.8 Authentication credentials invalid", false,
            Refusal::Failure},
        RefusalRow {"TemporaryLocalError", Step::MailFrom, "451 4.3.0 Local error in processing", false,
            Refusal::Failure},
        RefusalRow {"TlsCheck", Step::Login, "The host name did not match any of the valid hosts", false,
            Refusal::Failure},
        RefusalRow {"ClosedBeforeTheBody", Step::MailFrom, "", false, Refusal::Failure},
        // No reply once the message went out: the server may hold it.
        RefusalRow {"NoReplyAfterTheBody", Step::MailData, "", true, Refusal::Failure},
        RefusalRow {"BodyWrittenOnAnEarlierStep", Step::MailFrom, "421 4.7.0 Try again later", true,
            Refusal::Failure}),
    RowName());

struct ReplyRow {
    const char* name;
    const char* explanation;
    int code;
    const char* status;
    friend void PrintTo(const ReplyRow& row, std::ostream* out) { printRowName(row, out); }
};

class SmtpErrorReply : public testing::TestWithParam<ReplyRow> { };

TEST_P(SmtpErrorReply, ReadsTheQuotedReplysCodes)
{
    const ReplyRow& row = GetParam();
    const SmtpError error(Step::MailFrom, QString::fromUtf8(row.explanation));
    EXPECT_EQ(error.replyCode(), row.code);
    EXPECT_EQ(error.enhancedStatus(), QString::fromUtf8(row.status));
}

INSTANTIATE_TEST_SUITE_P(Replies, SmtpErrorReply,
    testing::Values(ReplyRow {"WithStatus", "451 4.4.2 Rate", 451, "4.4.2"},
        ReplyRow {"ThreeDigitDetail", "550 5.1.90 Limit", 550, "5.1.90"},
        ReplyRow {"WithoutStatus", "421 Service not available", 421, ""},
        ReplyRow {"CodeAlone", "554", 554, ""}, ReplyRow {"StatusLikeText", "250 2.0.0.1 odd", 250, ""},
        ReplyRow {"NoReply", "", 0, ""}, ReplyRow {"FourDigits", "4210 not a reply", 0, ""},
        ReplyRow {"TlsReason", "certificate has expired", 0, ""}),
    RowName());

} // namespace
