// Sets the process's time zone for one test and restores the one before.
#pragma once

#include <ctime>

#include "support/environment.h"

class TimeZoneForTest {
public:
    explicit TimeZoneForTest(const char* zone) : variable_("TZ", QByteArray(zone)) { tzset(); }
    ~TimeZoneForTest() {
        variable_.restore();
        tzset();
    }

private:
    EnvironmentVariableForTest variable_;
};
