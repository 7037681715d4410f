/* One of several libraries of the same name in different directories; each
   says where it was built for, so a test sees which one the search found. */
#include "WinApi.h"

WINAPI_EXPORT const char* Where(void) {
  return VX_WHERE;
}
