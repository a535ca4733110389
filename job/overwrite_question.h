// The secondary copy's overwrite question as a face asks it. A run nobody
// started by hand must not wait for a person: its question answers itself
// with its default after a minute.
#pragma once

#include <QString>

#include <optional>

#include "job/JobRequest.h"

struct OverwriteQuestion {
    QString title;
    QString text;
    std::optional<int> answersItselfAfterSeconds;  // none: waits for an answer
};

OverwriteQuestion overwriteQuestion(const JobRequest& request);
