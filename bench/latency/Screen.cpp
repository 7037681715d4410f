/*
 * Takes screenshots and drawing reports from an X server through XCB. The constructor connects and
 * stores the root window and its size, on which screenshots, bounds checks and damage reports
 * rest. Images keep their place on the screen, so a rectangle found in one is in screen
 * coordinates. WatchDamage has to come before WaitDamage, which recognises events by the number
 * and mode stored there. Failures are thrown as std::runtime_error.
 */
#include "Screen.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace latency {

std::int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Widened before multiplying, so the product is 64-bit even where time_t is 32-bit.
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Both `within` and the result are in screen coordinates. The result is an empty Box if the two
// don't overlap or no pixel matches; among equal areas the first found stays.
Box Image::LargestRect(std::uint32_t colour, const Box& within) const {
  // Row by row, the height of the run of `colour` ending in each column;
  // the largest rectangle under that histogram, with a stack of rising
  // heights.
  const int left = std::max(within.Left, Left), right = std::min(within.Right, Left + Width);
  const int top = std::max(within.Top, Top), bottom = std::min(within.Bottom, Top + Height);
  if (left >= right || top >= bottom) return {};
  std::vector<int> height(std::size_t(right - left) + 1, 0);
  std::vector<int> stack;
  Box best;
  long bestArea = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      int& h = height[std::size_t(x - left)];
      h = At(x, y) == colour ? h + 1 : 0;
    }
    stack.clear();
    for (int i = 0; i <= right - left; ++i) {
      // The height of 0 past the last column empties the stack, so runs reaching the right edge
      // are measured too.
      const int h = i < right - left ? height[std::size_t(i)] : 0;
      // Each popped column is the lowest of its rectangle, which reaches from after the next lower
      // column to before i. Heights 2, 3, 1: at i = 2 the 3 gives 3 * 1 = 3 and the 2 gives 2 * 2
      // = 4; at i = 3 the 1 gives 1 * 3 = 3, so 4 wins.
      while (!stack.empty() && height[std::size_t(stack.back())] >= h) {
        const int hh = height[std::size_t(stack.back())];
        stack.pop_back();
        const int from = stack.empty() ? 0 : stack.back() + 1;
        const long area = long(hh) * (i - from);
        if (area > bestArea) {
          bestArea = area;
          best = {left + from, y + 1 - hh, left + i, y + 1};
        }
      }
      if (i < right - left) stack.push_back(i);
    }
  }
  return best;
}

Screen::Screen(const std::string& display) {
  int number = 0;
  FConnection = xcb_connect(display.c_str(), &number);
  // A failed xcb_connect still returns an object to be released, and the destructor doesn't run
  // when the constructor throws.
  if (xcb_connection_has_error(FConnection)) {
    xcb_disconnect(FConnection);
    FConnection = nullptr;
    throw std::runtime_error("cannot connect to the X server " + display);
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
  // A display such as ":0.1" sets number to 1, one step along the list of screens.
  for (; number > 0 && it.rem; --number) xcb_screen_next(&it);
  FRoot = it.data->root;
  FWidth = it.data->width_in_pixels;
  FHeight = it.data->height_in_pixels;
}

Screen::~Screen() {
  if (FConnection) xcb_disconnect(FConnection);
}

Image Screen::Shot() { return Shot({0, 0, FWidth, FHeight}); }

Image Screen::Shot(const Box& area) {
  // Checked as ints, before the request narrows the values to 16 bits.
  if (area.Left < 0 || area.Top < 0 || area.Right > FWidth || area.Bottom > FHeight || area.Width() <= 0 ||
      area.Height() <= 0)
    throw std::runtime_error("a screenshot beyond the screen");
  xcb_get_image_cookie_t cookie =
      xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, std::int16_t(area.Left), std::int16_t(area.Top),
                    std::uint16_t(area.Width()), std::uint16_t(area.Height()), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(FConnection, cookie, nullptr),
                                                                     &std::free);
  if (!reply) throw std::runtime_error("the X server gave no screenshot");
  const int length = xcb_get_image_data_length(reply.get());
  // Four bytes to each pixel leave no padding between rows, so the copy below can run through the
  // data as one array.
  if (reply->depth != 24 || length < area.Width() * area.Height() * 4)
    throw std::runtime_error("the screen is not 24 bits deep in 32-bit pixels");
  Image image;
  image.Left = area.Left;
  image.Top = area.Top;
  image.Width = area.Width();
  image.Height = area.Height();
  image.Pixels.resize(std::size_t(image.Width) * std::size_t(image.Height));
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
    const std::uint8_t* p = data + 4 * i;
    // Bytes 33 22 11 00 become 0x112233; the fourth is dropped so that pixels compare equal to
    // plain 0xRRGGBB colours.
    image.Pixels[i] = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
  }
  return image;
}

void Screen::WatchDamage(DamageReports reports) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(FConnection, &xcb_damage_id);
  if (!ext || !ext->present) throw std::runtime_error("the X server has no DAMAGE extension");
  // Extensions get their event numbers from the server at run time, so the base is kept for
  // WaitDamage.
  FDamageEvent = ext->first_event;
  FReports = reports;
  // DAMAGE's regions are XFixes regions; both extensions are used only after
  // their versions are asked for.
  std::free(xcb_xfixes_query_version_reply(
      FConnection, xcb_xfixes_query_version(FConnection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));
  std::free(xcb_damage_query_version_reply(
      FConnection, xcb_damage_query_version(FConnection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
  if (reports == DamageReports::Compositor) {
    FRegion = xcb_generate_id(FConnection);
    xcb_xfixes_create_region(FConnection, FRegion, 0, nullptr);
  }
  FDamage = xcb_generate_id(FConnection);
  // Damage to the root window takes in every window drawn on it.
  xcb_void_cookie_t cookie = xcb_damage_create_checked(
      FConnection, FDamage, FRoot,
      reports == DamageReports::Raw ? XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES : XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  // Waits until the server has handled the request, so a refusal shows here and not later among
  // the events.
  if (xcb_generic_error_t* error = xcb_request_check(FConnection, cookie)) {
    std::free(error);
    throw std::runtime_error("the X server refused to report damage");
  }
}

void Screen::TakeRegion(std::vector<Box>& into) {
  // Taking the damage away makes it empty again, so the next drawing is
  // reported anew.
  xcb_damage_subtract(FConnection, FDamage, XCB_NONE, FRegion);
  std::unique_ptr<xcb_xfixes_fetch_region_reply_t, decltype(&std::free)> reply(
      xcb_xfixes_fetch_region_reply(FConnection, xcb_xfixes_fetch_region(FConnection, FRegion), nullptr), &std::free);
  if (!reply) throw std::runtime_error("the X server gave no damaged region");
  const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(reply.get());
  for (int i = 0, n = xcb_xfixes_fetch_region_rectangles_length(reply.get()); i < n; ++i)
    into.push_back({r[i].x, r[i].y, r[i].x + r[i].width, r[i].y + r[i].height});
}

// The queue is emptied before the deadline is looked at, so a report already received counts even
// if the time is up.
bool Screen::WaitDamage(std::int64_t deadline, std::vector<Box>& into) {
  bool got = false;
  for (;;) {
    bool notified = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
      // The top bit only marks events sent by another client, so it is masked off.
      if ((event->response_type & 0x7f) == FDamageEvent + XCB_DAMAGE_NOTIFY) {
        const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        if (FReports == DamageReports::Raw)
          into.push_back({d->area.x, d->area.y, d->area.x + d->area.width, d->area.y + d->area.height});
        notified = got = true;
      }
      std::free(event);
    }
    // Done once after the queue is empty, however many notifications it held.
    if (notified && FReports == DamageReports::Compositor) TakeRegion(into);
    // xcb_poll_for_event returns null for a broken connection as well as for an empty queue;
    // without this check the loop would go on until the deadline.
    if (xcb_connection_has_error(FConnection)) throw std::runtime_error("the X server closed the connection");
    if (got) return true;
    const std::int64_t left = deadline - Now();
    if (left <= 0) return false;
    pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
    // 2500000000 ns left becomes 2 s and 500000000 ns. The result of ppoll isn't needed: after a
    // timeout, a signal or new data the loop looks at the queue and the clock again.
    timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
    ppoll(&fd, 1, &wait, nullptr);
  }
}

}  // namespace latency
