// Every page of the loaded document painted in turn, as a reader paging through it would, with the
// trace told each character, text and rule.
#pragma once

#include "viewer/engine/device_context.h"
#include "viewer/engine/engine.h"

namespace engine::testing {

// Loads and paints pages 0 to pagecount - 1 on `dc` with `trace` set, then takes the trace off again.
void PaintAll(Engine& e, DeviceContext& dc, PaintTrace& trace);

}  // namespace engine::testing
