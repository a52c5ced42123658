// zarvik-trace's input: trace files as vslot writes them, and hex dumps of packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input.h"
#include "suggest.h"
#include "trace/reader.h"
#include "vslot/firmware.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"

namespace {

using zarvik_trace::decode_input;
using zarvik_trace::InputKind;

// A few records of every kind, from a card that a host drove through the mailbox.
std::vector<vslot::TraceRecord> card_trace() {
    // Called at both ends, so the card plugged into slot 1 here does not meet whatever an earlier
    // test plugged in, and is not left behind for the next one.
    vslot::reset_all();
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
    vslot::plug(1, card);
    const auto write = [&](uint32_t offset, uint8_t value) { card->write(offset, value); };
    // The page goes to the sequence register first, then the bytes to the cells from 0 up, and the
    // 1 in the command cell last, so the packet is complete before that write.
    const auto send = [&](uint8_t page, std::vector<uint8_t> bytes) {
        write(zarvik::wire::REG_SEQUENCE, page);
        for (size_t i = 0; i < bytes.size(); ++i)
            write(zarvik::wire::cell_offset(static_cast<uint8_t>(i)), bytes[i]);
        write(zarvik::wire::cell_offset(zarvik::wire::kCommandCell), 1);
    };
    send(0, {170, 10});                          // ENABLE_INT
    // Multi-byte fields go low byte first: after the code and 10, the bytes 1, 0 give axis 1, and
    // E8 03 00 00 give 0x000003E8 = 1000.
    send(1, {78, 10, 1, 0, 0xE8, 0x03, 0, 0});   // FIXED_MOVE X 1000
    send(2, {201, 10, 4, 0});                    // MP_CREATE 4
    send(3, {210, 10, 1, 0, 0, 0, 2, 0, 0, 0});  // recorded MP_SET_VAR
    send(4, {202, 10});                          // MP_CLOSE
    // From here the command cell takes a command code instead of the 1 that ends a packet, so the
    // argument in cell 16 has to be written before the 41.
    write(zarvik::wire::REG_SEQUENCE, zarvik::wire::SEQ_DIRECT);
    write(zarvik::wire::cell_offset(16), 1);
    write(zarvik::wire::cell_offset(zarvik::wire::kCommandCell), 41);  // GET_LP X
    // Has to come before the trace is read: the tests below count on seven records, among them one
    // interrupt and a last time of 1000 ms.
    card->settle(10000);
    // The records are held in a vector of their own before the slots are reset, so what is
    // returned does not depend on the card staying plugged in.
    std::vector<vslot::TraceRecord> records = card->trace();
    vslot::reset_all();
    return records;
}

TEST(TraceInput, ReadsATraceFileBackRecordForRecord) {
    const std::vector<vslot::TraceRecord> records = card_trace();
    std::string file;
    // One record per line; the newline is added here, and decode_input splits on it.
    for (const vslot::TraceRecord& record : records) file += vslot::format_json(record) + "\n";

    const zarvik_trace::Decoded decoded = decode_input(file);
    EXPECT_EQ(decoded.kind, InputKind::Records);
    EXPECT_TRUE(decoded.errors.empty());
    EXPECT_EQ(decoded.records, records);

    // Checks the fixture as much as the reader: the equality above would also hold for a trace
    // that lacked an interrupt or a direct command.
    std::vector<vslot::TraceKind> kinds;
    for (const vslot::TraceRecord& record : decoded.records) kinds.push_back(record.kind);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), vslot::TraceKind::Interrupt), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), vslot::TraceKind::Direct), 1);
}

// What a text line gives back of a card's record: no sequence number, the time kept.
vslot::TraceRecord as_text_keeps(vslot::TraceRecord record) {
    // With the sequence number gone, this flag is what still marks the time as real; summarize
    // accepts either of the two.
    record.timed = true;
    record.sequence = 0;
    // A text line leaves out a wait of 0, so it comes back as no value; other waits are kept.
    if (record.wait_ms == 0.0) record.wait_ms.reset();
    if (record.kind == vslot::TraceKind::Direct) {
        // Only the cells that the layout names.
        record = *vslot::parse_text(vslot::format_text(record));
    }
    return record;
}

TEST(TraceInput, ReadsATextTraceAsZarvikRunAndVslotWriteIt) {
    const std::vector<vslot::TraceRecord> records = card_trace();
    std::string file = "\xEF\xBB\xBF\ntrace of the card in slot 1:\n";
    // The \r before each newline must be trimmed by the reader, or it would end up as part of the
    // record's text.
    for (const vslot::TraceRecord& record : records) file += vslot::format_text(record) + "\r\n";

    const zarvik_trace::Decoded decoded = decode_input(file);
    EXPECT_EQ(decoded.kind, InputKind::Text);
    // The message is evaluated only when the expectation fails, which means that errors holds at
    // least one entry for front() to return.
    EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front().message;
    // An ASSERT, because the loop below indexes both vectors by the same i.
    ASSERT_EQ(decoded.records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(vslot::format_text(records[i]));
        EXPECT_EQ(decoded.records[i], as_text_keeps(records[i]));
        EXPECT_EQ(decoded.lines[i], i + 3);
    }
    // A hex line in a text trace is named.
    const zarvik_trace::Decoded mixed = decode_input(vslot::format_text(records[0]) + "\nAA 0A\n");
    EXPECT_EQ(mixed.kind, InputKind::Text);
    ASSERT_EQ(mixed.errors.size(), 1u);
    EXPECT_EQ(mixed.errors[0].line, 2u);
}

TEST(TraceInput, AJsonRecordWithoutSequenceKeepsItsTimeInBothOutputs) {
    // The input has a time but no sequence number, and its bytes have no spaces. 250.5 must come
    // out as 250.500 in both formats, and AA0A as [AA 0A] with the name found from code 0xAA =
    // 170.
    const zarvik_trace::Decoded decoded =
        decode_input(R"({"t_ms":250.5,"slot":2,"kind":"packet","page":3,"bytes":"AA0A"})");
    ASSERT_EQ(decoded.records.size(), 1u);
    EXPECT_EQ(vslot::format_text(decoded.records[0]),
              "     250.500 ms  slot 2  page  3  ENABLE_INT  [AA 0A]");
    EXPECT_NE(vslot::format_json(decoded.records[0]).find(R"("t_ms":250.500)"), std::string::npos);
}

TEST(TraceReports, ASummaryCountsCommandsWaitsAndInterrupts) {
    std::string file;
    for (const vslot::TraceRecord& record : card_trace()) file += vslot::format_json(record) + "\n";
    const std::string summary = zarvik_trace::summarize(decode_input(file));
    // The seven records are the five packets, the GET_LP and the interrupt. "cause 1" is bit 0
    // shown as its value, 1 << 0. The rows are matched with their padding, so a change to a column
    // width in summarize must be repeated here.
    for (const char* line : {
             "records: 7 (5 packets, 1 direct commands, 0 program statements, 1 interrupts)\n",
             "card time: 0.000 ms to 1000.000 ms\n",
             "  FIXED_MOVE                        1        0           0\n",
             "  MP_SET_VAR                        1        0           0\n",
             "  GET_LP                            0        1           0\n",
             "  queued packet                     5       0.000       0.000       0.000\n",
             "  direct command                    1       0.000       0.000       0.000\n",
             "interrupts: 1 (cause 1: 1)\n",
             "packets given up: none in the trace",
         }) {
        EXPECT_NE(summary.find(line), std::string::npos) << line << "\nin\n" << summary;
    }
    // Percentiles of the waits, by nearest rank.
    std::string waits;
    // With waits of 1 to 200 each value equals its rank: p50 is rank 0.5 * 200 = 100, p99 is rank
    // 0.99 * 200 = 198, and the longest is 200.
    for (int i = 1; i <= 200; ++i) {
        vslot::TraceRecord record = vslot::decode_packet(std::vector<uint8_t>{170, 10});
        // Keeps the page in 0 to 29. It must not be negative, since summarize counts a packet's
        // wait only when it has a page.
        record.page = i % 30;
        record.wait_ms = i;
        waits += vslot::format_json(record) + "\n";
    }
    EXPECT_NE(
        zarvik_trace::summarize(decode_input(waits))
            .find("  queued packet                   200     100.000     198.000     200.000\n"),
        std::string::npos)
        << zarvik_trace::summarize(decode_input(waits));
}

TEST(TraceReports, TheFirstDifferenceWithItsContext) {
    const std::vector<vslot::TraceRecord> records = card_trace();
    std::string json, text;
    for (const vslot::TraceRecord& record : records) {
        json += vslot::format_json(record) + "\n";
        text += vslot::format_text(record) + "\n";
    }
    // The same run in its two formats.
    EXPECT_FALSE(zarvik_trace::first_difference(decode_input(json), decode_input(text), "a", "b"));

    std::vector<vslot::TraceRecord> changed = records;
    changed[5] = vslot::decode_packet(std::vector<uint8_t>{78, 10, 1, 0, 0xE9, 0x03, 0, 0});
    changed[5].sequence = records[5].sequence;
    changed[5].page = records[5].page;
    std::string other;
    for (const vslot::TraceRecord& record : changed) other += vslot::format_json(record) + "\n";
    const std::optional<std::string> difference = zarvik_trace::first_difference(
        decode_input(json), decode_input(other), "a.jsonl", "b.jsonl");
    ASSERT_TRUE(difference);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // report begins with the heading.
    EXPECT_EQ(difference->rfind("the traces differ at record 6 (a.jsonl:6, b.jsonl:6)\n", 0), 0u)
        << *difference;
    // The difference is at index 5 and three shared records come before it, so index 2 is the
    // earliest one shown.
    EXPECT_NE(difference->find("  " + vslot::format_text(records[2]) + "\n"), std::string::npos)
        << "three records before it";
    EXPECT_NE(difference->find("< " + vslot::format_text(records[5]) + "\n"), std::string::npos);
    EXPECT_NE(difference->find("> " + vslot::format_text(changed[5]) + "\n"), std::string::npos);

    // One trace ends first.
    const std::optional<std::string> shorter = zarvik_trace::first_difference(
        decode_input(json), decode_input(json.substr(0, json.find('\n') + 1)), "a", "b");
    ASSERT_TRUE(shorter);
    EXPECT_NE(shorter->find("at record 2 (a:2, b:end)"), std::string::npos) << *shorter;
    EXPECT_NE(shorter->find("- b ends here"), std::string::npos) << *shorter;
}

TEST(TraceInput, APathThatCannotBeReadIsRefusedWithTheSystemsReason) {
    struct Case {
        std::string path;
        const char* reason;
    };
    // A directory is tried as well as a missing file, and each must give its own reason. The
    // second text is the system's wording, so it ties the test to platforms that use it.
    const Case cases[] = {
        {testing::TempDir(), "it is a directory"},
        {testing::TempDir() + "no_such_trace_zarvik.jsonl", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text, reason;
        EXPECT_FALSE(zarvik_tools::read_input(c.path, text, reason));
        EXPECT_EQ(reason, c.reason);
    }
    const std::string path = testing::TempDir() + "zarvik_trace_input.txt";
    // Binary mode keeps the newline as one byte on every platform, so the exact comparison at the
    // end holds; it also replaces a file left by an earlier run.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("AA 0A\n", file);
    // Closing flushes the buffered bytes, which must be in the file before read_input opens it by
    // name.
    std::fclose(file);
    std::string text, reason;
    EXPECT_TRUE(zarvik_tools::read_input(path, text, reason));
    EXPECT_EQ(text, "AA 0A\n");
}

// The suggestion both tools give for a misspelt option (and zarvik-run for a function).
TEST(Suggestions, AMisspeltNameGetsTheClosestNames) {
    const std::string_view options[] = {"--json",    "--summary", "--diff", "--help",
                                        "--version", "--svg",     "--time", "--trace"};
    struct Case {
        const char* wanted;
        const char* suggestion;
    };
    // The misspellings cover a dropped letter (--sumary), a doubled one (--summmary), two swapped
    // (--jsno), an extra one (--tirace) and a missing dash (-json). A name close to nothing, or
    // only dashes, must give an empty string, so callers can append the result without a check.
    const Case cases[] = {
        {"--sumary", "; did you mean --summary?"},
        {"--summmary", "; did you mean --summary?"},
        {"--jsno", "; did you mean --json?"},
        {"-json", "; did you mean --json?"},
        {"--dif", "; did you mean --diff?"},
        {"--tim", "; did you mean --time?"},
        {"--sv", "; did you mean --svg?"},
        {"--tirace", "; did you mean --trace?"},
        {"--sjon", "; did you mean --json?"},
        // Equally close names are all given, in their order.
        {"--svon", "; did you mean --json or --svg?"},
        {"--frobnicate", ""},
        {"--", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(zarvik_tools::did_you_mean(c.wanted, options), c.suggestion);
    }
    // The closest three, and a key that decides what counts as the same spelling.
    const std::string_view names[] = {"SET_V", "SET_A", "SET_D", "SET_AV"};
    // The cast to unsigned char is needed because std::toupper is undefined for a negative char
    // other than EOF.
    const auto upper = [](std::string_view name) {
        std::string text;
        for (char c : name) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    // As SET_Q the name is one letter away from SET_V, SET_A and SET_D, but two edits from SET_AV,
    // which is left out.
    EXPECT_EQ(zarvik_tools::did_you_mean("set_q", names, upper),
              "; did you mean SET_V, SET_A or SET_D?");
    // Without the key, lower and upper case differ: four of the five characters are wrong for
    // SET_V, too many for a suggestion.
    EXPECT_EQ(zarvik_tools::did_you_mean("set_q", names), "");
}

TEST(TraceInput, DecodesAHexDumpOfPackets) {
    // Each packet uses another separator: spaces, then 0x with commas and a \r\n ending, then
    // colons with blanks around the line. The comment and the blank line yield neither records nor
    // errors.
    const zarvik_trace::Decoded decoded = decode_input(
        "# a dump of three packets\n"
        "4E 0A 01 00 E8 03 00 00\n"
        "\n"
        "0x48,0x0A,0x02,0x00,0xD0,0x07,0x00,0x00\r\n"
        "  D7:0A:28:00:00:00:3E:3D:08:00:00:00  \n");
    EXPECT_EQ(decoded.kind, InputKind::HexDump);
    EXPECT_TRUE(decoded.errors.empty());
    ASSERT_EQ(decoded.records.size(), 3u);
    // A dump carries no time, slot or page, so the text starts at the command name.
    EXPECT_EQ(vslot::format_text(decoded.records[0]),
              "FIXED_MOVE axis=1 move_amount=1000  [4E 0A 01 00 E8 03 00 00]");
    EXPECT_EQ(decoded.records[1].name, "SET_V");
    // D0 07 00 00, low byte first, is 0x07D0 = 2000.
    EXPECT_EQ(decoded.records[1].fields[1].integer, 2000);
    EXPECT_EQ(decoded.records[2].name, "MP_IF");
    // 3E 3D are the ASCII codes of > and =, so this field is read as characters and not as a
    // number.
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
    // With only skipped lines nothing settles the kind, so it keeps its initial value.
    EXPECT_EQ(decode_input("\n# nothing\n").kind, InputKind::Empty);
}

}  // namespace
