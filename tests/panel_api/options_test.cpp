// zarvik-panel's command line: the combinations it refuses, and the token file's rules.
#include "server/options.h"

#include <sys/stat.h>

#include <vector>

#include "panel_test_support.h"

namespace zarvik::panel {
namespace {

using testing::ScratchDir;

ParsedCommandLine parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "zarvik-panel");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

class PanelOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        token_ = dir_.write("token", "0123456789abcdef-token\n").string();
        ::chmod(token_.c_str(), 0600);
        cert_ = dir_.write("cert.pem", "").string();
        key_ = dir_.write("key.pem", "").string();
    }
    ScratchDir dir_{"options"};
    std::string token_;
    std::string cert_;
    std::string key_;
};

TEST_F(PanelOptions, TheDefaultsListenOnTheLoopbackInRealTime) {
    const ParsedCommandLine parsed = parse({});
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->server.listen, "127.0.0.1");
    EXPECT_EQ(parsed.line->server.port, 8080);
    EXPECT_TRUE(parsed.line->server.files.empty());
    EXPECT_TRUE(parsed.line->server.cert_file.empty());
    EXPECT_TRUE(parsed.line->real_time);
    EXPECT_FALSE(parsed.line->time_given);
    EXPECT_FALSE(parsed.line->card);
    EXPECT_FALSE(parsed.line->slot);
    EXPECT_FALSE(parsed.line->machine_file);
}

TEST_F(PanelOptions, EveryOptionIsRead) {
    const std::string d = dir_.path().string();
    const ParsedCommandLine parsed =
        parse({"--port",   "0",       "--machine", "m.toml", "--card",  "2",  "--slot",  "3",
               "--time",   "x10",     "--files",   d,        "--files", d,    "--web",   d,
               "--listen", "0.0.0.0", "--cert",    cert_,    "--key",   key_, "--token", token_});
    ASSERT_TRUE(parsed.line) << parsed.error;
    const CommandLine& line = *parsed.line;
    EXPECT_EQ(line.server.port, 0);
    EXPECT_EQ(line.machine_file, "m.toml");
    EXPECT_EQ(line.card, 2);
    EXPECT_EQ(line.slot, 3);
    EXPECT_FALSE(line.real_time);
    EXPECT_TRUE(line.time_given);
    EXPECT_EQ(line.time_factor, 10.0);
    EXPECT_EQ(line.server.files.size(), 2u);
    EXPECT_EQ(line.server.web, d);
    EXPECT_TRUE(line.web_given);
    EXPECT_EQ(line.server.listen, "0.0.0.0");
    EXPECT_EQ(line.server.token, "0123456789abcdef-token");
}

TEST_F(PanelOptions, BadCommandLinesAreRefusedWithTheReason) {
    const std::string d = dir_.path().string();
    const std::string missing = (dir_.path() / "missing").string();
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"--listen", "0.0.0.0"}, "refusing to listen on 0.0.0.0 without a certificate"},
        {{"--listen", "192.168.1.5"}, "refusing to listen on 192.168.1.5 without a certificate"},
        {{"--listen", "0.0.0.0", "--token", token_}, "refusing to listen"},
        {{"--cert", cert_, "--token", token_}, "--cert and --key go together"},
        {{"--cert", cert_, "--key", key_}, "HTTPS needs --token FILE"},
        {{"--token", token_}, "--token needs HTTPS"},
        {{"--cert", cert_, "--key", key_, "--token", missing}, "cannot read the token file"},
        {{"--prot", "1"}, "unknown option --prot; did you mean --port?"},
        {{"part.ngc"}, "unknown option part.ngc"},
        {{"--port"}, "a value must follow --port"},
        {{"--port", "65536"}, "--port takes 0 to 65535, not 65536"},
        {{"--port", "80x"}, "--port takes 0 to 65535"},
        {{"--card", "8"}, "--card takes 0 to 7, not 8"},
        {{"--slot", "-1"}, "--slot takes 0 to 7"},
        {{"--time", "stepped"}, "--time takes real or a factor such as x10, not stepped"},
        {{"--time", "fast"}, "--time takes real or a factor"},
        {{"--time", "x0"}, "--time takes real or a factor"},
        {{"--time", "x-2"}, "--time takes real or a factor"},
        {{"--time", "xinf"}, "--time takes real or a factor"},
        {{"--files", missing}, "is no directory"},
        {{"--web", token_}, "is no directory"},
        {{"--listen", ""}, "--listen takes an address"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.line) << c.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << "wanted: " << c.error << "\ngot: " << parsed.error;
    }
}

TEST_F(PanelOptions, TheLoopbackMayBeNamedWithoutACertificate) {
    for (const char* address : {"127.0.0.1", "::1", "localhost"}) {
        const ParsedCommandLine parsed = parse({"--listen", address});
        ASSERT_TRUE(parsed.line) << address << ": " << parsed.error;
        EXPECT_EQ(parsed.line->server.listen, address);
    }
}

TEST_F(PanelOptions, TheTokenFileIsKeptFromOthersAndLongEnough) {
    const std::vector<std::string> https = {"--cert", cert_, "--key", key_, "--token"};
    struct Case {
        const char* text;
        mode_t mode;
        const char* error;  // none: accepted
    };
    const Case cases[] = {
        {"0123456789abcdef\n", 0600, nullptr},
        {"0123456789abcdef\r\n", 0640, nullptr},
        {"0123456789abcdef\n", 0604, "may be read or written by anyone"},
        {"0123456789abcdef\n", 0602, "may be read or written by anyone"},
        {"0123456789abcde\n", 0600, "16 characters or more"},
        {"", 0600, "16 characters or more"},
        {"0123456789 abcdef\n", 0600, "one word"},
    };
    for (const Case& c : cases) {
        const std::string file = dir_.write("t", c.text).string();
        ::chmod(file.c_str(), c.mode);
        std::vector<std::string> arguments = https;
        arguments.push_back(file);
        const ParsedCommandLine parsed = parse(arguments);
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed.line) << parsed.error;
            EXPECT_EQ(parsed.line->server.token, "0123456789abcdef");
        } else {
            EXPECT_FALSE(parsed.line) << c.text;
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        }
    }
}

TEST_F(PanelOptions, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).line->help);
    EXPECT_TRUE(parse({"--port", "1", "-h"}).line->help);
    EXPECT_TRUE(parse({"--version"}).line->version);
}

}  // namespace
}  // namespace zarvik::panel
