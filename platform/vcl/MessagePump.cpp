#include "MessagePump.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>

#include <atomic>

namespace vcl {

namespace {

// Woken by PostMessageA from any thread; one toolkit event stands for any
// number of waiting messages.
class PostedMessagePump : public QObject {
public:
  static constexpr QEvent::Type kWake = QEvent::Type(QEvent::User + 0x57);

  void Wake() {
    if (FPending.exchange(true)) return;
    // On the loop's own thread (a pen packet comes there) a timer that is
    // due at once is enough: the loop is running this very code and sees it
    // on its next turn, with no system call to wake it. Another thread's
    // message wakes the loop with an event.
    if (QThread::currentThread() == thread())
      FTimer = startTimer(0);
    else
      QCoreApplication::postEvent(this, new QEvent(kWake));
  }

protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e)->timerId() == FTimer) {
      killTimer(FTimer);
      FTimer = 0;
    } else if (e->type() != kWake) {
      return QObject::event(e);
    }
    FPending = false;
    DeliverWaitingMessages();
    return true;
  }

private:
  std::atomic<bool> FPending{false};
  int FTimer = 0;
};

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return true;
    default:
      return false;
  }
}

// Input from the desktop enters at a top-level window (the toolkit then
// hands it on to the widget concerned), also the pointer events Qt makes
// from pen samples, which come after the pen's own tablet event. A key that
// a shortcut takes never gets there: the shortcut's event stands for it.
class PostedBeforeInput : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (!(IsInput(type) && watched->isWindowType()) && type != QEvent::Shortcut) return false;
    const QPointer<QObject> receiver(watched);
    DeliverWaitingMessages();
    // A message that destroyed the window leaves its input nowhere to go.
    return receiver.isNull();
  }
};

}  // namespace

void InstallMessagePump() {
  static PostedMessagePump* pump = new PostedMessagePump();
  SetPostedMessageNotifier([] { pump->Wake(); });
  static PostedBeforeInput* filter = new PostedBeforeInput();
  QCoreApplication::instance()->installEventFilter(filter);
}

void DeliverWaitingMessages() {
  // Only what is waiting now: messages posted meanwhile come in the next
  // round, after the toolkit's own events had their turn, so a handler that
  // keeps posting cannot starve painting and input.
  MSG msg;
  for (std::size_t n = PostedMessageCount(); n > 0 && PeekPostedMessage(msg); --n) DispatchMessageA(&msg);
}

}  // namespace vcl
