// What the panel's API tests share: a scratch directory of their own and HTTP helpers.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace zarvik::panel::testing {

// A directory removed at the end, named per process and per use, so that suites of two build
// trees running at once keep apart.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& name) {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("zarvik-panel-" + name + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

  private:
    std::filesystem::path path_;
};

inline nlohmann::json json_of(const httplib::Result& result) {
    if (!result) return nullptr;
    return nlohmann::json::parse(result->body, nullptr, false);
}

// Every endpoint that changes state, as the API names them.
inline const char* const kPostEndpoints[] = {
    "/api/control",       "/api/session",          "/api/card/register", "/api/card/reset",
    "/api/card/timeout",  "/api/card/clear-fault", "/api/jog/start",     "/api/jog/heartbeat",
    "/api/jog/stop",      "/api/axis/step",        "/api/axis/home",     "/api/axis/zero",
    "/api/stop",          "/api/release",          "/api/interrupts",    "/api/program/open",
    "/api/program/check", "/api/program/run",      "/api/program/hold",  "/api/program/resume",
    "/api/program/stop",
};

}  // namespace zarvik::panel::testing
