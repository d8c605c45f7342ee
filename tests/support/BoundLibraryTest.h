// A test suite that binds the built stand-in library once, through the program's own
// binding, as the tools do at start-up.
#pragma once

#include <gtest/gtest.h>

#include "bridge/BridgeLibrary.h"

namespace duomark::testing {

class BoundLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { handle_ = BindBridgeLibrary(); }
  static void TearDownTestSuite() {
    UnbindBridgeLibrary(handle_);
    handle_ = nullptr;
  }
  // Derived set-ups call this first and stop when it failed.
  void SetUp() override { ASSERT_NE(handle_, nullptr) << "the built stand-in library could not be bound"; }

  static inline void* handle_ = nullptr;
};

}  // namespace duomark::testing
