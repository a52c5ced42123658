// What a tool that runs the stepped clock for the host needs to see of the card: how far its
// next event is, a host wait that can never end, and the packets still waiting.
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "vslot/firmware.h"

namespace vslot {

namespace wire = zarvik::wire;

double FirmwareCard::ms_to_next_event() const {
    std::lock_guard lock(mutex_);
    return next_event_time() - model_time_;
}

std::optional<FirmwareCard::HostWait> FirmwareCard::wait_without_end() const {
    std::lock_guard lock(mutex_);
    if (time_.mode != TimeMode::Stepped || paused_ || last_busy_poll_ < 0 ||
        std::isfinite(next_event_time()))
        return std::nullopt;
    HostWait wait;
    wait.page = static_cast<uint8_t>(last_busy_poll_);
    if (wait.page == wire::SEQ_DIRECT) {
        if (!pending_.active) return std::nullopt;
        wait.direct = true;
        // The code, then the argument cells it started with, as a direct record holds them.
        wait.bytes.push_back(pending_.code);
        wait.bytes.insert(
            wait.bytes.end(), pending_.latched.begin() + wire::kFirstArgumentCell,
            pending_.latched.begin() + wire::kFirstArgumentCell + wire::kArgumentCellCount);
        return wait;
    }
    uint8_t head = 0;
    if (!next_pending_page(head)) return std::nullopt;
    const uint8_t* cells = page_cells(head);
    wait.bytes.assign(cells, cells + pending_length(head));
    return wait;
}

std::vector<FirmwareCard::WaitingPacket> FirmwareCard::waiting_packets() const {
    std::lock_guard lock(mutex_);
    std::vector<WaitingPacket> waiting;
    uint8_t page = 0;
    if (!next_pending_page(page)) return waiting;
    for (uint8_t i = 0; i < wire::kQueuedPages;
         ++i, page = static_cast<uint8_t>((page + 1) % wire::kQueuedPages)) {
        const uint8_t* cells = page_cells(page);
        if (cells[wire::kCommandCell] != 1) continue;
        waiting.push_back({page, std::vector<uint8_t>(cells, cells + pending_length(page))});
    }
    return waiting;
}

}  // namespace vslot
