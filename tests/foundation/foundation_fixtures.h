// Shared pieces of the foundation tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/messages.h"

namespace stormreach::foundation_test {

// What the message writer puts on the screen while `action` runs (the screen
// is turned on first).
inline std::string ScreenOutput(const std::function<void()>& action) {
  WriteMessage({.unit = 0, .toScreen = true});
  ::testing::internal::CaptureStdout();
  action();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace stormreach::foundation_test
