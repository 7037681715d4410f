// The information items of WTInfoA (values in Wintab32.h).
#pragma once

#include "WinTab.h"

#include <optional>
#include <string>

namespace wintab32 {

// The bytes of one item, of a whole category (index 0) or of the largest
// category (category 0); nothing for an item the driver does not have.
// The device's name is the one the desktop gave its pen at attach.
std::optional<std::string> InfoItem(UINT category, UINT index, const std::string& deviceName);

// The default context of the tablet: the system one or the plain one.
LOGCONTEXTA DefaultContext(bool system);

}  // namespace wintab32
