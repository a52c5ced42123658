// The card's transfers as the library's trace tap hands them over: copied in the tap (with
// the card's lock held, so it only copies), decoded later on the poller's thread with the
// project's trace decoder. The panel's own reads of the state are left out, so that the log
// shows what the page and the programs asked of the card.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "trace/decoder.h"
#include "zarvik.h"

namespace zarvik::panel {

class TraceLog {
  public:
    // `card_ms` turns the tap's monotonic time (microseconds) into the card's time.
    TraceLog(std::uint8_t card, std::function<double(std::uint64_t)> card_ms);
    ~TraceLog();  // ends the tap
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    void set_card(std::uint8_t card);
    // The calling thread's transfers stay out of the log (the poller's reads).
    static void leave_out_this_thread();

    // The records since the last call, decoded; they are also kept among the last ones.
    std::vector<trace::TraceRecord> take_new();
    // The last records kept, oldest first, up to the tap's latest.
    std::vector<trace::TraceRecord> last();
    static constexpr std::size_t kKept = 200;

  private:
    struct Raw {
        std::uint8_t slot, kind, page, code, length, reply_length;
        std::array<std::uint8_t, 32> bytes;
        std::array<std::uint8_t, 4> reply;
        std::uint32_t waited_us;
        std::uint64_t time_us;
    };
    static void tap(const zarvikx_trace_record* record, void* user);

    std::function<double(std::uint64_t)> card_ms_;
    // The tap's side: a bounded store that the tap only copies into.
    std::mutex raw_mutex_;
    std::uint8_t card_;
    std::array<Raw, 4096> raw_{};
    std::size_t raw_count_ = 0;
    std::uint64_t dropped_ = 0;
    // Decodes what the tap copied since the last time.
    void drain();
    // The decoded side.
    std::mutex kept_mutex_;
    std::deque<trace::TraceRecord> kept_;
    std::vector<trace::TraceRecord> fresh_;  // not yet taken by take_new
    std::uint64_t sequence_ = 0;
};

}  // namespace zarvik::panel
