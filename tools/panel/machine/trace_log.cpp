/*
 * Collects the card's transfers in two stages, each with its own lock. The tap copies raw records
 * into a fixed array under raw_mutex_; take_new and last take kept_mutex_ and call drain, which
 * empties that array, decodes it and feeds both the history and the list of records not yet taken.
 * Where both locks are held, kept_mutex_ comes first, and the tap takes raw_mutex_ alone, so
 * decoding never holds up a transfer.
 */
#include "panel/machine/trace_log.h"

#include <algorithm>
#include <span>

namespace zarvik::panel {
namespace {

// One flag per thread, which stays set for the rest of that thread's life.
thread_local bool left_out = false;

}  // namespace

TraceLog::TraceLog(std::uint8_t card, std::function<double(std::uint64_t)> card_ms)
    : card_ms_(std::move(card_ms)), card_(card) {
    // Done in the body, once every member is built, because a transfer on another thread may reach
    // the tap at once.
    zarvikx_SET_TRACE(&TraceLog::tap, this);
}

TraceLog::~TraceLog() {
    zarvikx_SET_TRACE(nullptr, nullptr);
}

void TraceLog::set_card(std::uint8_t card) {
    // The tap compares card_ under this same lock.
    std::lock_guard lock(raw_mutex_);
    card_ = card;
}

void TraceLog::leave_out_this_thread() {
    left_out = true;
}

void TraceLog::tap(const zarvikx_trace_record* record, void* user) {
    if (left_out) return;
    auto* log = static_cast<TraceLog*>(user);
    std::lock_guard lock(log->raw_mutex_);
    if (record->card != log->card_) return;
    // When the store is full the new record is dropped and counted, and the older ones stay until
    // the next drain.
    if (log->raw_count_ == log->raw_.size()) {
        ++log->dropped_;
        return;
    }
    Raw& raw = log->raw_[log->raw_count_++];
    raw.slot = record->slot;
    raw.kind = record->kind;
    raw.page = record->page;
    raw.code = record->code;
    // Both lengths are capped at the size of Raw's arrays, so the copies below cannot run past
    // them.
    raw.length = std::min<std::uint8_t>(record->length, 32);
    raw.reply_length =
        record->reply != nullptr ? std::min<std::uint8_t>(record->reply_length, 4) : 0;
    std::copy_n(record->bytes, raw.length, raw.bytes.begin());
    if (raw.reply_length != 0) std::copy_n(record->reply, raw.reply_length, raw.reply.begin());
    raw.waited_us = record->waited_us;
    raw.time_us = record->time_us;
}

void TraceLog::drain() {
    std::vector<Raw> raws;
    {
        // The lock covers only the copy and the reset of the count; decoding runs after it is
        // released.
        std::lock_guard lock(raw_mutex_);
        raws.assign(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(raw_count_));
        raw_count_ = 0;
    }
    std::vector<trace::TraceRecord> records;
    records.reserve(raws.size());
    for (const Raw& raw : raws) {
        const std::span<const std::uint8_t> bytes(raw.bytes.data(), raw.length);
        trace::TraceRecord record;
        switch (raw.kind) {
            case ZARVIKX_TRACE_PACKET:
                record = trace::decode_packet(bytes);
                // Microseconds to milliseconds: 1500 becomes 1.5.
                record.wait_ms = raw.waited_us / 1000.0;
                break;
            case ZARVIKX_TRACE_DIRECT:
                record = trace::decode_direct(
                    bytes, std::span<const std::uint8_t>(raw.reply.data(), raw.reply_length));
                record.wait_ms = raw.waited_us / 1000.0;
                break;
            default:
                record = trace::decode_interrupt(raw.code);
                record.page = -1;
                break;
        }
        record.sequence = ++sequence_;  // under kept_mutex_, which drain's callers hold
        record.time_ms = card_ms_(raw.time_us);
        record.slot = raw.slot;
        if (raw.kind != ZARVIKX_TRACE_INTERRUPT) record.page = raw.page;
        records.push_back(std::move(record));
    }
    for (const trace::TraceRecord& record : records) {
        kept_.push_back(record);
        if (kept_.size() > kKept) kept_.pop_front();
    }
    fresh_.insert(fresh_.end(), records.begin(), records.end());
    // Calls of last() alone also fill fresh_, so it is held to 4096 records, the oldest going
    // first.
    if (fresh_.size() > raw_.size())
        fresh_.erase(fresh_.begin(), fresh_.end() - static_cast<std::ptrdiff_t>(raw_.size()));
}

std::vector<trace::TraceRecord> TraceLog::take_new() {
    std::lock_guard lock(kept_mutex_);
    drain();
    std::vector<trace::TraceRecord> records = std::move(fresh_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    fresh_.clear();
    return records;
}

std::vector<trace::TraceRecord> TraceLog::last() {
    std::lock_guard lock(kept_mutex_);
    // Records decoded here also stay in fresh_, so a later take_new still delivers them.
    drain();
    return {kept_.begin(), kept_.end()};
}

}  // namespace zarvik::panel
