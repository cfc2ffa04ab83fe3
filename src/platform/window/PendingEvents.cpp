#include "PendingEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputEvent>

namespace {

// Swallows input from the window system for as long as it lives. Only spontaneous events are
// taken: what the program sends itself is not the user's input.
class InputSwallower : public QObject {
  public:
    InputSwallower() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputSwallower() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputSwallower(const InputSwallower&) = delete;
    InputSwallower& operator=(const InputSwallower&) = delete;

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        return event->spontaneous() && dynamic_cast<QInputEvent*>(event) != nullptr;
    }
};

}  // namespace

void HandleEventsDiscardingInput() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    const InputSwallower swallower;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
