// A program whose interrupt reception is on ends as any program does, with its exit status and
// its atexit handlers: whether it returns from main, calls exit() or (Windows) ExitProcess, and
// also while a call stuck on a card holds that card's lock and the interrupt thread waits for
// it, and while the interrupt thread is kept in a trace-tap callback that never returns. Each case
// runs process_end_child under a generous watchdog; a child that does not end within it fails the
// case and is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "support/system.h"

namespace {

// Must stay equal to the status process_end_child ends with. The child uses 2 and 3 for its own
// failures, so a 7 also shows that it got through its setup.
constexpr int kChildStatus = 7;
constexpr auto kWatchdog = std::chrono::seconds(20);

// The defaults describe a child that did not end, so a bare {} returned after a failed start or a
// kill fails both the ended check and the status check.
struct Outcome {
    bool ended = false;  // false: the watchdog killed it
    int status = -1;
};

#if defined(_WIN32)

// Joins the child's name to the directory of this executable, so the working directory of the test
// run does not matter.
std::filesystem::path child_program() {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    return std::filesystem::path(own).parent_path() / ZARVIK_PROCESS_END_CHILD;
}

Outcome run_child(const std::string& how, const std::string& reception,
                  const std::filesystem::path& marker) {
    // The program and marker paths are quoted because they may contain spaces. HOW and RECEPTION
    // are widened character by character, which is enough for the plain ASCII words in the case
    // table. The string must be writable, since CreateProcessW may modify its command line buffer.
    std::wstring command =
        L"\"" + child_program().wstring() + L"\" " + std::wstring(how.begin(), how.end()) + L" " +
        std::wstring(reception.begin(), reception.end()) + L" \"" + marker.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start the child: error " << GetLastError();
        return {};
    }
    CloseHandle(process.hThread);
    Outcome outcome;
    const auto limit = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kWatchdog).count());
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0) {
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        outcome = {true, static_cast<int>(status)};
    } else {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only starts the termination. Waiting here makes sure the child is gone
        // before the test goes on to remove the marker file; outcome keeps its defaults, so the
        // case fails.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hProcess);
    return outcome;
}

#else

Outcome run_child(const std::string& how, const std::string& reception,
                  const std::filesystem::path& marker) {
    const std::string program = ZARVIK_PROCESS_END_CHILD;
    const std::string marker_path = marker.string();
    // The casts only satisfy the signature of posix_spawn. The pointers refer to the strings above
    // and to the parameters, which outlive the call, and the closing null ends the list.
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(how.c_str()),
                               const_cast<char*>(reception.c_str()),
                               const_cast<char*>(marker_path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns the error number itself, so errno is not consulted.
        ADD_FAILURE() << "cannot start the child: error " << spawned;
        return {};
    }
    const auto give_up = std::chrono::steady_clock::now() + kWatchdog;
    int status = 0;
    // With WNOHANG, waitpid returns 0 as long as the child runs, which lets this loop watch the
    // deadline between reads.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            // A blocking wait reaps the killed child, so no zombie is left behind for the
            // following cases.
            waitpid(child, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status);
        // A crash counts as ended, so the report does not blame the watchdog; the -1 still fails
        // the status check.
        return {true, -1};
    }
    return {true, WEXITSTATUS(status)};
}

#endif

// A file that cannot be opened yields an empty string, so a handler that never ran shows up as a
// mismatch with "atexit\n".
std::string contents_of(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct EndCase {
    std::string how;
    std::string reception;
    // False for ExitProcess, which bypasses the C library's exit and with it the atexit handlers.
    // The marker is then not looked at, neither for presence nor for absence.
    bool runs_atexit;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.how << " with reception " << c.reception;
}

class ProcessEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessEnd, EndsWithItsStatusAndItsAtexitHandlers) {
    const EndCase& c = GetParam();
    // The clock count in the name keeps repeated or parallel runs from reading each other's
    // marker.
    const std::filesystem::path marker =
        std::filesystem::temp_directory_path() /
        ("zarvik_process_end_" + c.how + "_" + c.reception + "_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::remove(marker);

    const Outcome outcome = run_child(c.how, c.reception, marker);

    EXPECT_TRUE(outcome.ended) << "the child did not end within the watchdog";
    EXPECT_EQ(outcome.status, kChildStatus);
    if (c.runs_atexit) {
        EXPECT_EQ(contents_of(marker), "atexit\n");
    }
    std::filesystem::remove(marker);
}

// The comma before the Windows cases sits inside the #if, so the list is well formed on both
// platforms. The names are built from HOW and RECEPTION, as in "return_stuck", so each pair may
// appear only once.
INSTANTIATE_TEST_SUITE_P(
    Ends, ProcessEnd,
    ::testing::Values(EndCase{"return", "on", true}, EndCase{"exit", "on", true},
                      EndCase{"return", "stuck", true}, EndCase{"exit", "stuck", true},
                      EndCase{"return", "tap", true}, EndCase{"exit", "tap", true}
#if defined(_WIN32)
                      ,
                      EndCase{"exitprocess", "on", false}, EndCase{"exitprocess", "stuck", false},
                      EndCase{"exitprocess", "tap", false}
#endif
                      ),
    [](const auto& info) { return info.param.how + "_" + info.param.reception; });

}  // namespace
