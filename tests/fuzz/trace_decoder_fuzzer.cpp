// The trace decoder on any bytes: decoding a packet or a direct command never reads past
// its input, a decoded record survives its own JSON line unchanged, and the hex and JSON
// readers take any text.
//
// Input: a first byte that picks what to decode, then the bytes or the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "trace/decoder.h"

namespace {

enum Mode : uint8_t { kPacket, kDirect, kText, kModeCount };

// A record and what its JSON line reads back as must format to the same line.
void check_round_trip(const zarvik::trace::TraceRecord& record) {
    const std::string line = zarvik::trace::format_json(record);
    const auto back = zarvik::trace::parse_json(line);
    if (!back || zarvik::trace::format_json(*back) != line) std::abort();
    (void)zarvik::trace::format_text(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] % kModeCount) {
        case kPacket: {
            const zarvik::trace::TraceRecord record = zarvik::trace::decode_packet(rest);
            if (!record.name.empty() && (rest.empty() || record.code != rest[0])) std::abort();
            check_round_trip(record);
            break;
        }
        case kDirect: {
            const size_t cells = rest.size() < 11 ? rest.size() : 11;
            check_round_trip(zarvik::trace::decode_direct(rest.first(cells), rest.subspan(cells)));
            break;
        }
        default: {
            const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
            if (const auto bytes = zarvik::trace::parse_hex(text)) {
                std::string again;
                for (uint8_t byte : *bytes) {
                    static constexpr char kDigits[] = "0123456789ABCDEF";
                    again += kDigits[byte >> 4];
                    again += kDigits[byte & 15];
                    again += ' ';
                }
                const auto twice = zarvik::trace::parse_hex(again);
                if (!twice || *twice != *bytes) std::abort();
            }
            if (const auto record = zarvik::trace::parse_json(text)) check_round_trip(*record);
            break;
        }
    }
    return 0;
}
