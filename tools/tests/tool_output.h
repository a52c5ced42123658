// What a tool's command wrote and returned, for the tools' tests: the command writes to two
// temporary files, read back once it has returned.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct ToolOutput {
    int status = -1;
    std::string out;
    std::string errors;
};

// The whole of a temporary file, which it then closes.
inline std::string contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Runs `command(out, errors)`, which returns the tool's exit status.
template <typename Command>
ToolOutput capture_output(Command command) {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ToolOutput output;
    output.status = command(out, errors);
    output.out = contents(out);
    output.errors = contents(errors);
    return output;
}
