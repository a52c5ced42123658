// zarvik.vslot's compiled part: the eight slots of the virtual controller, the firmware card
// with its clock, state, track, trace and scripted faults.
#include "vslot_module.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert.h"
#include "trace/decoder.h"
#include "vslot/firmware.h"
#include "vslot/vslot.h"

namespace zarvik_python {

namespace {

using vslot::FirmwareCard;
using vslot::TimeMode;
using vslot::TimeSetting;
using zarvik::trace::TraceKind;
using zarvik::trace::TraceRecord;

// Converts through uint8_t first, so a negative or oversized number is not wrapped into the range,
// and only the upper bound is left to test: 7 passes, 8 raises ValueError. The text 0..7 is
// written out by hand and has to follow vslot::kSlotCount if that changes.
uint8_t slot_number(const py::handle& given) {
    const auto slot = integer<uint8_t>(given, "slot");
    if (slot >= vslot::kSlotCount)
        throw py::value_error("slot must lie in 0..7, not " + std::to_string(slot));
    return slot;
}

// "real", "stepped", a factor (100, 2.5) or its text ("x100", "100x").
TimeSetting time_setting(const py::handle& given) {
    // Text is handed to the configuration parser with the other three arguments null, so a
    // script's "x100" is read by the same rules as the configured time. Numbers skip the parser
    // and are checked below.
    if (py::isinstance<py::str>(given)) {
        const std::string text = given.cast<std::string>();
        const vslot::Config config = vslot::parse_config(nullptr, text.c_str(), nullptr, nullptr);
        // Empty text is tested apart from the parser's problem list, so "" raises ValueError
        // whatever the parser makes of it.
        if (!config.problems.empty() || text.empty())
            throw py::value_error("time must be \"real\", \"stepped\" or a factor, not \"" + text +
                                  "\"");
        return config.time;
    }
    const double factor = real(given, "time");
    // Written as !(factor > 0) because every comparison with NaN is false, so NaN is refused here
    // along with 0 and negatives. Infinity passes that half and is caught by the isfinite test.
    if (!(factor > 0) || !std::isfinite(factor))
        throw py::value_error("a time factor must be positive and finite");
    return TimeSetting::scaled(factor);
}

// The reverse of time_setting: what it returns can be given back as a card's time. A factor comes
// out as a float however it was written, so "x100" reads back as 100.0.
py::object time_of(const TimeSetting& time) {
    switch (time.mode) {
        case TimeMode::RealTime:
            return py::str("real");
        case TimeMode::Stepped:
            return py::str("stepped");
        case TimeMode::Scaled:
            break;
    }
    return py::float_(time.factor);
}

// Trace records mark an unknown number with a negative value, which Python sees as None. Zero is a
// real value and stays 0, so slot 0 is not mistaken for no slot. optional_int makes the opposite
// change.
py::object known(int value) {
    return value < 0 ? py::object(py::none()) : py::object(py::int_(value));
}

// The kind tells which member of the field holds the value. Signed and unsigned fields share the
// integer member, so both leave the switch and become a Python int.
py::object field_value(const zarvik::trace::TraceField& field) {
    switch (field.kind) {
        case zarvik::trace::ValueKind::Float:
            return py::float_(field.real);
        case zarvik::trace::ValueKind::Chars:
            return py::str(field.chars);
        case zarvik::trace::ValueKind::Unsigned:
        case zarvik::trace::ValueKind::Signed:
            break;
    }
    return py::int_(field.integer);
}

// The length is passed explicitly, so zero bytes inside the data do not end the result early. An
// empty vector gives b"".
py::bytes bytes_of(const std::vector<uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Builds a new dict with the same keys for every kind of record; values that do not apply are None
// or empty instead of absent. record_of reads a part of these keys back, so renaming one here
// means changing it there too.
py::dict record_dict(const TraceRecord& record) {
    py::dict fields;
    // Fields are keyed by name, so if a record held two fields of one name the later would replace
    // the earlier.
    for (const zarvik::trace::TraceField& field : record.fields)
        fields[py::str(field.name)] = field_value(field);
    py::dict out;
    out["sequence"] = record.sequence;
    out["time_ms"] = record.time_ms;
    out["slot"] = known(record.slot);
    // The kind goes out as text, and record_of picks its decoder by comparing that text, so the
    // two sets of names must agree.
    out["kind"] = zarvik::trace::kind_name(record.kind);
    out["page"] = known(record.page);
    out["program"] = known(record.program);
    out["statement"] = known(record.statement);
    out["bytes"] = bytes_of(record.bytes);
    out["reply"] = bytes_of(record.reply);
    out["code"] = record.code;
    out["name"] = record.name.empty() ? py::object(py::none()) : py::object(py::str(record.name));
    out["part"] = record.part;
    out["fields"] = fields;
    out["tail"] = bytes_of(record.tail);
    // The result is optional: None means the record has none, while a result of zero comes out as
    // 0 or 0.0.
    out["result"] = record.result ? field_value(*record.result) : py::object(py::none());
    return out;
}

py::list record_list(const std::vector<TraceRecord>& records) {
    py::list out;
    for (const TraceRecord& record : records) out.append(record_dict(record));
    return out;
}

// Takes bytes, bytearray or a sequence of integers and gives a copy of the data, so later changes
// to a bytearray do not reach the caller's vector.
std::vector<uint8_t> raw_bytes(const py::handle& given, const std::string& name) {
    if (PyBytes_Check(given.ptr()) || PyByteArray_Check(given.ptr())) {
        // PyBytes_FromObject returns a new reference, which reinterpret_steal takes over without
        // counting it again. On failure it returns null with a Python error set, and the next line
        // throws that error on.
        const auto text = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(given.ptr()));
        if (!text) throw py::error_already_set();
        const std::string copy = text;
        // The string keeps its length, zero bytes included. Where char is signed, a byte of 255 is
        // held as -1 and turns back into 255 on conversion to uint8_t.
        return {copy.begin(), copy.end()};
    }
    const py::sequence values = sequence(given, name, "bytes or a sequence of integers");
    std::vector<uint8_t> out;
    // Each element is converted on its own with its index in the name, so for [1, 300] the error
    // speaks of bytes[1] and not of the whole argument.
    for (size_t i = 0; i < values.size(); ++i)
        out.push_back(integer<uint8_t>(values[i], name + "[" + std::to_string(i) + "]"));
    return out;
}

// A missing key and an explicit None both give -1, the mark that known turns into None, so a dict
// from record_dict passes through without loss and a short handwritten one is accepted too.
int optional_int(const py::dict& record, const char* key) {
    if (!record.contains(key) || record[key].is_none()) return -1;
    return integer<int>(record[key], key);
}

// A record from its dict: decoded again from its bytes, as the card decodes its own, with
// the card's time, slot, page, program and statement as the dict gives them.
TraceRecord record_of(const py::dict& record) {
    // The kind and the bytes are required: a dict without either raises KeyError. The other keys
    // that are read may be left out.
    const std::string kind = record["kind"].cast<std::string>();
    const std::vector<uint8_t> bytes = raw_bytes(record["bytes"], "bytes");
    TraceRecord decoded;
    if (kind == "packet" || kind == "statement") {
        decoded = zarvik::trace::decode_packet(bytes);
        // Packets and stored statements share one layout and one decoder, so the dict's kind has
        // to be put back after decoding to tell them apart.
        decoded.kind = kind == "packet" ? TraceKind::Packet : TraceKind::Statement;
    } else if (kind == "direct") {
        // A missing reply is decoded as an empty one, so a direct command can be given by its own
        // bytes alone.
        const std::vector<uint8_t> reply =
            record.contains("reply") ? raw_bytes(record["reply"], "reply") : std::vector<uint8_t>{};
        decoded = zarvik::trace::decode_direct(bytes, reply);
    } else if (kind == "interrupt") {
        // The length must be checked before bytes[0] is read: an empty vector has no first
        // element, and further bytes would be dropped silently.
        if (bytes.size() != 1) throw py::value_error("an interrupt record holds one byte");
        decoded = zarvik::trace::decode_interrupt(bytes[0]);
    } else {
        throw py::value_error("unknown record kind \"" + kind + "\"");
    }
    // The sequence number and the time keep the decoder's values when their keys are absent. The
    // four numbers after them are set in any case and become -1 without a key.
    if (record.contains("sequence"))
        decoded.sequence = integer<uint64_t>(record["sequence"], "sequence");
    if (record.contains("time_ms")) decoded.time_ms = record["time_ms"].cast<double>();
    decoded.slot = optional_int(record, "slot");
    decoded.page = optional_int(record, "page");
    decoded.program = optional_int(record, "program");
    decoded.statement = optional_int(record, "statement");
    return decoded;
}

// The cast gives an empty pointer both for an empty slot and for a device that is not a
// FirmwareCard; pybind11 shows either as None. Otherwise the result shares ownership, so the card
// lives on while Python holds it, even after its slot is given another.
std::shared_ptr<FirmwareCard> card_in(uint8_t slot) {
    return std::dynamic_pointer_cast<FirmwareCard>(vslot::device_in(slot));
}

}  // namespace

// The value types are registered before FirmwareCard and the functions that return them, so that
// pybind11 can write their Python names into the signatures. The module is passed by value, but
// that is only a handle: definitions land in the caller's module.
void define_vslot(py::module_ scope) {
    using Axis = FirmwareCard::AxisState;
    using Track = FirmwareCard::TrackPoint;
    // No constructor is bound, so scripts cannot make an AxisState; they get one from axis() or
    // axes(). Its members are read-only.
    py::class_<Axis>(scope, "AxisState", "An axis of the virtual card: positions, speed, moving.")
        .def_readonly("logical", &Axis::logical)
        .def_readonly("encoder", &Axis::encoder)
        .def_readonly("speed", &Axis::speed)
        .def_readonly("acceleration", &Axis::acceleration)
        .def_readonly("moving", &Axis::moving)
        .def("__repr__", [](const Axis& axis) {
            // The speed and the acceleration go through Python's own repr because std::to_string
            // fixes six decimals: 0.5 would print as 0.500000 and 1e-9 as 0.000000.
            return "AxisState(logical=" + std::to_string(axis.logical) +
                   ", encoder=" + std::to_string(axis.encoder) +
                   ", speed=" + py::repr(py::float_(axis.speed)).cast<std::string>() +
                   ", acceleration=" + py::repr(py::float_(axis.acceleration)).cast<std::string>() +
                   ", moving=" + (axis.moving ? "True" : "False") + ")";
        });
    py::class_<Track>(scope, "TrackPoint", "Where the axes stood at a time of the card's clock.")
        .def_readonly("time_ms", &Track::time_ms)
        .def_property_readonly("position",
                               [](const Track& point) {
                                   // The C++ array is given out as a tuple of four, which makes it
                                   // plain that changing it could not move the point.
                                   return py::make_tuple(point.position[0], point.position[1],
                                                         point.position[2], point.position[3]);
                               })
        .def("__repr__", [](const Track& point) {
            return "TrackPoint(time_ms=" + py::repr(py::float_(point.time_ms)).cast<std::string>() +
                   ", position=" +
                   py::repr(py::make_tuple(point.position[0], point.position[1], point.position[2],
                                           point.position[3]))
                       .cast<std::string>() +
                   ")";
        });
    py::class_<vslot::InterruptCounters>(scope, "InterruptCounters")
        .def_readonly("registered", &vslot::InterruptCounters::registered)
        .def_readonly("registrations", &vslot::InterruptCounters::registrations)
        .def_readonly("signals", &vslot::InterruptCounters::signals)
        .def_readonly("acknowledgements", &vslot::InterruptCounters::acknowledgements)
        .def_readonly("closes", &vslot::InterruptCounters::closes)
        .def_readonly("in_service", &vslot::InterruptCounters::in_service)
        .def_readonly("pending", &vslot::InterruptCounters::pending);

    // The shared_ptr holder matches the pointers that the constructor, card_in and plug exchange.
    // Python and a slot can thus own one card together, and neither has to outlive the other.
    py::class_<FirmwareCard, std::shared_ptr<FirmwareCard>> card(
        scope, "FirmwareCard",
        "The virtual card: the firmware model behind a slot's mailbox.\n\n"
        "Constants: UNTIL_CLEARED (0), as fault_page_busy's reads, makes the fault last until "
        "clear_faults(); ANY_CODE (0), as the code of fault_direct_hang and fault_direct_late, "
        "matches every direct command.");
    card.def(py::init([](py::object time, py::object card_id) {
                 // With neither argument the card's own default constructor decides. Once one is
                 // given, the other is filled in here: FirmwareCard(time="x100") gets id 0x44, and
                 // FirmwareCard(card_id=5) gets the configured time.
                 if (time.is_none() && card_id.is_none()) return std::make_shared<FirmwareCard>();
                 const TimeSetting setting =
                     time.is_none() ? vslot::config().time : time_setting(time);
                 const uint8_t id = card_id.is_none() ? 0x44 : integer<uint8_t>(card_id, "card_id");
                 return std::make_shared<FirmwareCard>(setting, id);
             }),
             py::arg("time") = py::none(), py::arg("card_id") = py::none(),
             "time: \"real\", \"stepped\" or a factor (the card's clock runs that many times as "
             "fast); None takes VSLOT_TIME's. card_id: the identification byte (0x44).")
        .def_readonly_static("UNTIL_CLEARED", &FirmwareCard::kUntilCleared)
        .def_readonly_static("ANY_CODE", &FirmwareCard::kAnyCode)
        .def_property_readonly(
            "time", [](const FirmwareCard& self) { return time_of(self.time_setting()); })
        .def_property_readonly("now_ms", &FirmwareCard::now_ms)
        .def("ms_to_next_event", &FirmwareCard::ms_to_next_event,
             "How far the clock is from the card's next event; inf when nothing on the card "
             "happens unless the host acts.")
        .def(
            "advance",
            [](FirmwareCard& self, py::object ms) {
                const double span = real(ms, "ms");
                // The negated comparison refuses NaN as well as negative spans; 0 is allowed.
                if (!(span >= 0)) throw py::value_error("ms must be 0 or more");
                // Released only after the argument has been converted, since that touches Python
                // objects. Other Python threads can then run while the card works through its
                // events.
                py::gil_scoped_release unlocked;
                self.advance(span);
            },
            py::arg("ms"), "Stepped time: runs the clock on by ms, with everything on the way.")
        .def(
            "settle",
            [](FirmwareCard& self, py::object limit_ms) {
                const double limit = real(limit_ms, "limit_ms");
                if (!(limit >= 0)) throw py::value_error("limit_ms must be 0 or more");
                py::gil_scoped_release unlocked;
                // The answer is a plain C++ value, computed without the interpreter lock. The
                // guard takes the lock back as the lambda ends, before pybind11 turns the value
                // into a Python bool.
                return self.settle(limit);
            },
            py::arg("limit_ms") = 60000.0,
            "Until nothing moves, runs or waits, for at most limit_ms of the card's time; "
            "True when idle.")
        .def("pause", &FirmwareCard::pause, py::call_guard<py::gil_scoped_release>())
        .def("resume", &FirmwareCard::resume, py::call_guard<py::gil_scoped_release>())
        .def(
            "fault_page_busy",
            [](FirmwareCard& self, py::object page, py::object reads) {
                const auto number = integer<uint8_t>(page, "page");
                // uint8_t alone would let pages up to 255 through, so the queue's page count is
                // tested as well: 29 passes and 30 raises ValueError.
                if (number >= zarvik::wire::kQueuedPages)
                    throw py::value_error("page must lie in 0..29");
                // Leaving reads out passes 0, which is UNTIL_CLEARED, so by default the page stays
                // busy until clear_faults().
                self.fault_page_busy(number, integer<uint32_t>(reads, "reads"));
            },
            py::arg("page"), py::arg("reads") = 0)
        .def(
            "fault_direct_hang",
            [](FirmwareCard& self, py::object code) {
                // The default code 0 is ANY_CODE, so a call without arguments concerns every
                // direct command.
                self.fault_direct_hang(integer<uint8_t>(code, "code"));
            },
            py::arg("code") = 0)
        .def(
            "fault_direct_late",
            [](FirmwareCard& self, py::object code, py::object polls, py::object ms) {
                // Here the code has no default, so a script that means every direct command has to
                // pass ANY_CODE itself.
                self.fault_direct_late(integer<uint8_t>(code, "code"),
                                       integer<uint32_t>(polls, "polls"), real(ms, "ms"));
            },
            py::arg("code"), py::arg("polls"), py::arg("ms") = 0.0)
        .def(
            "fault_card_id",
            [](FirmwareCard& self, py::object id) {
                self.fault_card_id(integer<uint8_t>(id, "id"));
            },
            py::arg("id"))
        .def(
            "fault_read_back",
            [](FirmwareCard& self, py::object value) {
                self.fault_read_back(integer<uint8_t>(value, "value"));
            },
            py::arg("value"))
        .def("clear_faults", &FirmwareCard::clear_faults, py::call_guard<py::gil_scoped_release>())
        .def(
            "spurious_interrupt",
            [](FirmwareCard& self, py::object bits) {
                // Converted into a local before the lock is released, because reading a Python
                // object without the lock is not allowed.
                const auto cause = integer<uint8_t>(bits, "bits");
                py::gil_scoped_release unlocked;
                self.spurious_interrupt(cause);
            },
            py::arg("bits"))
        .def(
            "axis",
            [](const FirmwareCard& self, py::object index) {
                // Converted as a signed int so that -1 reaches the range test and gets its
                // message. Negative indexes do not count from the end as they would in a Python
                // list.
                const auto number = integer<int>(index, "index");
                if (number < 0 || number >= FirmwareCard::kAxisCount)
                    throw py::value_error("index must lie in 0..3 (X, Y, Z, U)");
                return self.axis(number);
            },
            py::arg("index"), "The state of axis 0 X, 1 Y, 2 Z or 3 U.")
        .def(
            "axes",
            [](const FirmwareCard& self) {
                py::list axes;
                // The axes are read by separate calls, one after another, and the list index is
                // the axis number. For four positions that belong to one time, use the track.
                for (int i = 0; i < FirmwareCard::kAxisCount; ++i) axes.append(self.axis(i));
                return axes;
            },
            "The states of X, Y, Z and U.")
        .def(
            "positions",
            [](const FirmwareCard& self) {
                return py::make_tuple(self.axis(0).logical, self.axis(1).logical,
                                      self.axis(2).logical, self.axis(3).logical);
            },
            "The logical positions (LP) of X, Y, Z and U.")
        .def("idle", &FirmwareCard::idle)
        .def("program_running", &FirmwareCard::program_running)
        .def(
            "variable",
            [](const FirmwareCard& self, py::object address) {
                // The integer type sets the range of addresses: 16 bits here and for machine_data,
                // 8 bits for byte_variable.
                return self.variable(integer<uint16_t>(address, "address"));
            },
            py::arg("address"))
        .def(
            "byte_variable",
            [](const FirmwareCard& self, py::object address) {
                return self.byte_variable(integer<uint8_t>(address, "address"));
            },
            py::arg("address"))
        .def(
            "machine_data",
            [](const FirmwareCard& self, py::object address) {
                return self.machine_data(integer<uint16_t>(address, "address"));
            },
            py::arg("address"))
        .def(
            "program",
            [](const FirmwareCard& self, py::object number) {
                // Each statement becomes its own bytes object, in stored order. One of them can be
                // given to decode_packet to see its fields.
                py::list statements;
                for (const std::vector<uint8_t>& packet :
                     self.program(integer<uint8_t>(number, "number")))
                    statements.append(bytes_of(packet));
                return statements;
            },
            py::arg("number"), "The statements of a stored macro program, as packet bytes.")
        .def(
            "set_inputs",
            [](FirmwareCard& self, py::object axis, py::object bits) {
                const auto index = integer<int>(axis, "axis");
                // The same limits as axis(), tested before the card is touched, so a refused call
                // leaves its inputs as they were.
                if (index < 0 || index >= FirmwareCard::kAxisCount)
                    throw py::value_error("axis must lie in 0..3 (X, Y, Z, U)");
                self.set_inputs(index, integer<uint16_t>(bits, "bits"));
            },
            py::arg("axis"), py::arg("bits"))
        .def("track", &FirmwareCard::track,
             "Where the axes went, as TrackPoint records: a point at every start and end of a "
             "move and points along curves.")
        .def(
            "track_array",
            [](const FirmwareCard& self) {
                // One copy of the track gives both the row count and the contents, so points that
                // the card adds meanwhile cannot make the array and the loop disagree.
                const std::vector<Track> track = self.track();
                // Five columns: the time and the four axes. An empty track gives an array of shape
                // (0, 5), so slicing by column still works.
                py::array_t<double> rows({static_cast<py::ssize_t>(track.size()), py::ssize_t{5}});
                // The unchecked view tests the number of dimensions once and then skips bounds
                // checks, so the loops must keep within the shape given above.
                auto cells = rows.mutable_unchecked<2>();
                for (size_t i = 0; i < track.size(); ++i) {
                    const auto row = static_cast<py::ssize_t>(i);
                    cells(row, 0) = track[i].time_ms;
                    // Column 0 holds the time, so axis 0 (X) goes to column 1 and axis 3 (U) to
                    // column 4. A greater kAxisCount would need more columns above.
                    for (int axis = 0; axis < FirmwareCard::kAxisCount; ++axis)
                        cells(row, axis + 1) = track[i].position[axis];
                }
                return rows;
            },
            "The track as a numpy array of rows (time_ms, x, y, z, u); needs numpy.")
        .def(
            "trace", [](const FirmwareCard& self) { return record_list(self.trace()); },
            "The trace records, each a dict.")
        .def(
            "trace_since",
            [](const FirmwareCard& self, py::object sequence) {
                // The bound itself is left out, so a script can poll by passing the last sequence
                // number it has seen: after 41 it gets 42 and on, with no record twice.
                return record_list(self.trace_since(integer<uint64_t>(sequence, "sequence")));
            },
            py::arg("sequence"), "The records with a sequence number above this one.")
        .def(
            "trace_text",
            [](const FirmwareCard& self) {
                py::list lines;
                // Formats the card's records directly. The module's format_text has to rebuild a
                // record from its dict first.
                for (const TraceRecord& record : self.trace())
                    lines.append(zarvik::trace::format_text(record));
                return lines;
            },
            "The trace records as lines of text, as zarvik-run and zarvik-trace print them.")
        .def("clear_trace", &FirmwareCard::clear_trace);

    scope.def(
        "plug",
        [](py::object slot, std::shared_ptr<FirmwareCard> card) {
            // The slot is checked while the lock is held; after the release only C++ values are
            // used. A card of None arrives as an empty pointer, which empties the slot.
            const uint8_t number = slot_number(slot);
            py::gil_scoped_release unlocked;
            vslot::plug(number, card);
        },
        py::arg("slot"), py::arg("card").none(true),
        "Puts a card into a slot, replacing what was there; None leaves the slot empty.");
    scope.def(
        "card_in", [](py::object slot) { return card_in(slot_number(slot)); }, py::arg("slot"),
        "The firmware card in a slot, or None.");
    scope.def("reset_all", &vslot::reset_all, py::call_guard<py::gil_scoped_release>(),
              "A fresh card into every slot that VSLOT_SLOTS gives one; interrupt registrations "
              "closed.");
    scope.def(
        "interrupt_counters",
        [](py::object slot) { return vslot::interrupt_counters(slot_number(slot)); },
        py::arg("slot"));
    scope.def(
        "slot_base", [](py::object slot) { return vslot::slot_base(slot_number(slot)); },
        py::arg("slot"));
    // The record is decoded again from its bytes, so editing the "fields", "name" or "result" of
    // the dict does not change the line; editing "bytes" does. format_json works the same way.
    scope.def(
        "format_text",
        [](const py::dict& record) { return zarvik::trace::format_text(record_of(record)); },
        py::arg("record"), "One line of text for a trace record dict.");
    scope.def(
        "format_json",
        [](const py::dict& record) { return zarvik::trace::format_json(record_of(record)); },
        py::arg("record"), "One JSON line for a trace record dict.");
    // The return type is written out because the two returns differ, None and a dict, and a lambda
    // cannot deduce one type from both. A line that does not parse gives None instead of an
    // exception.
    scope.def(
        "parse_json",
        [](const std::string& line) -> py::object {
            const std::optional<TraceRecord> record = zarvik::trace::parse_json(line);
            if (!record) return py::none();
            return record_dict(*record);
        },
        py::arg("line"), "A trace record dict from a JSON line, or None.");
    scope.def(
        "decode_packet",
        [](py::object bytes) {
            // Accepts whatever raw_bytes does, so a list such as [1, 2, 3] works as well as bytes.
            return record_dict(zarvik::trace::decode_packet(raw_bytes(bytes, "bytes")));
        },
        py::arg("bytes"), "A packet's record dict, decoded with the library's layouts.");

    // Each cause is a bit of its own, so a mask is made by joining them: AXIS_X | AXIS_Y | VECTOR
    // is 1 + 2 + 16 = 19.
    py::module_ causes = scope.def_submodule(
        "cause",
        "The cause bits of the virtual card's interrupt code, which RINT_WAIT's mask selects:\n\n"
        "    AXIS_X, AXIS_Y, AXIS_Z, AXIS_U   1, 2, 4, 8: a drive of that axis ended\n"
        "    VECTOR                16: an interpolated move or continuous path ended\n"
        "    DEBUG                 32: a macro program under debugging stands at a statement\n"
        "    PROGRAM_INTERRUPT     64: a macro program ran MP_SET_RINT\n"
        "    PROGRAM_END          128: a called macro program has ended");
    // The values come from the C++ constants, while the numbers in the text above are written by
    // hand, so a change to a constant has to be made there too.
    causes.attr("AXIS_X") = vslot::cause::kAxisX;
    causes.attr("AXIS_Y") = vslot::cause::kAxisY;
    causes.attr("AXIS_Z") = vslot::cause::kAxisZ;
    causes.attr("AXIS_U") = vslot::cause::kAxisU;
    causes.attr("VECTOR") = vslot::cause::kVector;
    causes.attr("DEBUG") = vslot::cause::kDebug;
    causes.attr("PROGRAM_INTERRUPT") = vslot::cause::kProgramInterrupt;
    causes.attr("PROGRAM_END") = vslot::cause::kProgramEnd;
}

}  // namespace zarvik_python
