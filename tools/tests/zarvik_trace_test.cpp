// zarvik-trace's input: trace files as vslot writes them, and hex dumps of packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "trace/reader.h"
#include "vslot/firmware.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"

namespace {

using zarvik_trace::decode_input;
using zarvik_trace::InputKind;

// A few records of every kind, from a card that a host drove through the mailbox.
std::vector<vslot::TraceRecord> card_trace() {
    vslot::reset_all();
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
    vslot::plug(1, card);
    const auto write = [&](uint32_t offset, uint8_t value) { card->write(offset, value); };
    const auto send = [&](uint8_t page, std::vector<uint8_t> bytes) {
        write(vslot::kRegSequence, page);
        for (size_t i = 0; i < bytes.size(); ++i)
            write(vslot::cell_offset(static_cast<uint8_t>(i)), bytes[i]);
        write(vslot::cell_offset(vslot::kCommandCell), 1);
    };
    send(0, {170, 10});                          // ENABLE_INT
    send(1, {78, 10, 1, 0, 0xE8, 0x03, 0, 0});   // FIXED_MOVE X 1000
    send(2, {201, 10, 4, 0});                    // MP_CREATE 4
    send(3, {210, 10, 1, 0, 0, 0, 2, 0, 0, 0});  // recorded MP_SET_VAR
    send(4, {202, 10});                          // MP_CLOSE
    write(vslot::kRegSequence, vslot::kDirectPage);
    write(vslot::cell_offset(16), 1);
    write(vslot::cell_offset(vslot::kCommandCell), 41);  // GET_LP X
    card->settle(10000);
    std::vector<vslot::TraceRecord> records = card->trace();
    vslot::reset_all();
    return records;
}

TEST(TraceInput, ReadsATraceFileBackRecordForRecord) {
    const std::vector<vslot::TraceRecord> records = card_trace();
    std::string file;
    for (const vslot::TraceRecord& record : records) file += vslot::format_json(record) + "\n";

    const zarvik_trace::Decoded decoded = decode_input(file);
    EXPECT_EQ(decoded.kind, InputKind::Records);
    EXPECT_TRUE(decoded.errors.empty());
    EXPECT_EQ(decoded.records, records);

    std::vector<vslot::TraceKind> kinds;
    for (const vslot::TraceRecord& record : decoded.records) kinds.push_back(record.kind);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), vslot::TraceKind::Interrupt), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), vslot::TraceKind::Direct), 1);
}

TEST(TraceInput, DecodesAHexDumpOfPackets) {
    const zarvik_trace::Decoded decoded = decode_input(
        "# a dump of three packets\n"
        "4E 0A 01 00 E8 03 00 00\n"
        "\n"
        "0x48,0x0A,0x02,0x00,0xD0,0x07,0x00,0x00\r\n"
        "  D7:0A:28:00:00:00:3E:3D:08:00:00:00  \n");
    EXPECT_EQ(decoded.kind, InputKind::HexDump);
    EXPECT_TRUE(decoded.errors.empty());
    ASSERT_EQ(decoded.records.size(), 3u);
    EXPECT_EQ(vslot::format_text(decoded.records[0]),
              "FIXED_MOVE axis=1 move_amount=1000  [4E 0A 01 00 E8 03 00 00]");
    EXPECT_EQ(decoded.records[1].name, "SET_V");
    EXPECT_EQ(decoded.records[1].fields[1].integer, 2000);
    EXPECT_EQ(decoded.records[2].name, "MP_IF");
    EXPECT_EQ(decoded.records[2].fields[1].chars, ">=");
}

TEST(TraceInput, NamesTheLinesItCannotReadAndDecodesTheOthers) {
    struct Case {
        const char* what;
        const char* input;
        InputKind kind;
        size_t records;
        size_t bad_line;
    };
    const Case cases[] = {
        {"a hex dump with a word in it", "4E 0A 01 00\nFIXED_MOVE 1\n15 0A 01 00\n",
         InputKind::HexDump, 2, 2},
        {"an odd number of hex digits", "4E 0A 01 0\n", InputKind::HexDump, 0, 1},
        {"a lone byte", "\n\n4E\n", InputKind::HexDump, 0, 3},
        {"a text trace line in a JSON trace",
         "{\"kind\":\"packet\",\"bytes\":\"AA0A\",\"code\":170}\n"
         "  0.000 ms  slot 1  page  0  ENABLE_INT  [AA 0A]\n",
         InputKind::Records, 1, 2},
        {"a JSON record without bytes", "{\"kind\":\"packet\",\"code\":170}\n", InputKind::Records,
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zarvik_trace::Decoded decoded = decode_input(c.input);
        EXPECT_EQ(decoded.kind, c.kind);
        EXPECT_EQ(decoded.records.size(), c.records);
        ASSERT_EQ(decoded.errors.size(), 1u);
        EXPECT_EQ(decoded.errors[0].line, c.bad_line);
    }
    EXPECT_EQ(decode_input("\n# nothing\n").kind, InputKind::Empty);
}

}  // namespace
