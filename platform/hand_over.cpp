#include "platform/hand_over.h"

#include <mutex>

namespace {

std::mutex& handOver() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void postHandedOver(QObject* context, std::function<void()> call) {
    std::lock_guard posting(handOver());
    QMetaObject::invokeMethod(
        context,
        [call = std::move(call)] {
            { std::lock_guard arrived(handOver()); }
            call();
        },
        Qt::QueuedConnection);
}
