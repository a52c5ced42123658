// The server off the loopback: HTTPS, and the session that a page gets once for the token.
#include <cstdlib>
#include <memory>

#include "fake_service.h"
#include "panel_test_support.h"
#include "server/server.h"

namespace zarvik::panel {
namespace {

using testing::FakeService;
using testing::json_of;
using testing::ScratchDir;

// The wrong tokens tried below add or drop one letter at its end, so a comparison of only a common
// prefix would be noticed.
constexpr const char* kToken = "correct-horse-battery-staple";

// Starts a real HTTPS server with a certificate made for the test. Tests log in through
// `/api/session` where they need the cookie, and `service_` shows which requests got past the
// session check.
class PanelHttps : public ::testing::Test {
  protected:
    void SetUp() override {
        cert_ = (dir_.path() / "cert.pem").string();
        key_ = (dir_.path() / "key.pem").string();
        // A self-signed certificate of the test's own, made by the openssl program.
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=localhost -keyout '" +
            key_ + "' -out '" + cert_ + "' >/dev/null 2>&1";
        // A skip in SetUp also keeps the test body from running, so no test touches `server_`
        // while it is still null.
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(cert_))
            GTEST_SKIP() << "the openssl program is not available to make a certificate";
        dir_.write("index.html", "<!doctype html><title>panel</title>");
        ServerOptions options;
        options.port = 0;
        options.web = dir_.path();
        options.cert_file = cert_;
        options.key_file = key_;
        options.token = kToken;
        server_ = std::make_unique<Server>(service_, options);
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
    }

    // Verification is off because no known authority signed the certificate, and it names
    // localhost while the client connects to 127.0.0.1.
    std::unique_ptr<httplib::SSLClient> client() const {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->port());
        c->enable_server_certificate_verification(false);
        c->set_read_timeout(20, 0);
        return c;
    }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(server_->port()); }
    // The cookie's name=value, from a session that the right token opened.
    std::string session_cookie() const {
        const auto result = client()->Post("/api/session", nlohmann::json{{"token", kToken}}.dump(),
                                           "application/json");
        // Empty on failure, as gtest's ASSERT macros cannot be used in a function that returns a
        // value; the caller asserts that the cookie is not empty.
        if (!result || result->status != 200) return {};
        const std::string set_cookie = result->get_header_value("Set-Cookie");
        // Cuts at the first semicolon, because a browser sends back only the name and value, not
        // the attributes.
        return set_cookie.substr(0, set_cookie.find(';'));
    }

    ScratchDir dir_{"tls"};
    std::string cert_;
    std::string key_;
    FakeService service_;
    std::unique_ptr<Server> server_;
};

TEST_F(PanelHttps, TheRightTokenOpensASessionCookie) {
    const auto result = client()->Post("/api/session", nlohmann::json{{"token", kToken}}.dump(),
                                       "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const std::string set_cookie = result->get_header_value("Set-Cookie");
    ASSERT_TRUE(set_cookie.starts_with("zarvik_panel=")) << set_cookie;
    // "zarvik_panel=" has 13 characters, so the value starts at 13. With 64 characters the
    // semicolon stands at 77, and 77 - 13 gives the length.
    const std::string value = set_cookie.substr(13, set_cookie.find(';') - 13);
    EXPECT_EQ(value.size(), 64u);
    EXPECT_EQ(value.find(kToken), std::string::npos);  // the cookie is no copy of the token
    // Compares everything after the value, so a missing, added or reordered attribute fails.
    EXPECT_EQ(set_cookie.substr(13 + value.size()), "; HttpOnly; SameSite=Strict; Secure; Path=/");
    EXPECT_TRUE(server_->url().starts_with("https://127.0.0.1:")) << server_->url();
}

TEST_F(PanelHttps, WithoutTheSessionOnlyThePageAndTheSessionRequestAnswer) {
    // One letter too many, one too few, empty, a number instead of a string, and no token at all.
    for (const nlohmann::json& body :
         {nlohmann::json{{"token", "correct-horse-battery-stapler"}},
          nlohmann::json{{"token", "correct-horse-battery-stapl"}}, nlohmann::json{{"token", ""}},
          nlohmann::json{{"token", 1}}, nlohmann::json::object()}) {
        const auto result = client()->Post("/api/session", body.dump(), "application/json");
        ASSERT_TRUE(result);
        EXPECT_GE(result->status, 400) << body.dump();
        EXPECT_LT(result->status, 500) << body.dump();
        EXPECT_FALSE(result->has_header("Set-Cookie")) << body.dump();
    }
    // The page has to load without a session, since it is what sends the token to get one.
    const auto page = client()->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // No cookie, a wrong value, the token itself used as the value, and a cookie of another name.
    const httplib::Headers wrong_cookies[] = {
        {},
        {{"Cookie", "zarvik_panel=0000"}},
        {{"Cookie", std::string("zarvik_panel=") + kToken}},
        {{"Cookie", "other=1"}},
    };
    for (const httplib::Headers& headers : wrong_cookies) {
        for (const char* path : {"/api/state", "/api/files", "/api/events?client=p1"}) {
            const auto result = client()->Get(path, headers);
            ASSERT_TRUE(result) << path;
            EXPECT_EQ(result->status, 401) << path;
        }
        for (const char* path : testing::kPostEndpoints) {
            // This endpoint hands out the session and so cannot require one.
            if (std::string_view(path) == "/api/session") continue;
            const auto result =
                client()->Post(path, headers, "{\"client\": \"p1\"}", "application/json");
            ASSERT_TRUE(result) << path;
            // The same small body goes to every endpoint, whatever fields it needs, so the session
            // is checked before the fields are.
            EXPECT_EQ(result->status, 401) << path;
        }
    }
    EXPECT_TRUE(service_.calls().empty());
    EXPECT_TRUE(service_.gone().empty());
}

TEST_F(PanelHttps, TheSessionCookieLetsRequestsThroughWithTheRulesStillInForce) {
    const std::string cookie = session_cookie();
    ASSERT_FALSE(cookie.empty());
    // The session cookie stands second in the header, so the server must search the list and not
    // just read its start.
    const auto state = client()->Get("/api/state", {{"Cookie", "a=1; " + cookie}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    const auto stop = client()->Post("/api/stop", {{"Cookie", cookie}, {"Origin", origin()}}, "{}",
                                     "application/json");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 200);
    // The session does not lift the other rules.
    const std::string port = std::to_string(server_->port());
    // In the first row only the scheme is wrong: host and port are the server's own, but it speaks
    // https.
    const httplib::Headers refused[] = {
        {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + port}},
        {{"Cookie", cookie}, {"Origin", "https://evil.example"}},
        {{"Cookie", cookie}, {"Host", "evil.example:" + port}},
    };
    for (const httplib::Headers& headers : refused) {
        const auto result = client()->Post("/api/stop", headers, "{}", "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
    }
    const auto plain = client()->Post("/api/stop", {{"Cookie", cookie}}, "{}", "text/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 415);
    // The two accepted requests, state and then stop; the four refused ones left no trace.
    ASSERT_EQ(service_.calls().size(), 2u);
    EXPECT_EQ(service_.calls()[1].endpoint, "stop");
}

TEST_F(PanelHttps, PlainHttpGetsNoAnswer) {
    httplib::Client plain("127.0.0.1", server_->port());
    plain.set_read_timeout(5, 0);
    const auto result = plain.Get("/api/state");
    // Either outcome is accepted, a failed connection or a 400. The status is streamed only when
    // the check fails, and then a result is present, so reading it does not touch an empty one.
    EXPECT_TRUE(!result || result->status == 400) << result->status;
    EXPECT_TRUE(service_.calls().empty());
}

TEST_F(PanelHttps, ACertificateThatCannotBeLoadedIsReported) {
    FakeService other_service;
    ServerOptions options;
    options.port = 0;
    // The key is the fixture's valid one, so the certificate is the only thing that can stop this
    // start.
    options.cert_file = dir_.write("broken.pem", "no certificate").string();
    options.key_file = key_;
    options.token = kToken;
    Server other(other_service, options);
    std::string error;
    EXPECT_FALSE(other.start(error));
    EXPECT_NE(error.find("cannot load the certificate"), std::string::npos) << error;
}

}  // namespace
}  // namespace zarvik::panel
