// A C++ application of the installed package: vslot's C++ interface puts a virtual card
// into slot 2, the card shows the packet that a queued command sent, and the installed trace
// decoder names it.

// vslot's headers need C++20; its CMake target and .pc file ask for it, whatever the
// application's own standard.
static_assert(__cplusplus >= 202002L, "not C++20: the package lost vslot's requirement");

#include <zarvik.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vslot/trace.h"
#include "vslot/vslot.h"

static_assert(ZARVIK_VERSION ==
              ZARVIK_VERSION_MAJOR * 10000 + ZARVIK_VERSION_MINOR * 100 + ZARVIK_VERSION_PATCH);

int main() {
    const std::string header_version = std::to_string(ZARVIK_VERSION_MAJOR) + "." +
                                       std::to_string(ZARVIK_VERSION_MINOR) + "." +
                                       std::to_string(ZARVIK_VERSION_PATCH);
    if (header_version != ZARVIK_PACKAGE_VERSION) {
        std::printf("header version %s, package version %s\n", header_version.c_str(),
                    ZARVIK_PACKAGE_VERSION);
        return 1;
    }

    auto card = std::make_shared<vslot::VirtualCard>();
    vslot::plug(2, card);
    if (zarvik_REGISTRATION(3, 2) != 1) {
        std::printf("the virtual card in slot 2 was not registered\n");
        return 1;
    }
    zarvik_SET_MAX_V(3, 0x01, 1000);

    // Code 13, the marker 10, the axis selection, then 1000 least significant byte first.
    const std::vector<uint8_t> expected{13, 10, 0x01, 0, 0xE8, 0x03, 0x00, 0x00};
    const std::vector<vslot::VirtualCard::Record> log = card->log();
    const bool sent = log.size() == 1 && !log[0].direct && log[0].bytes == expected;
    const std::string decoded = vslot::format_text(vslot::decode_packet(expected));
    const bool named = decoded.find("SET_MAX_V axis=1 max_speed=1000") != std::string::npos;
    std::printf("%s: zarvik %s, %zu packet(s) taken by the card, decoded as \"%s\"\n",
                sent && named ? "passed" : "failed", header_version.c_str(), log.size(),
                decoded.c_str());
    return sent && named ? 0 : 1;
}
