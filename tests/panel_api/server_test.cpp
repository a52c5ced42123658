// The HTTP layer over a socket, with a fake service behind it: what reaches the service, and
// what is refused before it does.
#include "server/server.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "panel_test_support.h"
#include "server/rules.h"

namespace zarvik::panel {
namespace {

using testing::FakeService;
using testing::json_of;
using testing::kPostEndpoints;
using testing::ScratchDir;

// Each test gets its own directories and fake service, but no server: a test calls `start` or
// `start_with_files` first, and `client`, `origin` and `post` read the port from the running
// server. A test then sends requests over a real socket and checks both the reply and what
// `service_` recorded.
class PanelServer : public ::testing::Test {
  protected:
    void SetUp() override {
        web_.write("index.html", "<!doctype html><title>panel</title>");
        web_.write("app.js", "export const a = 1;\n");
        web_.write("style.css", "body { margin: 0 }\n");
        web_.write("js/more.js", "export const b = 2;\n");
        // No server is given this directory. Its files can be reached only through a link or a
        // path that climbs out, so the word "secret" in a reply shows that something outside was
        // read.
        outside_.write("secret.ngc", "G0 X999\n");
        outside_.write("secret.html", "secret");
        std::filesystem::create_symlink(outside_.path() / "secret.html",
                                        web_.path() / "linked.html");
        // The lengths matter: the listing test expects 6 bytes for "G0 X1\n" and 11 for "G1 X2
        // F100\n".
        files_.write("part.ngc", "G0 X1\n");
        files_.write("sub/deep.nc", "G1 X2 F100\n");
        files_.write("notes.txt", "not a program");
        files_.write("script.ZR", "zarvik_RESET_CARD(0)\n");
        // The first link stays inside the directory, so it is listed and opens as its target. The
        // next two, one to a file and one to a directory, lead outside and must be neither listed
        // nor followed.
        std::filesystem::create_symlink(files_.path() / "part.ngc", files_.path() / "again.ngc");
        std::filesystem::create_symlink(outside_.path() / "secret.ngc", files_.path() / "out.ngc");
        std::filesystem::create_symlink(outside_.path(), files_.path() / "outdir");
        more_files_.write("other.tap", "G0 Y1\n");
    }

    // Returns void because gtest's ASSERT macros can only be used in a function without a result.
    void start(ServerOptions options = {}) {
        // Port 0 lets the system choose a free port, so tests do not collide. The number is known
        // only after the start, through `server_->port()`.
        options.port = 0;
        if (options.web.empty()) options.web = web_.path();
        server_ = std::make_unique<Server>(service_, std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        ASSERT_GT(server_->port(), 0);
    }
    void start_with_files() {
        ServerOptions options;
        // The order sets the `dir` number in requests and listings: 0 is `files_`, 1 is
        // `more_files_`.
        options.files = {files_.path(), more_files_.path()};
        start(std::move(options));
    }

    // Each call makes a new client, so no test depends on a connection left over from an earlier
    // request. The timeout of 20 seconds turns a server that hangs into a failed result.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(20, 0);
        return c;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
    // Adds no Origin header by itself, so a test that passes none also shows that a request
    // without one is accepted. The result is empty when the connection failed, hence the
    // ASSERT_TRUE before a reply is read.
    httplib::Result post(const std::string& path, const nlohmann::json& body,
                         httplib::Headers headers = {}) const {
        return client().Post(path.c_str(), headers, body.dump(), "application/json");
    }

    ScratchDir web_{"web"};
    ScratchDir files_{"files"};
    ScratchDir more_files_{"more"};
    ScratchDir outside_{"outside"};
    FakeService service_;
    // Declared last so that it is destroyed first: the server must be gone before the service it
    // calls and the directories it reads.
    std::unique_ptr<Server> server_;
};

TEST_F(PanelServer, ARequestThatKeepsTheRulesReachesTheService) {
    start();
    const auto result =
        post("/api/jog/start", {{"client", "p1"}, {"axis", 0}}, {{"Origin", origin()}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(json_of(result)["endpoint"], "jog/start");
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
    // The name localhost is accepted as well as the address, as long as the port is right, and a
    // charset parameter does not spoil the JSON content type.
    const auto localhost =
        client().Post("/api/stop", {{"Host", "localhost:" + std::to_string(server_->port())}}, "{}",
                      "application/json; charset=utf-8");
    ASSERT_TRUE(localhost);
    EXPECT_EQ(localhost->status, 200);
    const auto calls = service_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, "post");
    EXPECT_EQ(calls[0].endpoint, "jog/start");
    EXPECT_EQ(calls[0].body, (nlohmann::json{{"client", "p1"}, {"axis", 0}}));
    EXPECT_EQ(calls[1].endpoint, "stop");

    // A GET has no body of its own; its query parameter arrives at the service as a field of
    // `body`.
    const auto trace = client().Get("/api/trace?command=FIXED_MOVE");
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->status, 200);
    EXPECT_EQ(service_.calls().back().body["command"], "FIXED_MOVE");
    const auto unknown = client().Get("/api/nothing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST_F(PanelServer, AForeignOriginOrHostOnEveryPostEndpointIsRefusedBeforeTheService) {
    start_with_files();
    const std::string port = std::to_string(server_->port());
    // One row for each way to differ: another site, the right host with the port one too high, the
    // wrong scheme, the opaque origin "null", a foreign host, and a host without its port. In the
    // last row Origin and Host agree with each other, so comparing only those two would let it
    // through.
    const httplib::Headers refused[] = {
        {{"Origin", "http://evil.example"}},
        {{"Origin", "http://127.0.0.1:" + std::to_string(server_->port() + 1)}},
        {{"Origin", "https://127.0.0.1:" + port}},
        {{"Origin", "null"}},
        {{"Host", "evil.example:" + port}},
        {{"Host", "127.0.0.1"}},
        {{"Host", "evil.example:" + port}, {"Origin", "http://evil.example:" + port}},
    };
    for (const char* endpoint : kPostEndpoints) {
        for (const httplib::Headers& headers : refused) {
            const auto result =
                post(endpoint, {{"client", "p1"}, {"dir", 0}, {"path", "part.ngc"}}, headers);
            ASSERT_TRUE(result) << endpoint;
            EXPECT_EQ(result->status, 403) << endpoint << " " << headers.begin()->second;
            EXPECT_TRUE(json_of(result)["error"].is_string()) << endpoint;
            EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
        }
    }
    // Reading is held to the same rules as posting, for the page itself and the event stream too.
    // The first request carries the right port under a foreign name, the second a foreign origin
    // under the right host.
    for (const char* path : {"/api/state", "/api/files", "/api/events?client=p1", "/"}) {
        const auto result = client().Get(path, {{"Host", "rebound.example:" + port}});
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 403) << path;
        const auto foreign = client().Get(path, {{"Origin", "http://evil.example"}});
        ASSERT_TRUE(foreign) << path;
        EXPECT_EQ(foreign->status, 403) << path;
    }
    EXPECT_TRUE(service_.calls().empty());
    // An entry for "p1" here would mean that a refused request had opened an event stream after
    // all.
    EXPECT_TRUE(service_.gone().empty());
}

TEST_F(PanelServer, AStateChangeTakesAJsonObjectBody) {
    start();
    // Status 415 is about the content type and 400 about the body. The text/plain row sends a
    // valid "{}", so its type alone must decide.
    struct Case {
        const char* content_type;
        std::string body;
        int status;
    };
    // The JSON rows cover an empty body, values that are no object, text cut short and text after
    // the object. The last one nests 50000 arrays, deep enough to exhaust the stack of a recursive
    // parser, and must still end in a plain 400.
    const Case cases[] = {
        {"text/plain", "{}", 415},
        {"application/x-www-form-urlencoded", "client=p1", 415},
        {"multipart/form-data; boundary=x",
         "--x\r\nContent-Disposition: form-data; name=\"client\"\r\n\r\np1\r\n--x--\r\n", 415},
        {"", "{}", 415},
        {"application/json", "", 400},
        {"application/json", "[1, 2]", 400},
        {"application/json", "\"stop\"", 400},
        {"application/json", "{\"client\": ", 400},
        {"application/json", "{} trailing", 400},
        {"application/json", std::string(50000, '['), 400},
    };
    // The bodies are the same for endpoints with different fields, so the refusal has to come
    // before any check of an endpoint's own fields.
    for (const char* endpoint :
         {"/api/stop", "/api/jog/start", "/api/program/open", "/api/session"}) {
        for (const Case& c : cases) {
            const auto result = client().Post(endpoint, c.body, c.content_type);
            ASSERT_TRUE(result) << endpoint;
            EXPECT_EQ(result->status, c.status)
                << endpoint << " " << c.content_type << " " << c.body.substr(0, 20);
            EXPECT_TRUE(json_of(result)["error"].is_string()) << result->body;
        }
    }
    // A body past the largest upload is refused unread.
    const auto huge =
        client().Post("/api/stop", std::string(9 << 20, ' ') + "{}", "application/json");
    ASSERT_TRUE(huge);
    // JSON allows leading blanks, so the 9 << 20 = 9437184 spaces before "{}" leave the size as
    // the only ground for refusal.
    EXPECT_EQ(huge->status, 413);
    // State changes only through POST.
    for (const char* method : {"PUT", "DELETE", "PATCH"}) {
        // Built by hand so that only the method differs from a stop request that would be
        // accepted.
        httplib::Request request;
        request.method = method;
        request.path = "/api/stop";
        request.body = "{}";
        request.set_header("Content-Type", "application/json");
        const auto result = client().send(request);
        ASSERT_TRUE(result) << method;
        // Any 4xx will do, such as 404 or 405; a 5xx would mean that the server failed instead of
        // refusing.
        EXPECT_GE(result->status, 400) << method;
        EXPECT_LT(result->status, 500) << method;
    }
    EXPECT_TRUE(service_.calls().empty());
}

TEST_F(PanelServer, NoCorsHeadersAreSent) {
    start();
    // What a browser sends ahead of a cross-origin request to ask for permission. It names the
    // server's own origin, so not even that one may be granted anything by header.
    httplib::Request preflight;
    preflight.method = "OPTIONS";
    preflight.path = "/api/stop";
    preflight.set_header("Origin", origin());
    preflight.set_header("Access-Control-Request-Method", "POST");
    const auto answer = client().send(preflight);
    // The status of the preflight is left open; only its headers count.
    ASSERT_TRUE(answer);
    const auto post_answer = post("/api/stop", nlohmann::json::object(), {{"Origin", origin()}});
    ASSERT_TRUE(post_answer);
    for (const httplib::Response* response : {&*answer, &*post_answer})
        for (const auto& [name, value] : response->headers)
            EXPECT_FALSE(name.starts_with("Access-Control-")) << name << ": " << value;
}

TEST_F(PanelServer, ThePagesFilesWithTheirTypesAndNothingBesideThem) {
    start();
    struct Case {
        const char* path;
        int status;
        const char* type;
    };
    // "/" stands for index.html, and a directory is 404, not a listing. "%2e%2e" decodes to "..",
    // so those rows test the path after decoding, and "//etc/passwd" becomes an absolute path if
    // only one slash is taken off.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/index.html", 200, "text/html; charset=utf-8"},
        {"/app.js", 200, "text/javascript; charset=utf-8"},
        {"/js/more.js", 200, "text/javascript; charset=utf-8"},
        {"/style.css", 200, "text/css; charset=utf-8"},
        {"/missing.js", 404, "application/json"},
        {"/js", 404, "application/json"},
        {"/linked.html", 403, "application/json"},
        {"/%2e%2e/%2e%2e/etc/passwd", 403, "application/json"},
        {"/js/%2e%2e/%2e%2e/secret.html", 403, "application/json"},
        {"//etc/passwd", 403, "application/json"},
    };
    for (const Case& c : cases) {
        const auto result = client().Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        EXPECT_EQ(result->get_header_value("Content-Type"), c.type) << c.path;
        // This covers the error replies as well: one that repeated the requested path
        // "secret.html" would fail here.
        EXPECT_EQ(result->body.find("secret"), std::string::npos) << c.path;
    }
    const auto page = client().Get("/");
    EXPECT_EQ(page->body, "<!doctype html><title>panel</title>");
    // The page may be stored but must be revalidated before each use, unlike the API replies,
    // which are "no-store".
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
}

TEST_F(PanelServer, TheProgramsOfTheFilesDirectoriesAreListed) {
    start_with_files();
    const auto result = client().Get("/api/files");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    // Arrays compare in order, so this also fixes the sorting: by directory number, then by path.
    // The link "again.ngc" has the 6 bytes of its target. Absent are both links that lead outside,
    // notes.txt and script.ZR.
    const nlohmann::json expected = {{"files",
                                      {{{"dir", 0}, {"path", "again.ngc"}, {"size", 6}},
                                       {{"dir", 0}, {"path", "part.ngc"}, {"size", 6}},
                                       {{"dir", 0}, {"path", "sub/deep.nc"}, {"size", 11}},
                                       {{"dir", 1}, {"path", "other.tap"}, {"size", 6}}}}};
    EXPECT_EQ(json_of(result), expected);
}

TEST_F(PanelServer, ProgramsOpenOnlyFromInsideTheFilesDirectories) {
    start_with_files();
    const auto opened =
        post("/api/program/open", {{"client", "p1"}, {"dir", 0}, {"path", "sub/deep.nc"}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 200);
    // The page has no copy of the file: the reply carries its text beside the service's answer.
    EXPECT_EQ(json_of(opened),
              (nlohmann::json{{"opened", "sub/deep.nc"}, {"text", "G1 X2 F100\n"}}));
    // The service gets a name and the text, never a location on disk: the server does the reading,
    // and the name is the path as the page sent it.
    ASSERT_EQ(service_.calls().size(), 1u);
    EXPECT_EQ(service_.calls()[0].kind, "open");
    EXPECT_EQ(service_.calls()[0].source_name, "sub/deep.nc");
    EXPECT_EQ(service_.calls()[0].source_text, "G1 X2 F100\n");
    EXPECT_EQ(service_.calls()[0].body["client"], "p1");
    ASSERT_EQ(
        post("/api/program/open", {{"client", "p1"}, {"dir", 0}, {"path", "again.ngc"}})->status,
        200);
    // The link was followed to part.ngc, since its target lies within the same directory.
    EXPECT_EQ(service_.calls()[1].source_text, "G0 X1\n");

    const std::string outside = (outside_.path() / "secret.ngc").string();
    // Climbs one level out of the files directory and enters the outside one by its name.
    const std::string relative_outside =
        "../" + outside_.path().filename().string() + "/secret.ngc";
    // `dir` is a JSON value, not an int, so that a row can send the string "0" where a number is
    // due.
    struct Case {
        nlohmann::json dir;
        std::string path;
        int status;
    };
    // "sub/../part.ngc" would end up inside again and is refused all the same, so ".." is not
    // resolved first and judged afterwards. With two directories the valid numbers are 0 and 1,
    // which makes 2 a wrong value (422) and not a missing file (404).
    const Case cases[] = {
        {0, relative_outside, 403},    {0, "sub/../" + relative_outside, 403},
        {0, "sub/../part.ngc", 403},   {0, outside, 403},
        {0, "out.ngc", 403},                                  // a link that leads outside
        {0, "outdir/secret.ngc", 403},                        // through a linked directory
        {0, "notes.txt", 403},                                // no program
        {0, "script.ZR", 403},                                // a script: no G-code
        {0, "nope.ngc", 404},          {1, "part.ngc", 404},  // it lies in the other directory
        {2, "part.ngc", 422},          {"0", "part.ngc", 422},
    };
    for (const Case& c : cases) {
        const auto result =
            post("/api/program/open", {{"client", "p1"}, {"dir", c.dir}, {"path", c.path}});
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        EXPECT_TRUE(json_of(result)["error"].is_string()) << c.path;
        EXPECT_FALSE(json_of(result).contains("text")) << c.path;
    }
    // Still the two programs opened above; no refused row reached the service.
    EXPECT_EQ(service_.calls().size(), 2u);

    // A file holds at most what an upload may, and its whole text comes back.
    files_.write("full.ngc", std::string(kProgramSizeMax, 'G'));
    // One byte past the limit, against "full.ngc" exactly at it, to pin down on which side the
    // limit itself falls.
    files_.write("over.ngc", std::string(kProgramSizeMax + 1, 'G'));
    const auto full =
        post("/api/program/open", {{"client", "p1"}, {"dir", 0}, {"path", "full.ngc"}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 200);
    EXPECT_EQ(json_of(full)["text"].get<std::string>().size(), kProgramSizeMax);
    const auto over =
        post("/api/program/open", {{"client", "p1"}, {"dir", 0}, {"path", "over.ngc"}});
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 422);
    // The third call is the full file; the larger one was turned down before the service.
    EXPECT_EQ(service_.calls().size(), 3u);
}

TEST_F(PanelServer, WithoutFilesDirectoriesNoFileOpensButUploadsDo) {
    start();
    const auto list = client().Get("/api/files");
    ASSERT_TRUE(list);
    // The list is an empty array, not null or an error, so a page can loop over it without a
    // special case.
    EXPECT_EQ(json_of(list), (nlohmann::json{{"files", nlohmann::json::array()}}));
    const auto file =
        post("/api/program/open", {{"client", "p1"}, {"dir", 0}, {"path", "part.ngc"}});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 403);
    // An upload sends `name` and `text` in place of `dir` and `path`, and so needs no files
    // directory.
    const auto upload =
        post("/api/program/open", {{"client", "p1"}, {"name", "up.ngc"}, {"text", "G0 Z5\n"}});
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->status, 200);
    const auto too_large = post(
        "/api/program/open",
        {{"client", "p1"}, {"name", "up.ngc"}, {"text", std::string(kProgramSizeMax + 1, 'G')}});
    ASSERT_TRUE(too_large);
    // The answer is 422 and not 413: the limit on a whole request lies above the limit on a
    // program, so this body is still read and then judged by its text.
    EXPECT_EQ(too_large->status, 422);
    ASSERT_EQ(service_.calls().size(), 1u);
    EXPECT_EQ(service_.calls()[0].source_name, "up.ngc");
    EXPECT_EQ(service_.calls()[0].source_text, "G0 Z5\n");
}

// Reads an event stream until `enough` says so, then drops the connection.
std::string read_stream(httplib::Client& c, const std::string& path,
                        const std::function<bool(const std::string&)>& enough) {
    std::string text;
    // Returning false makes httplib drop the connection. `enough` is given all the text so far and
    // not just the new piece, because an event can be split over several pieces.
    c.Get(path.c_str(), [&](const char* data, size_t length) {
        text.append(data, length);
        return !enough(text);
    });
    return text;
}

TEST_F(PanelServer, TheEventStreamDeliversTheServicesEventsAndTellsWhenItEnds) {
    start();
    // Waits until the stream is asking the service for events, so that both are pushed to an open
    // stream. It needs a thread of its own because `read_stream` blocks this one.
    std::thread feeder([this] {
        service_.wait_until([](FakeService& s) { return s.event_waits_locked() > 0; });
        service_.push_event({"state", {{"seq", 1}, {"axes", nlohmann::json::array()}}});
        service_.push_event({"interrupt", {{"code", 16}, {"card_ms", 1234.5}}});
    });
    httplib::Client c = client();
    const std::string text = read_stream(c, "/api/events?client=page-1", [](const std::string& t) {
        // The event's name can arrive before its data, so the text must also end with the blank
        // line that closes an event.
        return t.find("event: interrupt") != std::string::npos && t.ends_with("\n\n");
    });
    feeder.join();
    // nlohmann::json keeps object keys sorted, which is why "axes" comes before "seq" although
    // they were pushed the other way round.
    EXPECT_EQ(text,
              "retry: 1000\n\n"
              "event: state\ndata: {\"axes\":[],\"seq\":1}\n\n"
              "event: interrupt\ndata: {\"card_ms\":1234.5,\"code\":16}\n\n");
    // The dropped connection is found at the next write, a keep-alive comment at the latest.
    EXPECT_TRUE(service_.wait_until([](FakeService& s) { return s.gone_count_locked() > 0; }));
    EXPECT_EQ(service_.gone(), std::vector<std::string>{"page-1"});
    // Losing a page is reported as gone with its client id; it does not by itself call the
    // service's stop.
    EXPECT_EQ(service_.stops(), 0);
}

TEST_F(PanelServer, AnIdleStreamGetsKeepAliveComments) {
    start();
    httplib::Client c = client();
    const std::string text = read_stream(c, "/api/events?client=idle", [](const std::string& t) {
        return t.find(": keep-alive\n\n") != std::string::npos;
    });
    // No event is pushed here, so the comment must come by itself, within the client's read
    // timeout of 20 seconds. A line that starts with a colon is skipped by a browser's event
    // stream parser.
    EXPECT_EQ(text, "retry: 1000\n\n: keep-alive\n\n");
}

TEST_F(PanelServer, AStreamNeedsAClientId) {
    start();
    // The id is missing, empty, or holds a space or a line break once decoded. The refusal is an
    // ordinary reply with an end, so a plain Get returns.
    for (const char* path : {"/api/events", "/api/events?client=", "/api/events?client=a%20b",
                             "/api/events?client=%0A"}) {
        const auto result = client().Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 400) << path;
    }
}

// Event streams held open by clients of their own, each on a thread, until the server ends
// them; the constructor returns once every one has had its first bytes.
class OpenStreams {
  public:
    // All clients exist before the first thread starts, because the threads index `clients_` and a
    // later push_back could move its storage under them.
    OpenStreams(int port, int count) {
        for (int i = 0; i < count; ++i)
            clients_.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i] {
                bool counted = false;
                clients_[i]->Get(("/api/events?client=s" + std::to_string(i)).c_str(),
                                 [&](const char*, size_t) {
                                     // A stream is counted at its first piece only, however many
                                     // follow; otherwise one busy stream could make `open_` reach
                                     // `count` while others were still connecting.
                                     if (!counted) ++open_;
                                     counted = true;
                                     return true;
                                 });
            });
        }
        while (open_ < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Blocks until the server has ended the streams, so `server_->stop()` comes first. It must be
    // called before destruction, since destroying a thread that was not joined terminates the
    // program.
    void join() {
        for (std::thread& t : threads_) t.join();
    }

  private:
    // Raised by the stream threads while the constructor polls it, hence atomic.
    std::atomic<int> open_{0};
    std::vector<std::unique_ptr<httplib::Client>> clients_;
    std::vector<std::thread> threads_;
};

TEST_F(PanelServer, ManyOpenStreamsLeaveRoomForRequests) {
    start();
    constexpr int kStreams = 24;
    OpenStreams streams(server_->port(), kStreams);
    const auto state = client().Get("/api/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    const auto stop = post("/api/stop", nlohmann::json::object());
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 200);
    server_->stop();
    streams.join();
    // Ending the streams from the server's side reports each client as gone, just as a dropped
    // connection does.
    EXPECT_EQ(service_.gone().size(), static_cast<std::size_t>(kStreams));
}

TEST_F(PanelServer, StreamsPastHalfTheThreadsAreRefusedSoThatAStopFindsAThread) {
    ServerOptions options;
    // Half of 4 threads is 2, so two streams are accepted and the third gets 503, which leaves two
    // threads for requests such as the stop below.
    options.threads = 4;
    start(std::move(options));
    OpenStreams streams(server_->port(), 2);
    const auto third = client().Get("/api/events?client=s2");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 503);
    EXPECT_NE(third->body.find("too many pages"), std::string::npos) << third->body;
    const auto stop = post("/api/stop", nlohmann::json::object());
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 200);
    server_->stop();
    streams.join();
}

TEST_F(PanelServer, StopStopsTheMachineFirstThenEndsTheStreams) {
    start();
    // Both variables are written by the stream thread and read here only after its join, so they
    // need no lock.
    std::string text;
    bool ended_cleanly = false;
    std::thread stream([&] {
        httplib::Client c = client();
        const auto result =
            c.Get("/api/events?client=watcher", [&](const char* data, size_t length) {
                text.append(data, length);
                return true;
            });
        // A result is present only if the response was finished properly; a connection that was
        // merely cut would give an error instead.
        ended_cleanly = result && result->status == 200;
    });
    // Without this wait the stop could come before the stream is open, and there would be no order
    // to check.
    ASSERT_TRUE(service_.wait_until([](FakeService& s) { return s.event_waits_locked() > 0; }));
    server_->stop();
    stream.join();  // the stream has ended
    EXPECT_TRUE(ended_cleanly);
    EXPECT_EQ(service_.stops(), 1);
    // The number of streams already gone when the service was told to stop. Zero proves the order:
    // machine first, pages afterwards.
    EXPECT_EQ(service_.streams_gone_at_stop(), 0u);
    EXPECT_EQ(service_.gone(), std::vector<std::string>{"watcher"});
    EXPECT_TRUE(text.starts_with("retry: 1000\n\n"));
    // A second stop does nothing more: the service's count stays at 1.
    server_->stop();
    EXPECT_EQ(service_.stops(), 1);
    EXPECT_FALSE(client().Get("/api/state"));
}

TEST_F(PanelServer, APortInUseIsReported) {
    start();
    FakeService other_service;
    ServerOptions options;
    // Takes the port that the fixture's server is already listening on, so the second start has to
    // fail and name the address.
    options.port = server_->port();
    Server other(other_service, options);
    std::string error;
    EXPECT_FALSE(other.start(error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(server_->port())),
              std::string::npos)
        << error;
}

TEST_F(PanelServer, WithoutHttpsThereIsNoSession) {
    start();
    // The server was given neither certificate nor token, so the session endpoint does not exist
    // here, and requests need no cookie.
    const auto result = post("/api/session", {{"token", "whatever-it-is-1234"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_FALSE(result->has_header("Set-Cookie"));
    EXPECT_EQ(client().Get("/api/state")->status, 200);  // no cookie needed
}

}  // namespace
}  // namespace zarvik::panel
