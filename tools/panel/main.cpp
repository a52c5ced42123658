// zarvik-panel: serves the panel, a web page that brings a card up, jogs it, watches it and
// runs programs, with the machine behind it on a virtual card (or on the controller's slot
// library). The card's axes are stopped before the program ends, whatever ends it.
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "input.h"
#include "panel/machine/machine.h"
#include "server/options.h"
#include "server/rules.h"
#include "server/server.h"

namespace {

namespace fs = std::filesystem;
using zarvik::panel::kExitUsage;

constexpr int kExitFailed = 1;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zarvik-panel: %s\n\n%s", message.c_str(), zarvik::panel::kUsage);
    return kExitUsage;
}

// The page's files: the installed ones beside the program (<prefix>/share/zarvik/panel/web
// from <prefix>/bin), else those of the source tree that the build came from.
std::vector<fs::path> web_candidates() {
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        candidates.push_back((program.parent_path() / ZARVIK_PANEL_BIN_TO_WEB).lexically_normal());
    candidates.emplace_back(ZARVIK_PANEL_SOURCE_WEB);
    return candidates;
}

// The host's name and its addresses: what a browser elsewhere may call a server that listens
// on every address.
std::vector<std::string> host_names() {
    std::vector<std::string> names;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        names.emplace_back(name);
        names.push_back(std::string(name) + ".local");
    }
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) == 0) {
        for (const ifaddrs* a = addresses; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr) continue;
            const int family = a->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) continue;
            char text[NI_MAXHOST] = {};
            const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            if (::getnameinfo(a->ifa_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
                0)
                names.emplace_back(text);
        }
        ::freeifaddrs(addresses);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    zarvik::panel::ParsedCommandLine parsed = zarvik::panel::parse_command_line(argc, argv);
    if (!parsed.line) return usage_error(parsed.error);
    zarvik::panel::CommandLine& line = *parsed.line;
    if (line.help) {
        std::fputs(zarvik::panel::kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("zarvik-panel %s\n", zarvik_tools::kVersion);
        return 0;
    }
    if (!line.web_given) {
        std::string looked;
        for (const fs::path& candidate : web_candidates()) {
            std::error_code error;
            if (fs::is_regular_file(candidate / "index.html", error)) {
                line.server.web = candidate;
                break;
            }
            looked += (looked.empty() ? "" : ", ") + candidate.string();
        }
        if (line.server.web.empty())
            return usage_error("cannot find the page's files (looked in " + looked +
                               "): give --web DIR");
    }
    if (line.time_given && !zarvik::panel::builds_virtual_card())
        return usage_error(
            "--time applies to the virtual card only: this zarvik-panel drives the card in "
            "the controller's slot, through the controller's slot library");
    if (line.server.listen == "0.0.0.0" || line.server.listen == "::")
        line.server.more_names = host_names();

    // The signals that end the server are taken by this thread alone, in sigwait: every
    // thread made from here on inherits the mask.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    zarvik::panel::MachineOptions machine_options;
    if (line.machine_file) machine_options.machine_file = *line.machine_file;
    if (line.card) machine_options.card = *line.card;
    if (line.slot) machine_options.slot = *line.slot;
    machine_options.real_time = line.real_time;
    machine_options.time_factor = line.time_factor;
    std::string error;
    std::unique_ptr<zarvik::panel::Machine> machine =
        zarvik::panel::Machine::start(machine_options, error);
    if (!machine) {
        std::fprintf(stderr, "zarvik-panel: %s\n", error.c_str());
        return kExitUsage;
    }
    zarvik::panel::Server server(*machine, line.server);
    if (!server.start(error)) {
        std::fprintf(stderr, "zarvik-panel: %s\n", error.c_str());
        return kExitFailed;
    }
    std::printf("zarvik-panel: %s\n", server.url().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&ending, &signal);
    // Every axis first, then the server.
    server.stop();
    std::fprintf(stderr, "zarvik-panel: %s: the axes were stopped and the server has ended\n",
                 strsignal(signal));
    return 0;
}
