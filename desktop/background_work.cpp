#include "desktop/background_work.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <exception>
#include <thread>

namespace glyphcast {

void RunWhileAnswering(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::jthread helper([&work, &done, &failure, app] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        // Wakes the wait below, which may be asleep for want of events; the call does nothing.
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    });
    // At least one round, so that what was already waiting is taken even after quick work.
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (!done.load(std::memory_order_acquire));
    helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace glyphcast
