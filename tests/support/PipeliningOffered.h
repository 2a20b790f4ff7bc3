#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

// Whether the tests' SMTP servers list PIPELINING after EHLO: yes unless REMETRON_TEST_PIPELINING is
// "off", so that CTest runs the same tests against servers with and without it.
inline bool pipeliningOffered()
{
    return qEnvironmentVariable("REMETRON_TEST_PIPELINING") != QLatin1String("off");
}
