// Every entry from the toolkit into program code passes this guard, so no
// exception ever crosses the toolkit's event loop: an error goes to the
// application's default error display and the loop goes on.
#pragma once

namespace vcl {

// Hands the exception being handled to the application's error display.
void HandleCurrentException() noexcept;

template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    HandleCurrentException();
  }
}

}  // namespace vcl
