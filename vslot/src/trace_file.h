// The trace file of the process's configuration, shared by every card.
#pragma once

#include "vslot/trace.h"

namespace vslot {

// Appends one record as a line, when the configuration names a trace file.
void append_to_trace_file(const TraceRecord& record);

}  // namespace vslot
