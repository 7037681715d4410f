/* libwintab32.so: the WinTab 1.1 tablet driver for Linux that a program
   finds with LoadLibraryA("wintab32.dll"). It runs inside the program's own
   Qt process and turns the desktop's tablet input, as Qt delivers it, into
   WinTab contexts, packets and messages. It exports the 37 WinTab entry
   points (WinTab.h) and DllMain.

   Attaching. DllMain(DLL_PROCESS_ATTACH) succeeds only on the GUI thread of
   a running QGuiApplication whose desktop reports a pen: an input device of
   type Stylus, Airbrush or Puck, or a pointing device whose pointer is a
   pen, an eraser or a puck cursor. Otherwise it gives FALSE and the program
   goes on as without a driver. (Desktops that announce a pen only once it
   first comes near, as some Wayland compositors do, count as having none
   until then.) Attaching installs an application-wide event filter;
   detaching removes it and closes every context without messages. Load and
   free the library on the GUI thread.

   Input. The filter observes TabletPress, TabletMove and TabletRelease (one
   packet each) and TabletEnterProximity / TabletLeaveProximity (proximity
   messages) and never swallows an event: Qt still turns the pen into
   pointer events. Qt hands a tablet event first to the window under the
   pen and then copies to each widget on its way, not all of them with the
   event's time: a sample is taken where a window receives it. While a modal
   window blocks the window under the pen, Qt delivers nothing there and the
   driver sees nothing.

   The device, one for all pens:
     X, Y     the virtual desktop in Qt's device-independent pixels, origin
              at its lower left corner, Y up (WinTab's convention): a point
              at desktop pixel (px, py), counted from the top left, is
              device (px, H - 1 - py); axes 0 .. W-1 and 0 .. H-1, TU_NONE.
     Z        none (DVC_Z answers size 0); pkZ is always 0.
     normal pressure     0 .. 1023, TU_NONE: Qt's 0..1 times 1023, rounded.
     tangent pressure    0 .. 1023, TU_NONE: Qt's tangential pressure, whose
                         negative half (no airbrush reports it) reads 0.
     orientation (tenths of degrees, TU_CIRCLE, 3600 per circle):
       orAzimuth   0 .. 3599, clockwise from the desktop's top towards which
                   the pen's upper end leans (0 when upright)
       orAltitude  0 .. 900 above the tablet (900 upright), negative for the
                   eraser (an inverted pen)
       orTwist     0 .. 3599, Qt's rotation turned clockwise
     rotation (tenths of degrees, TU_CIRCLE): roPitch = yTilt, roRoll =
       xTilt, roYaw = Qt's rotation, each signed, times 10.
     cursors  0 "Pen" (the tip, and any pointer Qt does not name), 1
              "Eraser", 2 "Puck".
     buttons  bit 0 Qt's left button (the tip), bit 1 middle (the lower
              barrel button), bit 2 right (the upper), bit n >= 3 Qt's
              button bit n. Always absolute: lcPktMode is kept but not
              applied, and lcBtnDnMask / lcBtnUpMask filter nothing.
     packet rate   200 Hz nominal; the desktop decides the real rate.
     pkStatus      TPS_INVERT for the eraser; TPS_QUEUE_ERR on a packet
                   whose arrival pushed the oldest out of a full queue.
     pkChanged     the items that differ from the context's previous packet
                   (all of them in its first).
     pkTime        Qt's event time in milliseconds.

   Contexts. Up to 16 open at once; handles count up from 0x80000001 and are
   not reused while the library stays loaded. Every enabled context gets
   every sample that falls inside its input area (lcInOrg, lcInExt), mapped
   to its output area: out = lcOutOrg + (in - lcInOrg) * lcOutExt / lcInExt,
   with a negative lcOutExt flipping that axis (so lcOutExtY = -H gives
   screen rows, Y down); an axis whose lcInExt is 0 takes every position and
   maps it to lcOutOrg. Overlap order only shows in lcStatus (CXS_ONTOP
   for the topmost). The default contexts (WTI_DEFCONTEXT, WTI_DEFSYSCTX,
   WTI_DDCTXS, WTI_DSCTXS) map the whole device onto the whole desktop one
   to one, with lcPktData = lcMoveMask = every item but PK_Z (0x3DFF),
   lcPktMode 0, lcMsgBase WT_DEFBASE, lcPktRate 200, button masks all ones,
   sensitivities 1.0, the system area the desktop; lcOptions is 0 for the
   default context and CXO_SYSTEM for the system one. WTOpenA keeps the
   caller's record, except that lcPktData loses bits that name no item and
   lcStatus is the driver's.

   Messages, to the context's window with its lcMsgBase, posted:
     WT_CTXOPEN / WT_CTXCLOSE / WT_CTXUPDATE (WTSetA) / WT_CTXOVERLAP:
       wParam context, lParam its lcStatus.
     WT_PROXIMITY  wParam context, lParam 0x00010001 entering and 0 leaving,
                   to every enabled context.
     WT_CSRCHANGE  (with CXO_CSRMESSAGES) wParam serial, lParam context, for
                   a context's first packet and whenever its cursor differs
                   from the previous packet's; posted before that packet's
                   WT_PACKET and naming the same serial, so whichever of the
                   two is fetched first takes the packet.
     WT_PACKET     (with CXO_MESSAGES) wParam serial, lParam context.
   A message the window's full message queue refuses is lost, except that
   a context's newest packet is never left unannounced: its WT_PACKET is
   posted again at the program's next read of that queue (WTPacket and the
   other queue calls) or the next sample, unless a newer one was posted.

   Queue. Per context, 128 packets by default; WTQueueSizeSet takes 1 to
   4096 and empties the queue. A full queue drops its oldest packet for the
   new one: a burst never blocks and never grows. Serial numbers count up
   from 1, one per sample and shared by the contexts that get it. WTPacket
   copies the packet of that serial (no copy for a NULL buffer) and drops it
   and every older one; a serial not in the queue gives FALSE and drops
   nothing. Packets are laid out by the context's current lcPktData: the
   selected items, 32 bits each (ORIENTATION and ROTATION 96 bits), in
   WinTab's fixed order.

   Information (WTInfoA). Interface: id "Vorlix Linux Tablet 1.0", interface
   version 0x0101, implementation 0x0100, 1 device, 3 cursors, 16 contexts,
   options CXO_SYSTEM | CXO_PEN | CXO_MESSAGES | CXO_CSRMESSAGES, save size
   0, 0 extensions, 0 managers. Status: open contexts, open system
   contexts, packet rate (the highest lcPktRate among enabled contexts, 0
   with none), the union of the open contexts' lcPktData, 0 managers,
   STA_SYSTEM TRUE, the union of the button masks of all open contexts and
   of the system ones. Device 0: its name is the name Qt gives the first pen
   device ("Linux Tablet" when empty); hardware HWC_HARDPROX; 3 cursor types from cursor 0; the axes
   above; no margins; PnP id "". Cursors: name, active, packet data, 3
   buttons (5 for the puck) in 32 button bits, their names, the identity
   button map, normal-pressure button 0, mode = cursor index; the other
   cursor items answer size 0. Context categories answer the whole record
   at index 0 and its fields at 1 (lcName) to 34 (lcSysSensY). Index 0 of
   any other category is all its items in a row; category 0 gives the
   largest such size and copies nothing. A NULL output gives the size
   without copying; an unknown item gives 0 and copies nothing.

   Not supported, answering 0 / FALSE: WTConfig, WTExtGet, WTExtSet,
   WTSave, WTRestore and every WTMgr* function.

   Thread safety: the tables are under one lock, so every entry point may be
   called from any thread; messages are posted with no lock held. */
#pragma once

#include "WinTab.h"

#include <cstdint>

namespace wintab32 {

constexpr uint16_t SpecVersion = 0x0101;
constexpr uint16_t ImplVersion = 0x0100;
constexpr const char* InterfaceId = "Vorlix Linux Tablet 1.0";
constexpr const char* FallbackDeviceName = "Linux Tablet";

constexpr LONG PressureMax = 1023;
constexpr LONG TangentMax = 1023;
constexpr UINT PacketRate = 200;
constexpr FIX32 One = 0x10000;
constexpr FIX32 TenthsPerCircle = 3600u << 16;

constexpr UINT CursorPen = 0;
constexpr UINT CursorEraser = 1;
constexpr UINT CursorPuck = 2;
constexpr UINT CursorCount = 3;

constexpr UINT MaxContexts = 16;
constexpr HCTX FirstContext = 0x80000001;
constexpr int DefaultQueueSize = 128;
constexpr int MaxQueueSize = 4096;

constexpr WTPKT AllItems = 0x3FFF;
constexpr WTPKT DeviceItems = AllItems & ~WTPKT(PK_Z);
constexpr UINT SupportedOptions = CXO_SYSTEM | CXO_PEN | CXO_MESSAGES | CXO_CSRMESSAGES;

constexpr UINT HardProximity = 0x0004;  // HWC_HARDPROX
constexpr LPARAM ProximityEnter = 0x00010001;

}  // namespace wintab32
