// Event delivery: the queue of close requests and window notices, the single pending slot of
// menu and control notifications, and the two ways the program's loop takes the next event.

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <deque>
#include <optional>

#include "desktop/events.h"

namespace glyphcast {
namespace {

struct Delivery {
    std::deque<Event> queue;
    std::optional<Event> pending;
};

Delivery& TheDelivery() {
    static Delivery delivery;
    return delivery;
}

std::optional<Event> TakeQueued() {
    Delivery& delivery = TheDelivery();
    if (delivery.queue.empty()) return std::nullopt;
    Event event = delivery.queue.front();
    delivery.queue.pop_front();
    delivery.pending.reset();
    return event;
}

Event TakePending() {
    Delivery& delivery = TheDelivery();
    if (!delivery.pending) return {};
    Event event = *delivery.pending;
    delivery.pending.reset();
    return event;
}

void ProcessPlatform(bool wait) {
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    // Objects Qt deletes later (closed menus, finished tooltips and dialogs' helpers) are
    // deleted only when an event loop returns to them; this loop is the program's own, so it
    // does that itself, or they would pile up for the whole session.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Event NextEvent(bool may_wait) {
    if (auto queued = TakeQueued()) return *queued;
    // A notification raised by the last handler (a field text it set, say) is already
    // waiting, so the platform is asked for what has arrived but not waited on: waiting
    // would hold that notification back until the user next touches the window.
    ProcessPlatform(may_wait && !TheDelivery().pending.has_value());
    return TakePending();
}

}  // namespace

Event WaitEvent() {
    return NextEvent(true);
}

Event PollEvent() {
    return NextEvent(false);
}

void RaiseNotification(Event event) {
    TheDelivery().pending = event;
}

void QueueEvent(Event event) {
    std::deque<Event>& queue = TheDelivery().queue;
    if (!queue.empty() && queue.back() == event) return;
    queue.push_back(event);
}

void DiscardEvents() {
    TheDelivery().queue.clear();
    TheDelivery().pending.reset();
}

}  // namespace glyphcast
