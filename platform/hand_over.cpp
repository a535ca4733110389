#include "platform/hand_over.h"

#include <mutex>
#include <utility>

namespace {

// Recursive: a call Qt refuses is destroyed inside invokeMethod, under the
// poster's lock.
std::recursive_mutex& handOver() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The call as the queue holds it. Each holder takes the lock as it goes, so
// that a call dropped unrun (removePostedEvents, its context gone) is ordered
// after its posting too, not only a call that runs.
class HandedOver {
public:
    explicit HandedOver(std::function<void()> call) : call_(std::move(call)) {}
    HandedOver(HandedOver&& other) noexcept = default;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() {
        std::lock_guard dropping(handOver());
        call_ = nullptr;
    }

    void operator()() const {
        { std::lock_guard arrived(handOver()); }
        call_();
    }

private:
    std::function<void()> call_;
};

}  // namespace

void postHandedOver(QObject* context, std::function<void()> call) {
    std::lock_guard posting(handOver());
    QMetaObject::invokeMethod(context, HandedOver(std::move(call)), Qt::QueuedConnection);
}
