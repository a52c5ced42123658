// A session traced through the library's trace tap and written by tools/tap's JSON writer
// reads back in zarvik-trace as the virtual card's own trace of the same session: the same
// commands, fields, replies and pages, in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "trace/reader.h"
#include "vslot/firmware.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"
#include "zarvik.h"
#include "zarvik_trace_json.h"

namespace {

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;

// What both traces know of a record.
struct Shown {
    vslot::TraceKind kind;
    std::string name;
    std::vector<vslot::TraceField> fields;
    std::optional<vslot::TraceField> result;
    std::vector<uint8_t> packet_bytes;  // a packet's bytes; a direct command's cells differ
    int page;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const std::vector<vslot::TraceRecord>& records) {
    std::vector<Shown> out;
    for (const vslot::TraceRecord& r : records)
        out.push_back({r.kind, r.name, r.fields, r.result,
                       r.kind == vslot::TraceKind::Packet ? r.bytes : std::vector<uint8_t>{},
                       r.page});
    return out;
}

std::string file_text(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

TEST(TraceTapSession, ReadsBackAsTheVirtualCardsTraceOfTheSameSession) {
    vslot::reset_all();
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::real_time());
    vslot::plug(kSlot, card);
    ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
    card->clear_trace();

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    zarvik_trace_json writer;
    zarvik_trace_json_open(&writer, file);
    zarvikx_SET_TRACE(zarvik_trace_json_write, &writer);
    zarvik_SET_MAX_V(kCard, 1, 200000);
    zarvik_SET_V(kCard, 1, 2000);
    zarvik_ARC_CW(kCard, 3, -400, 0, 500);
    zarvik_GET_LP(kCard, 1);
    zarvik_WRITE_VAR(kCard, 7, -5);
    EXPECT_EQ(zarvik_READ_VAR(kCard, 7), -5);
    zarvik_GET_CV(kCard, 1);
    zarvik_GET_ERROR_CODE(kCard, 2);
    zarvikx_SET_TRACE(nullptr, nullptr);
    card->settle(1000);

    const zarvik_trace::Decoded decoded = zarvik_trace::decode_input(file_text(file));
    std::fclose(file);
    EXPECT_EQ(decoded.kind, zarvik_trace::InputKind::Records);
    EXPECT_TRUE(decoded.errors.empty());
    const std::vector<vslot::TraceRecord> own = card->trace();
    vslot::reset_all();

    ASSERT_EQ(decoded.records.size(), 10u);
    EXPECT_EQ(shown(decoded.records), shown(own));
    for (const vslot::TraceRecord& record : decoded.records) {
        EXPECT_EQ(record.slot, kSlot);
        EXPECT_FALSE(record.name.empty());
        EXPECT_TRUE(record.wait_ms.has_value());
    }
}

}  // namespace
