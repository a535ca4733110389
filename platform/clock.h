// The local clock behind a seam: archive names and the schedule read the time
// here, so tests can set the date and time. A test clock keeps running: it is
// the real clock shifted to the moment the test chose.
#pragma once

#include <QDateTime>

namespace Clock {

QDateTime now();

// From now on, now() starts at `moment` and advances with the real clock.
void setNowForTests(const QDateTime& moment);

// Back to the real clock.
void resetForTests();

}  // namespace Clock
