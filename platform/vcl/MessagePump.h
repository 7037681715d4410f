// Delivery of the messages posted to window handles, on the GUI thread.
//
// They are delivered whenever the toolkit's loop comes round (modal loops
// included), and, as on the platform the program was written for, before
// every input event: a thread's posted messages are retrieved before its
// input, so a pen sample's packet message is handled before the pointer
// event made from the same sample.
#pragma once

namespace vcl {

// Wires PostMessageA to the running application's event loop and puts the
// input filter in place. Once, after the toolkit's application object exists.
void InstallMessagePump();

// Delivers the messages waiting now; what they post meanwhile waits for the
// next round.
void DeliverWaitingMessages();

}  // namespace vcl
