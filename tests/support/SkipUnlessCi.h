// Tests that need root or a part of the system: outside CI they say what
// is missing and are skipped; on CI (CI=true), which runs them as root on a
// full system, that is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

inline bool OnCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// `why` is empty when the test could set itself up.
#define SKIP_UNLESS_CI(why)           \
  do {                                \
    const std::string why_ = (why);   \
    if (!why_.empty()) {              \
      if (OnCi()) FAIL() << why_;     \
      GTEST_SKIP() << why_;           \
    }                                 \
  } while (0)
