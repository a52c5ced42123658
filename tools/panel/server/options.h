// zarvik-panel's command line, read into the server's options and the machine's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "server/server.h"

namespace zarvik::panel {

inline constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: zarvik-panel [--port 8080] [--machine FILE] [--card N --slot S]\n"
    "                    [--time real|xN] [--files DIR]... [--web DIR]\n"
    "                    [--listen ADDR --token FILE --cert FILE --key FILE]\n"
    "       zarvik-panel --help | --version\n"
    "\n"
    "Serves the panel, a web page to bring the card up, jog it, watch it and run programs,\n"
    "on http://127.0.0.1:PORT/ and prints that address. It drives a virtual card in real\n"
    "time unless the build's slot library is a controller's. SIGINT or SIGTERM stops every\n"
    "axis, then the server.\n"
    "\n"
    "  --port N       the port (default 8080; 0: any free port)\n"
    "  --machine FILE the machine (TOML): axes, travel, speeds; positions in mm, jogs kept\n"
    "                 within the travel, jog speed and step capped by its limits\n"
    "  --card N       the card number (default 0), registered on --slot S (default 1)\n"
    "  --time MODE    the virtual card's clock: real (default) or a factor such as x10\n"
    "  --files DIR    a directory whose programs (.ngc, .nc, .gcode, .tap) the page may\n"
    "                 open; may be given more than once; without it, none\n"
    "  --web DIR      the page's files (default: those installed beside the program)\n"
    "  --listen ADDR  listen on ADDR (an address, or 0.0.0.0 for every one) instead of\n"
    "                 127.0.0.1; off the loopback it needs --cert and --key\n"
    "  --cert FILE    serve HTTPS with this certificate (PEM) ...\n"
    "  --key FILE     ... and its private key (PEM)\n"
    "  --token FILE   with HTTPS: the token (16 characters or more) that a page gives once\n"
    "                 for its session; the file may be readable by its owner and group only\n"
    "\n"
    "The page is no emergency stop: a machine needs its own hardware stop circuit.\n"
    "Exit status: 0 after a signal, 2 for a bad command line or a file that cannot be read\n"
    "(the token, the machine file), 1 when the server cannot listen.\n"
    "The page, the API and the rules: docs/panel.md.\n";

struct CommandLine {
    ServerOptions server;
    std::optional<std::string> machine_file;
    std::optional<std::uint8_t> card;  // none: the machine's own choice
    std::optional<std::uint8_t> slot;
    // The virtual card's clock: real time, or this many times as fast.
    bool real_time = true;
    double time_factor = 1.0;
    bool time_given = false;  // a build without the virtual card refuses --time
    bool web_given = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    std::optional<CommandLine> line;
    std::string error;  // when there is no line
};

// Reads the command line; reads the token file too (refused when others may read it). Checks
// the combinations: --cert and --key together, with --token; an address off the loopback only
// with a certificate.
ParsedCommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace zarvik::panel
