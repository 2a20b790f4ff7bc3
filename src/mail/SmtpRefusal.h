#pragma once

#include "core/Exception.h"
#include "mail/SmtpError.h"

namespace platform {

// What a failed send asks of the sender, beyond "this letter failed". Mail providers cap how fast and
// how much a mailbox sends; past a cap they answer with a temporary refusal or with a quota message,
// and neither says anything against the letter itself.
enum class Refusal {
    // The letter's own refusal (its address, its content), or a failure that says nothing of the rate:
    // the letter failed.
    Failure,
    // A temporary refusal (4yz) for sending too fast, given before the server took the message: the
    // same message may be offered again once the sender has slowed down.
    Throttled,
    // The mailbox's sending quota is spent: nothing more goes before the provider frees it.
    DailyQuota,
};

// Whether a refused message may be offered again, and why. This is the one place that decides it:
// only a refusal with the server's reply can be Throttled or DailyQuota, and never one that a stop
// ended or after which the server may hold the message (SmtpError::mayHaveBeenDelivered): once the
// message was written, only the server's own refusal of the final dot says it was not taken.
Refusal refusalOf(const SmtpError& error);

// A message the sender chose not to offer again after a Throttled or DailyQuota refusal: it was not
// sent, and it is no failure of the letter. The message is the refusal's.
class SendPostponed : public Exception {
public:
    SendPostponed(const SmtpError& refusal, Refusal kind)
        : Exception(refusal.message())
        , m_refusal(refusal)
        , m_kind(kind)
    {
    }
    const SmtpError& refusal() const { return m_refusal; }
    Refusal kind() const { return m_kind; }

private:
    SmtpError m_refusal;
    Refusal m_kind;
};

} // namespace platform
