#pragma once

#include <QtGlobal>

// How long a statement waits for another program's or workplace's lock before it gives up, in
// milliseconds, on a file as on a server: 5 seconds, or what VELMORA_LOCK_WAIT_MS says (a whole
// number from 1 to 600000; anything else leaves the 5 seconds). Read at every connection, so a
// change takes effect with the next connection the program opens.
inline int lockWaitMs()
{
    constexpr int kDefaultMs = 5000;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VELMORA_LOCK_WAIT_MS", &ok);
    return ok && ms >= 1 && ms <= 600000 ? ms : kDefaultMs;
}
