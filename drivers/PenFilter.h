// The application-wide event filter that turns Qt's tablet events into pen
// samples and proximity changes. It only looks: every event goes on.
#pragma once

#include "ContextTable.h"

#include <QObject>

class QTabletEvent;

namespace wintab32 {

// Converts what Qt reports into the device's units (Wintab32.h).
PenSample SampleFrom(const QTabletEvent& event);

// Qt hands a tablet sample to the window under the pen first and then a
// copy to each widget on its way (with the time not always kept), so a
// sample is taken where a window receives it. Proximity changes reach only
// the application object.
class PenFilter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace wintab32
