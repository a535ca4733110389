// Sets or unsets one environment variable for a test and restores it after.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

class EnvironmentVariableForTest {
public:
    // `value` none: the variable is unset for the test.
    EnvironmentVariableForTest(const char* name, const std::optional<QByteArray>& value)
        : name_(name) {
        if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
        set(value);
    }
    ~EnvironmentVariableForTest() { restore(); }
    EnvironmentVariableForTest(const EnvironmentVariableForTest&) = delete;
    EnvironmentVariableForTest& operator=(const EnvironmentVariableForTest&) = delete;

    void restore() { set(previous_); }

private:
    void set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> previous_;
};
