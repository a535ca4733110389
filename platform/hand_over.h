// Running a call on the thread of a QObject, from a worker thread, in an
// order the thread checker can see. Qt's queued call carries it under Qt's own
// locks, which ThreadSanitizer cannot see (Qt is not built with it): posting
// under a lock of ours, and taking that lock first when the call arrives (or
// is dropped unrun), makes the same ordering visible. The receiving thread
// never holds the lock while it waits for anything. Any thread.
#pragma once

#include <QObject>

#include <functional>

// Queues `call` to run on the thread of `context`; nothing runs when
// `context` is gone by then.
void postHandedOver(QObject* context, std::function<void()> call);
