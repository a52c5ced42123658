// The scripted register device. A REG_SEQUENCE value beyond the last page selects no page:
// its cells read 0 and keep nothing, but every access is still recorded.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "vslot/vslot.h"

namespace vslot {

namespace wire = zarvik::wire;

namespace {
// Enough for any single test, so that recording never allocates while the library runs.
constexpr size_t kAccessCapacity = size_t{1} << 16;
}  // namespace

// Reserves room for 65536 records up front; recording beyond that still works, but the vector then
// has to grow inside the lock.
ScriptedDevice::ScriptedDevice() {
    accesses_.reserve(kAccessCapacity);
}

// The card id answers on whatever page is selected. For a cell, a forced value wins over the
// command cell's script, and the script wins over stored contents. Without an active script the
// command cell reads 0, whatever was written to it.
uint8_t ScriptedDevice::read(uint32_t offset) {
    std::lock_guard lock(mutex_);
    uint8_t value = 0;
    const int cell = wire::cell_at(offset);
    if (offset == wire::REG_CARD_ID) {
        value = card_id_;
    } else if (cell >= 0 && selected_ < wire::kPageCount) {
        const Forced& forced = forced_[selected_][cell];
        if (forced.active) {
            value = forced.value;
        } else if (cell == wire::kCommandCell) {
            Script& script = scripts_[selected_];
            if (script.active) {
                // Each unforced read uses up one scripted value, and after the last one the
                // closing value repeats.
                value =
                    script.next < script.reads.size() ? script.reads[script.next++] : script.then;
            }
        } else {
            value = cells_[selected_][cell];
        }
    }
    accesses_.push_back({false, offset, value, selected_});
    return value;
}

void ScriptedDevice::write(uint32_t offset, uint8_t value) {
    std::lock_guard lock(mutex_);
    // Recorded before the write takes effect, so a page change is logged under the page that was
    // selected until then.
    accesses_.push_back({true, offset, value, selected_});
    const int cell = wire::cell_at(offset);
    if (offset == wire::REG_SEQUENCE) {
        selected_ = value;
    } else if (cell >= 0 && selected_ < wire::kPageCount) {
        cells_[selected_][cell] = value;
        // A nonzero code written to the direct page's command cell plays its registered reply at
        // once. The reply is copied from cell 0 onwards, over whatever was there; cells past a
        // short reply keep their contents.
        if (selected_ == wire::SEQ_DIRECT && cell == wire::kCommandCell && value != 0 &&
            has_reply_[value]) {
            const std::vector<uint8_t>& reply = replies_[value];
            std::copy_n(reply.begin(), std::min<size_t>(reply.size(), wire::kCellCount),
                        cells_[wire::SEQ_DIRECT]);
        }
    }
}

void ScriptedDevice::set_card_id(uint8_t id) {
    std::lock_guard lock(mutex_);
    card_id_ = id;
}

// Replaces the page's script and starts it from the beginning. With reads {5, 5} and then 0, the
// command cell gives 5, 5, 0, 0 and so on.
void ScriptedDevice::script_command_cell(uint8_t page, std::vector<uint8_t> reads, uint8_t then) {
    if (page >= wire::kPageCount) return;
    std::lock_guard lock(mutex_);
    scripts_[page] = Script{std::move(reads), 0, then, true};
}

void ScriptedDevice::on_direct(uint8_t code, std::vector<uint8_t> reply) {
    std::lock_guard lock(mutex_);
    replies_[code] = std::move(reply);
    has_reply_[code] = true;
}

// Forcing changes what reads return, not what is stored: writes still reach the cell underneath
// and show again after clear_forced. A forced command cell does not advance its script.
void ScriptedDevice::force_cell(uint8_t page, uint8_t cell, uint8_t value) {
    if (page >= wire::kPageCount || cell >= wire::kCellCount) return;
    std::lock_guard lock(mutex_);
    forced_[page][cell] = Forced{true, value};
}

void ScriptedDevice::clear_forced() {
    std::lock_guard lock(mutex_);
    for (auto& page : forced_) std::fill(std::begin(page), std::end(page), Forced{});
}

// Stores directly, without recording an access or triggering a direct reply.
void ScriptedDevice::set_cell(uint8_t page, uint8_t cell, uint8_t value) {
    if (page >= wire::kPageCount || cell >= wire::kCellCount) return;
    std::lock_guard lock(mutex_);
    cells_[page][cell] = value;
}

// Gives the stored contents, which differ from what read returns while the cell is forced.
uint8_t ScriptedDevice::cell(uint8_t page, uint8_t cell) const {
    if (page >= wire::kPageCount || cell >= wire::kCellCount) return 0;
    std::lock_guard lock(mutex_);
    return cells_[page][cell];
}

uint8_t ScriptedDevice::selected_page() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

// Returns a copy, so the caller can inspect it while other threads go on recording.
std::vector<ScriptedDevice::Access> ScriptedDevice::accesses() const {
    std::lock_guard lock(mutex_);
    return accesses_;
}

void ScriptedDevice::clear_accesses() {
    std::lock_guard lock(mutex_);
    accesses_.clear();
    accesses_.reserve(kAccessCapacity);
}

}  // namespace vslot
