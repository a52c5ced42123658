// The trace of a virtual card: every packet it takes, every direct command it executes,
// every statement a macro program runs and every interrupt it raises. The records, their
// decoding and their text and JSON forms are the trace decoder's (trace/decoder.h), here under
// vslot's names as well.
#pragma once

#include "trace/decoder.h"

namespace vslot {

using zarvik::trace::TraceField;
using zarvik::trace::TraceKind;
using zarvik::trace::TraceRecord;
using zarvik::trace::ValueKind;

using zarvik::trace::decode_direct;
using zarvik::trace::decode_interrupt;
using zarvik::trace::decode_packet;
using zarvik::trace::format_json;
using zarvik::trace::format_text;
using zarvik::trace::kind_name;
using zarvik::trace::parse_hex;
using zarvik::trace::parse_json;
using zarvik::trace::parse_text;

}  // namespace vslot
