#include "grid/row_pass.h"

#include "grid/grid_report.h"

namespace stormreach::row_pass {

void ReportSizeMismatch(const char* source) {
  ReportGridError(source, "Grids do not have the same number of rows and columns");
}

}  // namespace stormreach::row_pass
