// A C++ application of the installed G-code front end: it reads a machine file and checks
// what it read against the default machine.
#include <zarvik/gcode/machine.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: consumer_gcode MACHINE_FILE\n");
        return 2;
    }
    std::vector<zarvik::gcode::Diagnostic> diagnostics;
    const auto machine = zarvik::gcode::read_machine_file(argv[1], diagnostics);
    for (const zarvik::gcode::Diagnostic& diagnostic : diagnostics)
        std::printf("%s:%u: %s\n", diagnostic.file.string().c_str(), diagnostic.position.line,
                    diagnostic.message.c_str());
    if (!machine) return 1;
    const zarvik::gcode::Machine defaults = zarvik::gcode::default_machine();
    if (machine->is_default || !defaults.is_default || machine->axes.size() != 3 ||
        machine->axes.at('Z').max_mm != 20.0) {
        std::printf("the machine file was not read as written\n");
        return 1;
    }
    std::printf("machine file read: %zu axes, %zu tools\n", machine->axes.size(),
                machine->tools.size());
    return 0;
}
