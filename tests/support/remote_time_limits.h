// The FTP client's time limits for tests that must not wait a real retry's
// minutes. Header only: for the test programs that link the upload layer.
#pragma once

#include <chrono>

#include "upload/FtpClient.h"

// Sets the client's time limits while it lives, and puts the earlier ones back.
struct TimeLimitsForTest {
    explicit TimeLimitsForTest(RemoteTimeLimits limits) : saved(FtpClient::timeLimits()) {
        FtpClient::setTimeLimitsForTests(limits);
    }
    ~TimeLimitsForTest() { FtpClient::setTimeLimitsForTests(saved); }
    TimeLimitsForTest(const TimeLimitsForTest&) = delete;
    TimeLimitsForTest& operator=(const TimeLimitsForTest&) = delete;
    RemoteTimeLimits saved;
};

// The default limits with waits between attempts of a few milliseconds.
inline RemoteTimeLimits quickRetries() {
    using namespace std::chrono_literals;
    RemoteTimeLimits limits;
    limits.retryWaits = {20ms, 20ms, 20ms};
    return limits;
}

// Limits of a second, so that a silent server fails fast.
inline RemoteTimeLimits shortLimits() {
    using namespace std::chrono_literals;
    RemoteTimeLimits limits = quickRetries();
    limits.connect = limits.reply = limits.stall = 1s;
    return limits;
}
