/*
 * Stops the program once buffered output is flushed, through a process-wide hook if one is set,
 * and sets how SSE arithmetic treats subnormals.
 */
#include "foundation/process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "foundation/units.h"

namespace stormreach {

namespace {
StopHook gStopHook = nullptr;
}  // namespace

void SetStopHook(StopHook hook) { gStopHook = hook; }

void StopProgram() {
  FlushAllUnits();
  std::cout.flush();
  std::fflush(stdout);
  if (gStopHook != nullptr) gStopHook();
  std::exit(1);
}

void SetFlushToZero() {
#if defined(__x86_64__) || defined(__SSE__)
  constexpr unsigned kFlushToZero = 0x8000;      // FTZ
  constexpr unsigned kDenormalsAreZero = 0x0040;  // DAZ
  // OR-ing into the current value keeps the rounding mode and exception masks; MXCSR belongs to
  // the calling thread.
  _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#endif
}

}  // namespace stormreach
