// Process-level services: the fatal stop and the floating-point start-up.
#pragma once

namespace stormreach {

// Flushes every open unit and standard output, then exits with status 1.
[[noreturn]] void StopProgram();

// Subnormal results and operands count as zero for the whole run
// (FTZ + DAZ in MXCSR on x86-64; nothing elsewhere). Call at start-up.
void SetFlushToZero();

}  // namespace stormreach
