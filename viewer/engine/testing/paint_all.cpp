/*
 * Loads, selects and paints each page in turn, then detaches the trace, which belongs to the
 * caller.
 */
#include "viewer/engine/testing/paint_all.h"

namespace engine::testing {

void PaintAll(Engine& e, DeviceContext& dc, PaintTrace& trace) {
  e.SetTrace(&trace);
  for (int n = 0; n < e.pagecount; ++n) {
    e.LoadPage(n);
    e.curpagen = n;
    e.Paint(dc);
  }
  e.SetTrace(nullptr);
}

}  // namespace engine::testing
