#include "Eventually.h"

#include <QDeadlineTimer>
#include <QThread>

bool eventually(const std::function<bool()>& condition, int limitMs)
{
    for (QDeadlineTimer deadline(limitMs); !deadline.hasExpired(); QThread::msleep(20)) {
        if (condition())
            return true;
    }
    return condition();
}
