#pragma once

// Event delivery of the main window. The program runs its own loop over WaitEvent; widget
// signals never run commands, they only record a notification here.
//
// Two stores feed WaitEvent and PollEvent:
//  - a first-in first-out queue of close requests and window notices (moved, resized,
//    activated, ...), where an entry equal to the tail is not added again;
//  - one pending slot for menu and control notifications, which keeps only the most recent:
//    notifications raised while a handler runs (say, by setting several field texts)
//    overwrite one another and only the last is delivered.

#include <cstdint>
#include <string>

namespace glyphcast {

enum class EventKind : int32_t {
    kNone = 0,      // nothing the loop acts on (a platform message, or PollEvent found nothing)
    kCloseEvent,    // the user asked to close the main window; it is not closed by itself
    kMenuEvent,     // id is a MenuItemId
    kControlEvent,  // id is a ControlId
    kWindowNotice,  // id is a WindowNotice; the loop ignores these
    kOpenPicture,   // path names a picture handed to the window other than through Load
                    // Image: dropped on it, pasted, chosen from Recent pictures or named on
                    // the command line. Queued like a close request.
    kCancelRun,     // Escape: stop the conversion that runs, if one does. Queued.
};

enum class WindowNotice : int32_t { kMoved = 0, kResized, kActivated, kDeactivated, kMinimized };

struct Event {
    EventKind kind = EventKind::kNone;
    int32_t id = 0;
    std::string path = {};
    friend bool operator==(const Event&, const Event&) = default;
};

// Takes the next event: the first queued entry if any (the pending slot is emptied then);
// otherwise lets the platform process what arrives, waiting for it, and returns the pending
// notification if one was raised, or an event of kind kNone.
Event WaitEvent();

// The same without waiting: returns kind kNone at once when nothing is there.
Event PollEvent();

// Used by the widgets of desktop (and by tests that simulate the platform).
void RaiseNotification(Event event);  // writes the pending slot
void QueueEvent(Event event);         // appends to the queue unless equal to its tail
void DiscardEvents();                 // empties queue and slot

}  // namespace glyphcast
