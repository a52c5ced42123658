// The trace decoder against the library's command layouts, and the text and JSON forms of a
// record.
#include "vslot/trace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Bytes;
using vslot::TraceField;
using vslot::TraceKind;
using vslot::TraceRecord;
using vslot::ValueKind;
namespace L = zarvik::layout;

// A value for field i of a layout that tells the field apart from its neighbours and tests
// its width and signedness.
int64_t value_for(const L::Field& field, size_t i) {
    // The unsigned values have their top bit set and the signed ones are negative, so a decoder
    // that extends a field with the wrong sign gives another number. For i = 2 a U8 is 0xF2, which
    // is 242 unsigned but would be -14 signed.
    switch (field.type) {
        case L::FieldType::U8:
            return 0xF0 + static_cast<int64_t>(i);
        case L::FieldType::U16:
            return 0xFE00 + static_cast<int64_t>(i);
        case L::FieldType::S16:
            return -300 - static_cast<int64_t>(i);
        case L::FieldType::U32:
            // The four bytes of 0x89ABCDEF differ, so a wrong byte order shows. The value is above
            // the range of int32_t and must come back as 2309737967, not as a negative number.
            return 0x89ABCDEFLL - static_cast<int64_t>(i);
        case L::FieldType::S32:
            return -100000 - static_cast<int64_t>(i);
        case L::FieldType::F32:
            // The integer is the bit pattern of the float, since the packet is built by shifting
            // bytes out of it. 1.5 + i is exact in binary, which is what lets the test compare the
            // decoded value with plain equality.
            return std::bit_cast<uint32_t>(1.5f + static_cast<float>(i));
        case L::FieldType::Chars2:
            // The shift binds tighter than the or, so '>' (0x3E) is the low byte and '=' (0x3D)
            // the high one. The value is 0x3D3E, and with the low byte sent first it reads as
            // ">=".
            return '>' | '=' << 8;
    }
    return 0;
}

// Builds each packet from the layout table itself and expects the decoder to find the same layout
// from the bytes alone, so a layout added to kQueuedLayouts is covered without a change here.
TEST(Decoder, EveryQueuedLayoutRoundTrips) {
    for (const L::Layout* layout : L::kQueuedLayouts) {
        SCOPED_TRACE(layout->function);
        Bytes bytes(layout->length, 0);
        bytes[0] = layout->code;
        bytes[1] = 10;
        std::vector<int64_t> values;
        for (uint8_t i = 0; i < layout->field_count; ++i) {
            const L::Field& field = layout->fields[i];
            // A data tail's count field counts the bytes that follow the header.
            const int64_t value = layout->tail_offset != 0 && i == 0
                                      ? layout->length - layout->tail_offset
                                      : value_for(field, i);
            values.push_back(value);
            // The least significant byte goes first. The value is made unsigned before the shift:
            // -300 becomes a number ending in 0xFED4, so a two-byte field holds D4 and then FE.
            for (uint8_t k = 0; k < L::width_of(field.type); ++k) {
                bytes[field.offset + k] =
                    static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * k));
            }
        }
        Bytes tail;
        // An offset of 0 means that the layout has no tail, and the loop then does not run.
        // Otherwise the tail reaches to the end of the packet, which agrees with the count written
        // into field 0 above.
        for (size_t k = layout->tail_offset; layout->tail_offset != 0 && k < bytes.size(); ++k) {
            bytes[k] = static_cast<uint8_t>(k * 3);
            tail.push_back(bytes[k]);
        }

        const TraceRecord record = vslot::decode_packet(bytes);
        EXPECT_EQ(record.kind, TraceKind::Packet);
        EXPECT_EQ(record.code, layout->code);
        EXPECT_EQ(record.name, layout->function);
        EXPECT_EQ(record.part, layout->part);
        EXPECT_EQ(record.bytes, bytes);
        EXPECT_EQ(record.tail, tail);
        // An assertion rather than an expectation, because the loop below indexes record.fields by
        // the layout's count and would read past the end of a shorter vector.
        ASSERT_EQ(record.fields.size(), layout->field_count);
        for (uint8_t i = 0; i < layout->field_count; ++i) {
            const L::Field& field = layout->fields[i];
            const TraceField& decoded = record.fields[i];
            SCOPED_TRACE(field.name);
            EXPECT_EQ(decoded.name, field.name);
            switch (field.type) {
                case L::FieldType::U8:
                case L::FieldType::U16:
                case L::FieldType::U32:
                    EXPECT_EQ(decoded.kind, ValueKind::Unsigned);
                    EXPECT_EQ(decoded.integer, values[i]);
                    break;
                case L::FieldType::S16:
                case L::FieldType::S32:
                    EXPECT_EQ(decoded.kind, ValueKind::Signed);
                    EXPECT_EQ(decoded.integer, values[i]);
                    break;
                case L::FieldType::F32:
                    EXPECT_EQ(decoded.kind, ValueKind::Float);
                    // The right side is a double while the field travelled as a 32-bit float. The
                    // two are equal because halves as small as these are exact in both types.
                    EXPECT_EQ(decoded.real, 1.5 + i);
                    break;
                case L::FieldType::Chars2:
                    EXPECT_EQ(decoded.kind, ValueKind::Chars);
                    EXPECT_EQ(decoded.chars, ">=");
                    break;
            }
        }
    }
}

TEST(Decoder, ShortAndUnknownPackets) {
    // A line scan chunk of 5 bytes: the tail holds what the packet holds.
    const Bytes scan = {146, 10, 5, 40, 0, 0, 0, 1, 2, 3, 4, 5};
    // Byte 2 is the count 5, the value 40 starts at byte 3, and the tail begins at byte 7.
    TraceRecord record = vslot::decode_packet(scan);
    EXPECT_EQ(record.name, "LINE_SCAN_OFFSET");
    ASSERT_EQ(record.fields.size(), 2u);
    EXPECT_EQ(record.fields[1].integer, 40);
    EXPECT_EQ(record.tail, (Bytes{1, 2, 3, 4, 5}));

    // A count larger than the packet: only the bytes that are there.
    record = vslot::decode_packet(Bytes{146, 10, 20, 0, 0, 0, 0, 9});
    EXPECT_EQ(record.tail, (Bytes{9}));

    // Fields the bytes do not hold in full are left out.
    record = vslot::decode_packet(Bytes{78, 10, 1, 0, 0xE8, 0x03});
    // Bytes 2 and 3 hold the axis, but just two of the four bytes of move_amount are there. The
    // code still finds the name, and the record ends up with one field instead of two.
    EXPECT_EQ(record.name, "FIXED_MOVE");
    ASSERT_EQ(record.fields.size(), 1u);
    EXPECT_EQ(record.fields[0].name, "axis");

    // A code without a layout is still reported as a number. The empty name is what marks it as
    // unknown.
    record = vslot::decode_packet(Bytes{64, 10, 1});
    EXPECT_EQ(record.code, 64);
    EXPECT_TRUE(record.name.empty());
    EXPECT_TRUE(record.fields.empty());

    // There is not even a code byte here, so the decoder has to check the length before it looks
    // at the first byte.
    record = vslot::decode_packet(Bytes{});
    EXPECT_TRUE(record.name.empty());
}

TEST(Decoder, EveryDirectLayoutNamesItsCellsAndReply) {
    // One pattern serves each width and sign: FE FF FF FF reads as 254 in one byte, 65534 in two,
    // 4294967294 in four unsigned bytes and -2 in four signed ones.
    const Bytes reply = {0xFE, 0xFF, 0xFF, 0xFF};
    for (const L::DirectLayout* layout : L::kDirectLayouts) {
        SCOPED_TRACE(layout->function);
        // The code comes first, followed by ten argument cells from cell 16 on. Cells that no
        // argument names stay 0.
        Bytes code_and_cells(11, 0);
        code_and_cells[0] = layout->code;
        for (uint8_t i = 0; i < layout->argument_count; ++i) {
            // Cell 16 lands at index 1 and cell 18 at index 3. Each argument gets a value of its
            // own, 0x40, 0x41 and so on, so two swapped arguments would be noticed.
            code_and_cells[1 + layout->arguments[i].cell - 16] = static_cast<uint8_t>(0x40 + i);
        }
        const TraceRecord record = vslot::decode_direct(code_and_cells, reply);
        EXPECT_EQ(record.kind, TraceKind::Direct);
        EXPECT_EQ(record.name, layout->function);
        ASSERT_EQ(record.fields.size(), layout->argument_count);
        for (uint8_t i = 0; i < layout->argument_count; ++i) {
            EXPECT_EQ(record.fields[i].name, layout->arguments[i].name);
            EXPECT_EQ(record.fields[i].integer, 0x40 + i);
        }
        switch (layout->reply) {
            case L::Reply::None:
                // Reply bytes were passed in, yet a command that has no reply in its layout must
                // not turn them into a result.
                EXPECT_FALSE(record.result);
                break;
            case L::Reply::U8:
                ASSERT_TRUE(record.result);
                EXPECT_EQ(record.result->integer, 0xFE);
                break;
            case L::Reply::U16:
                ASSERT_TRUE(record.result);
                EXPECT_EQ(record.result->integer, 0xFFFE);
                break;
            case L::Reply::U32:
                ASSERT_TRUE(record.result);
                EXPECT_EQ(record.result->integer, 0xFFFFFFFE);
                break;
            case L::Reply::S32:
                ASSERT_TRUE(record.result);
                EXPECT_EQ(record.result->integer, -2);
                break;
        }
        // Without the reply cells there is no result.
        EXPECT_FALSE(vslot::decode_direct(code_and_cells).result);
    }
}

// Decoding fills in the code, name and fields; the sequence number, time, slot and page do not
// come from the bytes, so they are set by hand. Several tests below share this record and compare
// its exact text, so a changed value here has to be changed there too.
TraceRecord fixed_move_record() {
    TraceRecord record = vslot::decode_packet(host::packet(L::kFixedMove, {1, -2}));
    record.sequence = 7;
    record.time_ms = 12.5;
    record.slot = 1;
    record.page = 5;
    return record;
}

// Cell 16 holds axis 2, and the reply E8 03 00 00 is 232 + 3 * 256 = 1000. Page 31 appears in the
// JSON form, whereas the text form writes "direct" in its place.
TraceRecord get_lp_record() {
    Bytes code_and_cells(11, 0);
    code_and_cells[0] = L::kGetLpDirect.code;
    code_and_cells[1] = 2;
    TraceRecord record = vslot::decode_direct(code_and_cells, Bytes{0xE8, 0x03, 0, 0});
    record.sequence = 8;
    record.time_ms = 0.25;
    record.slot = 3;
    record.page = 31;
    return record;
}

TEST(Format, OneRecordAsTextAndJson) {
    // The time is padded to twelve characters with three decimals and the page to two, so that
    // successive lines stay in columns.
    EXPECT_EQ(vslot::format_text(fixed_move_record()),
              "      12.500 ms  slot 1  page  5  FIXED_MOVE axis=1 move_amount=-2  "
              "[4E 0A 01 00 FE FF FF FF]");
    EXPECT_EQ(vslot::format_json(fixed_move_record()),
              R"({"seq":7,"t_ms":12.500,"slot":1,"kind":"packet","page":5,)"
              R"("bytes":"4E0A0100FEFFFFFF","code":78,"name":"FIXED_MOVE",)"
              R"("fields":{"axis":1,"move_amount":-2}})");

    // The text of a direct command shows neither its sequence number nor its raw cells. The JSON
    // below keeps both, along with the reply bytes, so it is the form that loses nothing.
    EXPECT_EQ(vslot::format_text(get_lp_record()),
              "       0.250 ms  slot 3  direct   GET_LP axis=2 -> 1000");
    EXPECT_EQ(vslot::format_json(get_lp_record()),
              R"({"seq":8,"t_ms":0.250,"slot":3,"kind":"direct","page":31,)"
              R"("bytes":"2902000000000000000000","reply":"E8030000","code":41,)"
              R"("name":"GET_LP","fields":{"axis":2},"result":1000})");
}

// A record that comes straight from a decoder has no time, slot or page. Both forms must leave
// those parts out instead of writing zeros for them.
TEST(Format, RecordsDecodedFromBytesAlone) {
    // The operator is two characters, '<' (3C) and a quotation mark (22), low byte first. The
    // quotation mark is chosen because both forms have to escape it inside their quoted strings.
    const TraceRecord condition =
        vslot::decode_packet(host::packet(L::kMpIf, {5, '<' | '"' << 8, -1}));
    EXPECT_EQ(vslot::format_text(condition),
              R"(MP_IF left=5 operator="<\"" right=-1  [D7 0A 05 00 00 00 3C 22 FF FF FF FF])");
    EXPECT_EQ(vslot::format_json(condition),
              R"({"kind":"packet","bytes":"D70A050000003C22FFFFFFFF","code":215,"name":"MP_IF",)"
              R"("fields":{"left":5,"operator":"<\"","right":-1}})");

    EXPECT_EQ(vslot::format_text(vslot::decode_packet(Bytes{64, 10})),
              "code 64 (unknown)  [40 0A]");
    // With a sequence number set, the time is written even though it is 0. The slot was not set,
    // so its column is missing.
    TraceRecord interrupt = vslot::decode_interrupt(33);
    interrupt.sequence = 2;
    EXPECT_EQ(vslot::format_text(interrupt), "       0.000 ms  interrupt  INTERRUPT cause=33");

    // The set-up that zarvik_ARC_3D sends for speed 1000, as the card sees it: the second
    // value of code 128 is the path's vector speed.
    EXPECT_EQ(vslot::format_text(vslot::decode_packet(
                  Bytes{128, 10, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 0x40, 0x42, 0x0F, 0})),
              "LINE_3D_INITIAL[2] value_4=1000 vector_speed=1000 value_6=1000000  "
              "[80 0A E8 03 00 00 E8 03 00 00 40 42 0F 00]");

    // This packet carries a program number but keeps the kind Packet, and the text says "into
    // program 9". That differs from a record of kind Statement, which also has a statement number.
    TraceRecord recorded = vslot::decode_packet(host::packet(L::kArcCw1, {100, 0}));
    recorded.page = 2;
    recorded.program = 9;
    EXPECT_EQ(vslot::format_text(recorded),
              "page  2  into program 9: ARC_CW[1] value_1=100 value_2=0  "
              "[65 0A 64 00 00 00 00 00 00 00]");
}

TEST(Format, JsonLinesReadBack) {
    // A statement is decoded like a packet and then given another kind, with a program and a
    // statement number in place of a page.
    TraceRecord statement = vslot::decode_packet(host::packet(L::kMpSetVar, {3, -4}));
    statement.kind = TraceKind::Statement;
    statement.sequence = 11;
    statement.time_ms = 1234.567;
    statement.slot = 0;
    statement.program = 4;
    statement.statement = 17;
    TraceRecord interrupt = vslot::decode_interrupt(0x81);
    interrupt.sequence = 12;
    interrupt.time_ms = 2000;
    interrupt.slot = 7;
    // This record has a tail and none of the optional parts, so it checks that what is missing
    // from the JSON is still missing after reading.
    const TraceRecord scan = vslot::decode_packet(Bytes{146, 10, 2, 0, 0, 0, 0, 0xAB, 0xCD});

    for (const TraceRecord& record :
         {fixed_move_record(), get_lp_record(), statement, interrupt, scan}) {
        SCOPED_TRACE(vslot::format_text(record));
        const std::optional<TraceRecord> read = vslot::parse_json(vslot::format_json(record));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, record);
    }
}

TEST(Format, ARecordWithoutASequenceNumberKeepsItsTime) {
    const std::optional<TraceRecord> read =
        vslot::parse_json(R"({"t_ms":12.500,"slot":1,"kind":"packet","bytes":"AA0A"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sequence, 0u);
    // Sequence 0 stands for having no sequence number, so it cannot show whether a time was given.
    // The timed flag carries that, and the text below prints the time because of it.
    EXPECT_TRUE(read->timed);
    EXPECT_EQ(vslot::format_text(*read), "      12.500 ms  slot 1  ENABLE_INT  [AA 0A]");
    // Writing the record again adds the code, name and fields, which were decoded from the bytes,
    // but does not invent a "seq" key.
    EXPECT_EQ(vslot::format_json(*read),
              R"({"t_ms":12.500,"slot":1,"kind":"packet","bytes":"AA0A","code":170,)"
              R"("name":"ENABLE_INT","fields":{}})");
    // Without a time there is none to keep.
    EXPECT_FALSE(vslot::parse_json(R"({"kind":"packet","bytes":"AA0A"})")->timed);
}

TEST(Format, TimesOfAnySizeAreWrittenInFullAndReadBack) {
    // In fixed notation the largest double has 309 digits before the point, and its negative a
    // sign as well. The formatter must neither cut such a number nor run over a buffer sized for
    // ordinary times.
    for (const double time_ms :
         {7.7e101, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()}) {
        TraceRecord record = get_lp_record();
        record.time_ms = time_ms;
        record.wait_ms = time_ms;
        const std::string line = vslot::format_json(record);
        const std::optional<TraceRecord> read = vslot::parse_json(line);
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(read->time_ms, time_ms);
        EXPECT_EQ(read->wait_ms, time_ms);
        // Formatting the parsed record must give the identical line, so repeated reading and
        // writing cannot drift.
        EXPECT_EQ(vslot::format_json(*read), line);
    }
}

TEST(Format, TheWaitOfAPacketOrADirectCommandIsWrittenAndReadBack) {
    TraceRecord record = get_lp_record();
    record.wait_ms = 2.25;
    EXPECT_EQ(vslot::format_text(record),
              "       0.250 ms  slot 3  direct   GET_LP axis=2 -> 1000  (waited 2.250 ms)");
    EXPECT_EQ(vslot::parse_json(vslot::format_json(record))->wait_ms, 2.25);
    // A wait of 0 means that there is none to show: the suffix disappears, and a line without it
    // reads back as 0.
    record.wait_ms = 0;
    EXPECT_EQ(vslot::format_text(record),
              "       0.250 ms  slot 3  direct   GET_LP axis=2 -> 1000");
    EXPECT_EQ(vslot::parse_json(vslot::format_json(record))->wait_ms, 0);
}

TEST(Format, TextLinesReadBack) {
    TraceRecord statement = vslot::decode_packet(host::packet(L::kMpSetVar, {3, -4}));
    statement.kind = TraceKind::Statement;
    statement.sequence = 11;
    statement.time_ms = 1234.5;
    statement.slot = 0;
    statement.program = 4;
    statement.statement = 17;
    TraceRecord interrupt = vslot::decode_interrupt(0x81);
    interrupt.sequence = 12;
    interrupt.time_ms = 2000;
    interrupt.slot = 7;
    // The set-up that zarvik_ARC_3D sends for speed 1000, as the card sees it: the second
    // value of code 128 is the path's vector speed.
    EXPECT_EQ(vslot::format_text(vslot::decode_packet(
                  Bytes{128, 10, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 0x40, 0x42, 0x0F, 0})),
              "LINE_3D_INITIAL[2] value_4=1000 vector_speed=1000 value_6=1000000  "
              "[80 0A E8 03 00 00 E8 03 00 00 40 42 0F 00]");

    TraceRecord recorded = vslot::decode_packet(host::packet(L::kArcCw1, {100, 0}));
    recorded.page = 2;
    recorded.program = 9;
    // A packet can carry a wait as well as a direct command, so the suffix has to be found after
    // the hex dump too.
    TraceRecord waited = fixed_move_record();
    waited.wait_ms = 500;
    // The cells after the code stay 0 because the text has no place for cells that no layout
    // names. Another value here would be lost and the comparison at the end would fail.
    Bytes unknown_cells(11, 0);
    unknown_cells[0] = 99;
    TraceRecord unknown = vslot::decode_direct(unknown_cells);
    // The line does not show the page of a direct command. The parser has to supply 31, so the
    // expected record must hold it.
    unknown.page = 31;
    TraceRecord stop_wait =
        vslot::decode_direct(Bytes{182, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0});
    stop_wait.page = 31;
    stop_wait.sequence = 3;
    stop_wait.time_ms = 565.125;
    stop_wait.slot = 1;
    stop_wait.wait_ms = 565.125;

    // The loop takes each record by value, because the body changes it to what the text can carry
    // before comparing.
    for (TraceRecord record : {fixed_move_record(), get_lp_record(), statement, interrupt, recorded,
                               waited, unknown, stop_wait, vslot::decode_packet(Bytes{64, 10})}) {
        const std::string line = vslot::format_text(record);
        SCOPED_TRACE(line);
        const std::optional<TraceRecord> read = vslot::parse_text(line);
        ASSERT_TRUE(read);
        EXPECT_EQ(vslot::format_text(*read), line);
        // The text has no sequence number, and no cells the layouts do not name.
        record.timed = record.sequence != 0;
        // This has to follow the assignment of timed, which is worked out from the sequence
        // number. For sequence 7 timed becomes true and the number is then cleared; the other way
        // round timed would be false.
        record.sequence = 0;
        EXPECT_EQ(*read, record);
    }
    // Each line lacks or contradicts something: a packet without its hex dump, the name SET_V over
    // the code of FIXED_MOVE, an argument GET_LP does not have, an unknown call, and a cause of
    // 300 that does not fit in a byte.
    for (const char* line :
         {"", "slot 1", "   0.000 ms  slot 1  page  3  FIXED_MOVE axis=1",
          "page 3  SET_V axis=1 v=5  [4E 0A 01 00 05 00 00 00]", "direct   GET_LP axis=2 speed=3",
          "direct   NO_SUCH_CALL", "interrupt  INTERRUPT cause=300", "4E 0A 01 00"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(vslot::parse_text(line));
    }
}

TEST(Format, ParseRejectsWhatIsNoRecord) {
    // The rules broken here include a missing or unknown kind, an odd number of hex digits, text
    // after the object, a page that is no whole number, two bytes for an interrupt, a negative
    // sequence number and a string that does not end.
    const char* lines[] = {
        "",
        "{}",
        R"({"kind":"packet"})",
        R"({"kind":"nonsense","bytes":"4E0A"})",
        R"({"kind":"packet","bytes":"4E0"})",
        R"({"kind":"packet","bytes":"4E0A"} trailing)",
        R"({"kind":"packet","bytes":"4E0A","page":1.5})",
        R"({"kind":"interrupt","bytes":"0102"})",
        R"({"kind":"packet","bytes":"4E0A","seq":-1})",
        R"({"kind":"packet","bytes":"4E0A","name":"x)",
        R"(["kind","packet"])",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(vslot::parse_json(line));
    }
    // Unknown keys and nested values are skipped.
    const std::optional<TraceRecord> read = vslot::parse_json(
        R"( { "note" : [1, {"a": "}"}, null, true] , "kind":"packet", "bytes":"4e 0a" } )");
    ASSERT_TRUE(read);
    // The closing brace inside the nested string must not end the object, and the hex digits may
    // be in lower case with spaces between them.
    EXPECT_EQ(read->bytes, (Bytes{0x4E, 0x0A}));
    // The input names neither code nor call, so the name can come only from decoding the bytes.
    EXPECT_EQ(read->name, "FIXED_MOVE");
}

TEST(Format, HexDumps) {
    struct Case {
        const char* text;
        // nullopt means that the text is refused. An empty text is accepted and gives an empty
        // vector, which is a different result.
        std::optional<Bytes> bytes;
    };
    // Spaces, commas, colons, newlines and a 0x prefix may stand between bytes. A single leftover
    // digit, a letter beyond F or a hyphen makes the whole text invalid.
    const Case cases[] = {
        {"4E 0A 01 00 E8 03 00 00", Bytes{0x4E, 0x0A, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00}},
        {"4e0a01", Bytes{0x4E, 0x0A, 0x01}},
        {"0x4E, 0x0A:ff\n", Bytes{0x4E, 0x0A, 0xFF}},
        {"", Bytes{}},
        {"4E 0", std::nullopt},
        {"4G", std::nullopt},
        {"4E-0A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vslot::parse_hex(c.text), c.bytes);
    }
}

}  // namespace
