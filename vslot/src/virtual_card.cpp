// The minimal virtual card: the mailbox as the card keeps it, taking queued packets and
// running direct commands at once, inside the write that hands them over.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "vslot/vslot.h"

namespace vslot {

namespace {
// A direct command takes its arguments from cells 16 to 25.
constexpr uint8_t kFirstArgumentCell = 16;
constexpr uint8_t kArgumentCells = 10;
constexpr uint8_t kFirmwareVersionCode = 204;
}  // namespace

VirtualCard::VirtualCard(uint8_t card_id) : card_id_(card_id) {}

VirtualCard::~VirtualCard() = default;

uint8_t VirtualCard::read(uint32_t offset) {
    std::lock_guard lock(mutex_);
    if (offset == kRegCardId) return card_id_;
    const int cell = cell_at(offset);
    if (cell < 0 || selected_ >= kPageCount) return 0;
    return cells_[selected_][cell];
}

void VirtualCard::write(uint32_t offset, uint8_t value) {
    std::lock_guard lock(mutex_);
    if (offset == kRegSequence) {
        selected_ = value;
        return;
    }
    const int cell = cell_at(offset);
    if (cell < 0 || selected_ >= kPageCount) return;
    uint8_t* cells = cells_[selected_];
    cells[cell] = value;

    if (selected_ == kDirectPage) {
        if (cell != kCommandCell || value == 0) return;
        Record record{true, kDirectPage, {value}};
        record.bytes.insert(record.bytes.end(), cells + kFirstArgumentCell,
                            cells + kFirstArgumentCell + kArgumentCells);
        if (run_direct(value, cells)) cells[kCommandCell] = 0;
        log_.push_back(std::move(record));
    } else if (selected_ < kQueuedPages) {
        if (cell != kCommandCell) {
            written_extent_[selected_] =
                std::max(written_extent_[selected_], static_cast<uint8_t>(cell + 1));
        } else if (value == 1) {
            take_pending_pages();
        }
    }
}

void VirtualCard::set_direct_reply(uint8_t code, std::vector<uint8_t> reply) {
    std::lock_guard lock(mutex_);
    replies_[code] = std::move(reply);
    has_reply_[code] = true;
}

std::vector<VirtualCard::Record> VirtualCard::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void VirtualCard::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void VirtualCard::take_packet(uint8_t, const uint8_t*, uint8_t) {}

bool VirtualCard::run_direct(uint8_t code, uint8_t* direct_cells) {
    if (has_reply_[code]) {
        const std::vector<uint8_t>& reply = replies_[code];
        std::copy_n(reply.begin(), std::min<size_t>(reply.size(), kCellCount), direct_cells);
    } else if (code == kFirmwareVersionCode) {
        for (int i = 0; i < 4; ++i) {
            direct_cells[i] = static_cast<uint8_t>(kFirmwareVersion >> (8 * i));
        }
    }
    return true;
}

// The card takes queued pages in ring order. One pass goes round the ring from the page
// after the last one taken and takes every page whose command cell holds 1, in the order
// met; a page waiting behind another is thus never taken before it. The pass starts
// wherever the host's ring does, so that the first packet after a registration without a
// reset (page 1), or after a reset (page 0), is found as well.
void VirtualCard::take_pending_pages() {
    const uint8_t start = next_page_;
    for (uint8_t step = 0; step < kQueuedPages; ++step) {
        const uint8_t page = static_cast<uint8_t>((start + step) % kQueuedPages);
        uint8_t* cells = cells_[page];
        if (cells[kCommandCell] != 1) continue;
        const uint8_t length = written_extent_[page];
        take_packet(page, cells, length);
        log_.push_back(Record{false, page, std::vector<uint8_t>(cells, cells + length)});
        cells[kCommandCell] = 0;
        written_extent_[page] = 0;
        next_page_ = static_cast<uint8_t>((page + 1) % kQueuedPages);
    }
}

}  // namespace vslot
