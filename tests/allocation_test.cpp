// The command paths allocate nothing: every operator new in the process is counted while
// the library runs queued packets and direct commands against a card that is always ready.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "allocation_count.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

class Allocations : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        device = std::make_shared<vslot::ScriptedDevice>();
        device->on_direct(204, {1, 2, 3, 4});
        vslot::plug(1, device);
        ASSERT_EQ(zarvik_REGISTRATION(0, 1), 1);
    }
    void TearDown() override { vslot::reset_all(); }

    template <typename Calls>
    uint64_t count(Calls calls) {
        device->clear_accesses();
        const uint64_t before = allocation_count::so_far();
        for (int i = 0; i < 100; ++i) calls();
        return allocation_count::so_far() - before;
    }

    std::shared_ptr<vslot::ScriptedDevice> device;
};

TEST_F(Allocations, QueuedPacketPathAllocatesNothing) {
    EXPECT_EQ(count([] {
                  DWtoB(0, 1000, 4);
                  LtoB(0, -1, 8);
                  WRITE_DATA(0);
              }),
              0u);
}

TEST_F(Allocations, DirectCommandPathAllocatesNothing) {
    EXPECT_EQ(count([] { zarvik_GET_FW_VERSION(0); }), 0u);
    EXPECT_EQ(count([] { zarvik_CHECK_RTC(0); }), 0u);
}

// One representative of each kind of command path: one packet, several packets under one
// hold, a direct query, the two-exchange speed query, a recorded query, a stop and its
// release, and an arc planned on the host.
void count_record(const zarvikx_trace_record* record, void* user) {
    *static_cast<uint64_t*>(user) += record->length;
}

// With the trace tap off, and on: the tap hands records that point into the library's own
// storage, and allocates nothing either.
class CommandFamilies : public Allocations, public ::testing::WithParamInterface<bool> {};

TEST_P(CommandFamilies, AllocateNothing) {
    const bool tapped = GetParam();
    uint64_t traced_bytes = 0;
    if (tapped) zarvikx_SET_TRACE(count_record, &traced_bytes);
    const int32_t mid[3] = {100, 100, 0};
    const int32_t end[3] = {200, 0, 0};
    EXPECT_EQ(count([&] {
                  zarvik_SET_MAX_V(0, 1, 258);
                  zarvik_CONTINUE_INTP(0, 1, 2, 3, 4, 5, 6, 7, 8);
                  zarvik_RECTANGLE(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
                  zarvik_GET_LP(0, 1);
                  zarvik_GET_CV(0, 1);
                  zarvik_MP_CREATE(0, 1);
                  zarvik_GET_EP(0, 1);
                  zarvik_MP_CLOSE(0);
                  zarvik_STOP_SLOWLY(0, 1);
                  zarvik_CLEAR_STOP(0);
                  zarvik_ARC_3D(0, 1, 2, 3, mid, end, 1, 1000);
              }),
              0u);
    zarvikx_SET_TRACE(nullptr, nullptr);
    EXPECT_EQ(traced_bytes != 0, tapped);
}

INSTANTIATE_TEST_SUITE_P(TraceTap, CommandFamilies, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "TapOn" : "TapOff";
                         });

}  // namespace
