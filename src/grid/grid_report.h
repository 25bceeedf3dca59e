// The non-fatal error report of the grid operations: the error handler with
// the routine's name as source and one line of text.
#pragma once

namespace stormreach {

void ReportGridError(const char* source, const char* text);

}  // namespace stormreach
