/*
 * Puts a firmware model behind the VirtualCard interface. plug_virtual_card clears the slots and
 * builds a VslotCard, which plugs its model into the slot library; clock() gives out clocks on the
 * same model, and firmware_card hands the model itself to callers. The model is held by shared
 * pointers, so a clock stays usable after the VslotCard is gone.
 */
#include "panel/machine/vslot_card.h"

#include <chrono>
#include <thread>
#include <utility>

#include "vslot/vslot.h"

namespace zarvik::panel {
namespace {

// The virtual card's clock: its waits pass the card's time, scaled as the card runs.
class VslotClock final : public gcode::CardClock {
  public:
    VslotClock(std::shared_ptr<vslot::FirmwareCard> card, double factor)
        : card_(std::move(card)), factor_(factor) {}
    double now_ms() override { return card_->now_ms(); }
    void wait_ms(double ms) override {
        // `ms` counts card time: at a factor of 10, a wait of 50 ms sleeps 5 ms on the host.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / factor_));
    }

  private:
    std::shared_ptr<vslot::FirmwareCard> card_;
    double factor_;
};

class VslotCard final : public VirtualCard {
  public:
    VslotCard(std::uint8_t slot, vslot::TimeSetting time)
        : card_(std::make_shared<vslot::FirmwareCard>(time)) {
        vslot::plug(slot, card_);
    }
    void move(std::uint8_t from, std::uint8_t to) override {
        // Without this the card would be pulled out and plugged back into its own slot.
        if (from == to) return;
        // The old slot is emptied first, so the card never sits in two slots.
        vslot::plug(from, nullptr);
        vslot::plug(to, card_);
    }
    std::unique_ptr<gcode::CardClock> clock() const override {
        return std::make_unique<VslotClock>(card_, time_factor());
    }
    double time_factor() const override {
        const vslot::TimeSetting time = card_->time_setting();
        // The factor is read only in scaled mode; any other mode counts as one to one.
        return time.mode == vslot::TimeMode::Scaled ? time.factor : 1.0;
    }
    const std::shared_ptr<vslot::FirmwareCard>& card() const { return card_; }

  private:
    std::shared_ptr<vslot::FirmwareCard> card_;
};

}  // namespace

bool builds_virtual_card() {
    return true;
}

std::unique_ptr<VirtualCard> plug_virtual_card(std::uint8_t slot, bool real_time,
                                               double time_factor) {
    // Must come before the construction, which plugs the new card in; a later reset would clear it
    // away again.
    vslot::reset_all();
    return std::make_unique<VslotCard>(slot, real_time ? vslot::TimeSetting::real_time()
                                                       : vslot::TimeSetting::scaled(time_factor));
}

// The cast is unchecked: passing another kind of VirtualCard would be undefined behaviour.
std::shared_ptr<vslot::FirmwareCard> firmware_card(const VirtualCard& card) {
    // Every virtual card of this build is a VslotCard.
    return static_cast<const VslotCard&>(card).card();
}

}  // namespace zarvik::panel
