// zarvik-panel as a process: what it refuses on its command line, the address it prints, and
// its end on a signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "panel_test_support.h"

namespace {

using zarvik::panel::testing::ScratchDir;
using Clock = std::chrono::steady_clock;

// The program running with its standard output and error on pipes.
class Panel {
  public:
    explicit Panel(std::vector<std::string> arguments,
                   const std::string& program = ZARVIK_PANEL_TOOL) {
        arguments.insert(arguments.begin(), program);
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Panel() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    // The first line of standard output, or what came before it ended.
    std::string first_line() {
        const auto give_up = Clock::now() + std::chrono::seconds(30);
        while (out_text_.find('\n') == std::string::npos && Clock::now() < give_up) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            out_text_.append(buffer, static_cast<std::size_t>(n));
        }
        return out_text_.substr(0, out_text_.find('\n'));
    }
    // Waits for the end; the exit status, or -signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string error_text() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    void signal(int number) const { ::kill(pid_, number); }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string out_text_;
};

TEST(PanelProgram, RefusesABadCommandLineWithStatus2) {
    ScratchDir dir("program");
    const std::string token = dir.write("token", "0123456789abcdef0123\n").string();
    ::chmod(token.c_str(), 0644);
    const std::string cert = dir.write("cert.pem", "").string();
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--listen", "0.0.0.0"},
         "zarvik-panel: refusing to listen on 0.0.0.0 without a certificate"},
        {{"--listen", "0.0.0.0", "--cert", cert, "--key", cert, "--token", token},
         "may be read or written by anyone"},
        {{"--prot", "8080"}, "zarvik-panel: unknown option --prot; did you mean --port?"},
        {{"--time", "stepped"}, "--time takes real or a factor such as x10, not stepped"},
        {{"--machine", (dir.path() / "missing.toml").string(), "--web", dir.path().string()},
         "missing.toml"},
    };
    for (const Case& c : cases) {
        Panel panel(c.arguments);
        EXPECT_EQ(panel.first_line(), "") << c.message;
        EXPECT_EQ(panel.wait(), 2) << c.message;
        const std::string error = panel.error_text();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(PanelProgram, HelpAndVersion) {
    Panel help({"--help"});
    EXPECT_EQ(help.first_line(),
              "usage: zarvik-panel [--port 8080] [--machine FILE] [--card N --slot S]");
    EXPECT_EQ(help.wait(), 0);
    Panel version({"--version"});
    EXPECT_TRUE(version.first_line().starts_with("zarvik-panel ")) << version.first_line();
    EXPECT_EQ(version.wait(), 0);
}

TEST(PanelProgram, PrintsItsAddressServesAndEndsCleanlyOnSigterm) {
    ScratchDir web("program-web");
    web.write("index.html", "<!doctype html><title>panel</title>");
    Panel panel({"--port", "0", "--web", web.path().string()});
    const std::string line = panel.first_line();
    const std::string prefix = "zarvik-panel: http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix) && line.ends_with("/")) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    httplib::Client c("127.0.0.1", port);
    const auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<!doctype html><title>panel</title>");
    const auto jog =
        c.Post("/api/jog/start", R"({"client": "p", "axis": 0, "direction": 1, "speed": 1000})",
               "application/json");
    ASSERT_TRUE(jog);
    EXPECT_EQ(jog->status, 200) << jog->body;
    // A page's stream is open when the signal comes: it ends cleanly, not cut off.
    std::atomic<bool> streaming{false};
    bool stream_ended_cleanly = false;
    std::thread page_stream([&] {
        httplib::Client s("127.0.0.1", port);
        s.set_read_timeout(30, 0);
        std::string stream;
        const auto result = s.Get("/api/events?client=p", [&](const char* data, size_t length) {
            stream.append(data, length);
            if (stream.find("event: state") != std::string::npos) streaming = true;
            return true;
        });
        stream_ended_cleanly = static_cast<bool>(result) && result->status == 200;
    });
    while (c.Post("/api/jog/heartbeat", R"({"client": "p", "jog": 1})", "application/json") &&
           !streaming)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    panel.signal(SIGTERM);
    EXPECT_EQ(panel.wait(), 0);
    page_stream.join();
    EXPECT_TRUE(stream_ended_cleanly);
    EXPECT_NE(panel.error_text().find("zarvik-panel: Terminated: the axes were stopped"),
              std::string::npos);
}

// Installed, the program finds the page in <prefix>/share/zarvik/panel/web from <prefix>/bin.
TEST(PanelProgram, FindsTheInstalledPageBesideItself) {
    ScratchDir prefix("prefix");
    std::filesystem::create_directories(prefix.path() / "bin");
    const std::filesystem::path program = prefix.path() / "bin" / "zarvik-panel";
    std::filesystem::copy_file(ZARVIK_PANEL_TOOL, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    prefix.write("share/zarvik/panel/web/index.html", "installed page");
    Panel panel({"--port", "0"}, program.string());
    const std::string line = panel.first_line();
    const std::string prefix_text = "zarvik-panel: http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix_text)) << line << panel.error_text();
    httplib::Client c("127.0.0.1", std::stoi(line.substr(prefix_text.size())));
    const auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "installed page");
    panel.signal(SIGINT);
    EXPECT_EQ(panel.wait(), 0);
}

}  // namespace
