// vorlix-traced: the program as app/vorlix.cpp builds it, plus stamps of
// CLOCK_MONOTONIC at each stage of a pen sample's way to the screen, for
// vorlix-pen-latency's breakdown. The program's own code is the product's,
// untouched: the stamps come from watching it from outside (the toolkit's
// event filters and its handlers wrapped, here; the X library's calls, in
// the stamps library it is linked with, XStamps.h).
//
// With VORLIX_LATENCY_TRACE=FILE the stamps go into FILE (see Trace.h);
// without it the program runs as the plain one.
#include "Forms.h"
#include "Label.h"
#include "Trace.h"
#include "XStamps.h"
#include "main.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdint>

using namespace latency;

namespace {

void Stamp(std::int32_t stage) { vorlix_latency_stamp(stage, 0); }

class NativeStamps : public QAbstractNativeEventFilter {
public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type == "xcb_generic_event_t" && IsXInputEvent(message, vorlix_latency_xinput_opcode()))
      Stamp(kXEventHandled);
    return false;
  }
};

class EventStamps : public QObject {
public:
  EventStamps(QWidget* panel, QWidget* label) : FPanel(panel), FLabel(label) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::TabletMove: Stamp(kTabletEvent); break;
      case QEvent::MouseMove:
        if (watched == FPanel) Stamp(kPanelMove);
        break;
      case QEvent::Paint:
        if (watched == FPanel) Stamp(kPanelPaint);
        else if (watched == FLabel) Stamp(kLabelPaint);
        else Stamp(kOtherPaint);
        break;
      default: break;
    }
    return false;
  }

private:
  QWidget *FPanel, *FLabel;
};

}  // namespace

int main() {
  Application->Initialize();
  Application->CreateForm(VorlixForm);
  if (vorlix_latency_tracing()) {
    static NativeStamps native;
    QCoreApplication::instance()->installNativeEventFilter(&native);
    // Installed last, so it sees each event before the program's own
    // filters (the tablet driver's, the posted messages').
    static EventStamps events(VorlixForm->Panel()->Widget(), VorlixForm->Label2->Widget());
    QCoreApplication::instance()->installEventFilter(&events);
    TPacketEvent packet = VorlixForm->QorxWinTab1->OnPacket;
    VorlixForm->QorxWinTab1->OnPacket = [packet](TObject* Sender, HWND Serial, HWND Handle, TTabletPacket Packet) {
      Stamp(kPacketStart);
      packet(Sender, Serial, Handle, Packet);
      Stamp(kPacketEnd);
    };
  }
  Application->Run();
  return 0;
}
