// A handler may clear or replace its own event while it runs, for every
// event the platform fires: the tablet component's and the controls',
// menus', boxes' and buttons'. The handler goes on with its own state after
// the change, and the next call goes to whatever the event holds then.
// Here rather than under vcl/ so that one table covers both layers.
#include "TabletFixture.h"

#include "ColorBox.h"
#include "ComboBox.h"
#include "ExtCtrls.h"
#include "Menus.h"
#include "SpeedButton.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

enum class Change { Clear, Replace };

// A handler that first changes the event it was called through, then reads
// state of its own: a string long enough to live on the heap, freed with
// the handler if the caller let the change destroy it.
template <class... Args>
std::function<void(Args...)> SelfChanging(std::function<void(Args...)>& event, Change change, Lines& log,
                                          const std::string& name) {
  const std::string state = name + ": the handler's own state, after its event changed";
  return [&event, change, &log, state](Args...) {
    if (change == Change::Clear)
      event = nullptr;
    else
      event = [&log](Args...) { log.push_back("replacement"); };
    log.push_back(state);
  };
}

class EventChangeTest : public TabletTest {
protected:
  void SetUp() override {
    TabletTest::SetUp();
    Tablet = NewTablet();
    Tablet->SetActive(true);
    Panel = new TPanel(Form);
    Panel->SetParent(Form);
    Button = new TSpeedButton(Form);
    Button->SetParent(Form);
    Combo = new TComboBox(Form);
    Combo->SetParent(Form);
    Colors = new TColorBox(Form);
    Colors->SetParent(Form);
    Item = new TMenuItem(Form);
    const TTabletPacket packet{};
    VxSetPacket(7, &packet);
  }

  struct Row {
    std::string Name;
    std::function<void(Change)> Install;
    std::function<void()> Fire;
    std::function<void()> Reset;
  };

  template <class Event>
  Row Make(const std::string& name, Event& event, std::function<void()> fire) {
    return {name, [this, &event, name](Change change) { event = SelfChanging(event, change, Fired, name); },
            std::move(fire), [&event] { event = nullptr; }};
  }

  std::vector<Row> Rows() {
    auto send = [this](UINT offset) { return [this, offset] { SendMessageA(Window, WT_DEFBASE + offset, 7, 81); }; };
    return {
        Make("OnStart", Tablet->OnStart, [this] { Tablet->SetActive(false); Tablet->SetActive(true); }),
        Make("OnStop", Tablet->OnStop, [this] { Tablet->SetActive(false); Tablet->SetActive(true); }),
        Make("OnPacket", Tablet->OnPacket, send(0)),
        Make("OnContextOpen", Tablet->OnContextOpen, send(1)),
        Make("OnContextClose", Tablet->OnContextClose, send(2)),
        Make("OnContextUpdate", Tablet->OnContextUpdate, send(3)),
        Make("OnContextOverlap", Tablet->OnContextOverlap, send(4)),
        Make("OnProximity", Tablet->OnProximity, send(5)),
        Make("OnInfoChange", Tablet->OnInfoChange, send(6)),
        Make("OnCSRChange", Tablet->OnCSRChange, send(7)),
        Make("OnMouseDown", Panel->OnMouseDown, [this] { Panel->DispatchMouseDown(mbRight, ssRight, 3, 4); }),
        Make("OnMouseMove", Panel->OnMouseMove, [this] { Panel->DispatchMouseMove(0, 3, 4, true); }),
        Make("OnMouseUp", Panel->OnMouseUp, [this] { Panel->DispatchMouseUp(mbRight, 0, 3, 4, true); }),
        Make("OnResize", Panel->OnResize, [this] { Panel->DispatchResize(); }),
        Make("button OnClick", Button->OnClick, [this] { Button->DispatchClick(); }),
        Make("combo box OnChange", Combo->OnChange, [this] { Combo->DispatchChange(); }),
        // A colour box fires only when the choice differs from the last.
        Make("colour box OnChange", Colors->OnChange, [this] { Colors->DispatchSelect(++ColorIndex % 2); }),
        Make("menu item OnClick", Item->OnClick, [this] { Item->Click(); }),
    };
  }

  TQorxWinTab* Tablet = nullptr;
  TPanel* Panel = nullptr;
  TSpeedButton* Button = nullptr;
  TComboBox* Combo = nullptr;
  TColorBox* Colors = nullptr;
  TMenuItem* Item = nullptr;
  int ColorIndex = 0;
  Lines Fired;
};

TEST_F(EventChangeTest, HandlerThatClearsOrReplacesItsOwnEventFinishesAndTheNextCallGoesToTheNewOne) {
  for (const Row& row : Rows()) {
    for (const Change change : {Change::Clear, Change::Replace}) {
      SCOPED_TRACE(row.Name + (change == Change::Clear ? ", cleared" : ", replaced"));
      Fired.clear();
      row.Install(change);
      row.Fire();
      row.Fire();
      Lines expected = {row.Name + ": the handler's own state, after its event changed"};
      if (change == Change::Replace) expected.push_back("replacement");
      EXPECT_EQ(Fired, expected);
      row.Reset();
    }
  }
}

}  // namespace
