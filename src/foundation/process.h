// Process-level services: the fatal stop and the floating-point start-up.
#pragma once

namespace stormreach {

// Flushes every open unit and standard output, then exits with status 1
// (or hands over to the stop hook, when one is set).
[[noreturn]] void StopProgram();

// A harness that must outlive a deliberate fatal stop (a fuzz target) sets a
// hook that StopProgram calls, after the flush, in place of the exit. The
// hook must not return: it throws or ends the process itself; were it to
// return, the process exits with status 1 all the same. Null restores the exit.
using StopHook = void (*)();
void SetStopHook(StopHook hook);

// Subnormal results and operands count as zero for the whole run
// (FTZ + DAZ in MXCSR on x86-64; nothing elsewhere). Call at start-up.
void SetFlushToZero();

}  // namespace stormreach
