// The minimal virtual card: the mailbox as the card keeps it, taking queued packets and
// running direct commands at once, inside the write that hands them over.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "vslot/vslot.h"
#include "wire/layouts.h"
#include "wire/little_endian.h"

namespace vslot {

namespace wire = zarvik::wire;

VirtualCard::VirtualCard(uint8_t card_id) : card_id_(card_id) {}

VirtualCard::~VirtualCard() = default;

uint8_t VirtualCard::read(uint32_t offset) {
    std::lock_guard lock(mutex_);
    return read_register(offset);
}

void VirtualCard::write(uint32_t offset, uint8_t value) {
    std::lock_guard lock(mutex_);
    write_register(offset, value);
}

uint8_t VirtualCard::read_register(uint32_t offset) {
    if (offset == wire::REG_CARD_ID) return card_id_;
    const int cell = wire::cell_at(offset);
    if (cell < 0 || selected_ >= wire::kPageCount) return 0;
    return cells_[selected_][cell];
}

void VirtualCard::write_register(uint32_t offset, uint8_t value) {
    if (offset == wire::REG_SEQUENCE) {
        selected_ = value;
        return;
    }
    const int cell = wire::cell_at(offset);
    if (cell < 0 || selected_ >= wire::kPageCount) return;
    uint8_t* cells = cells_[selected_];
    cells[cell] = value;

    if (selected_ == wire::SEQ_DIRECT) {
        if (cell != wire::kCommandCell || value == 0) return;
        uint8_t code_and_arguments[1 + wire::kArgumentCellCount] = {value};
        std::copy_n(cells + wire::kFirstArgumentCell, wire::kArgumentCellCount,
                    code_and_arguments + 1);
        add_to_log(true, wire::SEQ_DIRECT, code_and_arguments, sizeof code_and_arguments);
        direct_started(value);
    } else if (selected_ < wire::kQueuedPages) {
        if (cell != wire::kCommandCell) {
            written_extent_[selected_] =
                std::max(written_extent_[selected_], static_cast<uint8_t>(cell + 1));
        } else if (value == 1) {
            pending_pages_ |= 1u << selected_;
            page_handed_over();
        } else {
            pending_pages_ &= ~(1u << selected_);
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
    std::vector<Record> records;
    records.reserve(log_.size());
    for (const LogEntry& entry : log_) {
        records.push_back(
            {entry.direct, entry.page, {entry.bytes.begin(), entry.bytes.begin() + entry.length}});
    }
    return records;
}

void VirtualCard::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void VirtualCard::page_handed_over() {
    take_pending_pages();
}

void VirtualCard::direct_started(uint8_t code) {
    uint8_t* cells = cells_[wire::SEQ_DIRECT];
    if (run_direct(code, cells)) cells[wire::kCommandCell] = 0;
}

void VirtualCard::take_packet(uint8_t, const uint8_t*, uint8_t) {}

bool VirtualCard::run_direct(uint8_t code, uint8_t* direct_cells) {
    if (!apply_set_reply(code, direct_cells) && code == zarvik::layout::kGetFwVersionDirect.code) {
        wire::split_le(kFirmwareVersion, direct_cells, 4);
    }
    return true;
}

bool VirtualCard::apply_set_reply(uint8_t code, uint8_t* direct_cells) const {
    if (!has_reply_[code]) return false;
    const std::vector<uint8_t>& reply = replies_[code];
    std::copy_n(reply.begin(), std::min<size_t>(reply.size(), wire::kCellCount), direct_cells);
    return true;
}

// The card takes queued pages in ring order. The search goes round the ring from the page
// after the last one taken, so that a page waiting behind another is never taken before
// it, and it starts wherever the host's ring does: the first packet after a registration
// without a reset (page 1), or after a reset (page 0), is found as well.
bool VirtualCard::next_pending_page(uint8_t& page) const {
    if (pending_pages_ == 0) return false;
    const uint32_t from_next = pending_pages_ & (~0u << next_page_);
    page = static_cast<uint8_t>(std::countr_zero(from_next != 0 ? from_next : pending_pages_));
    return true;
}

void VirtualCard::take_page(uint8_t page) {
    uint8_t* cells = cells_[page];
    const uint8_t length = written_extent_[page];
    take_packet(page, cells, length);
    add_to_log(false, page, cells, length);
    cells[wire::kCommandCell] = 0;
    pending_pages_ &= ~(1u << page);
    written_extent_[page] = 0;
    next_page_ = static_cast<uint8_t>((page + 1) % wire::kQueuedPages);
}

void VirtualCard::drop_pending_pages() {
    for (uint8_t page = 0; page < wire::kQueuedPages; ++page) {
        if (cells_[page][wire::kCommandCell] == 1) cells_[page][wire::kCommandCell] = 0;
        written_extent_[page] = 0;
    }
    pending_pages_ = 0;
    next_page_ = 0;
}

// Past its capacity the log drops its older half, so that a card that runs for long keeps
// bounded memory.
void VirtualCard::add_to_log(bool direct, uint8_t page, const uint8_t* bytes, uint8_t length) {
    if (log_.size() >= kLogCapacity) {
        log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(kLogCapacity / 2));
    }
    LogEntry& entry = log_.emplace_back(LogEntry{direct, page, length, {}});
    std::copy_n(bytes, length, entry.bytes.begin());
}

void VirtualCard::take_pending_pages() {
    uint8_t page = 0;
    while (next_pending_page(page)) take_page(page);
}

}  // namespace vslot
