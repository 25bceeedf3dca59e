// Whether the passes that have an eight-lane (AVX) form may take it. Those
// forms do the same operations lane by lane as the narrower forms, so no
// result depends on this; it lets a test check the narrower forms on a
// processor that has the wider ones.
#pragma once

namespace stormreach {

// The processor and the system run AVX (AVX2), and wide lanes are allowed.
bool UseAvxLanes();
bool UseAvx2Lanes();

// Allowed unless turned off (for the whole process).
void AllowWideLanes(bool allowed);

}  // namespace stormreach
