/*
 * Ends child processes for real and checks what they leave: the exit code and, for StopProgram,
 * the text on disk. The parent outlives each child, so it can read the file afterwards. The stop
 * hook is shared by the whole process, so the test that sets one also clears it.
 */
#include "foundation/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/temp_folder.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

TEST(Process, StopProgramFlushesEveryUnitAndExitsWith1) {
  test_support::TempFolder folder;
  const std::string path = folder / "pending.txt";
  EXPECT_EXIT(
      {
        const int32_t unit = GetFreeUnit();
        OpenTextUnit(unit, path, FileStatus::Replace, FileAction::Write);
        WriteTextLine(unit, "buffered line");
        StopProgram();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(test_support::ReadFile(path), "buffered line\n");
}

struct Stopped {};

// A harness's hook takes over the exit, after the flush; a hook that
// returns still ends the process with 1.
TEST(Process, AStopHookTakesOverTheExit) {
  test_support::TempFolder folder;
  const std::string path = folder / "pending.txt";
  const int32_t unit = GetFreeUnit();
  OpenTextUnit(unit, path, FileStatus::Replace, FileAction::Write);
  WriteTextLine(unit, "buffered line");
  SetStopHook([] { throw Stopped{}; });
  EXPECT_THROW(StopProgram(), Stopped);
  EXPECT_EQ(test_support::ReadFile(path), "buffered line\n");
  CloseUnit(unit);
  // The child inherits this hook, so it must be set before EXPECT_EXIT.
  SetStopHook([] {});
  EXPECT_EXIT(StopProgram(), ::testing::ExitedWithCode(1), "");
  SetStopHook(nullptr);
}

TEST(Process, FlushToZeroMakesSubnormalsZero) {
#if defined(__x86_64__)
  // The product is about 1e-41, below the smallest normal float (about 1.2e-38), yet not zero
  // unless flushed. volatile keeps the arithmetic at run time, after the mode is set.
  EXPECT_EXIT(
      {
        SetFlushToZero();
        volatile float smallest = 1.0e-38f;
        volatile float subnormal = 1.0e-45f;
        const bool resultsFlushed = smallest * 1.0e-3f == 0.0f;
        const bool operandsZero = subnormal == 0.0f;  // compared as zero
        std::exit(resultsFlushed && operandsZero ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "no flush-to-zero control on this processor";
#endif
}

}  // namespace
}  // namespace stormreach
