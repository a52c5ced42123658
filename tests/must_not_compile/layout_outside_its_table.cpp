// A layout written beside the list of layouts rather than in it, used by an export: the
// trace decoder and the virtual card would not find it by its code, so it must not compile.
// The tests compile this file as it stands, which must succeed, and with UNLISTED_QUEUED or
// UNLISTED_DIRECT defined, which must fail with command.h's message.
#include <cstdint>

#include "api/command.h"
#include "transport/card_table.h"
#include "wire/layouts.h"

namespace zarvik {

#ifdef UNLISTED_QUEUED
inline constexpr layout::Layout kQueued{
    250, "UNLISTED", 0, 4, {{"axis", 2, layout::FieldType::U8}}};
#else
inline constexpr const layout::Layout& kQueued = layout::kServoOn;
#endif

#ifdef UNLISTED_DIRECT
inline constexpr layout::DirectLayout kDirect{
    251, "UNLISTED", layout::ArgumentOrder::ArgumentsFirst, {{"axis", 16}}, layout::Reply::U8};
#else
inline constexpr const layout::DirectLayout& kDirect = layout::kGetDiAllDirect;
#endif

void send_queued(uint8_t card) {
    queue<kQueued>(card, uint8_t{1});
}

uint32_t run_direct_command(CardRecord& card) {
    return exchange<kDirect>(card, uint8_t{1});
}

}  // namespace zarvik
