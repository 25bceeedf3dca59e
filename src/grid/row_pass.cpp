#include "grid/row_pass.h"

#include "foundation/messages.h"

namespace stormreach::row_pass {

// Passes call this when their grids differ in ncols or nrows, before any is prepared.
void ReportSizeMismatch(const char* source) {
  Report(source, "Grids do not have the same number of rows and columns");
}

}  // namespace stormreach::row_pass
