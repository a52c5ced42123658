// The panel end to end: the HTTP layer in front of the machine on a virtual card in real
// time, driven as the page drives it, through cpp-httplib's client.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "panel/machine/machine.h"
#include "panel_test_support.h"
#include "server/server.h"

namespace zarvik::panel {
namespace {

using testing::json_of;
using testing::ScratchDir;
using Clock = std::chrono::steady_clock;

// Five lines, the count that program/open must report. It ends at X0 Y0, and its feed moves take
// about 0.3 s: 3 mm at 600 mm/min, which is 10 mm/s.
constexpr const char* kPart = "G21 G90 G94\nG1 X2 F600\nG1 Y1\nG0 X0 Y0\nM2\n";

// Status 0 with a null body means that no HTTP response came, so a check for 200 or 409 fails
// without a separate test.
struct Answer {
    int status = 0;
    nlohmann::json body;
};

class PanelEndToEnd : public ::testing::Test {
  protected:
    // The files are written before the server is given their directory, and the machine is started
    // before the server that is built on it. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        files_.write("part.ngc", kPart);
        // Many short moves at a low feed: the run keeps the card's ring full and waits for room.
        std::string long_program = "G21 G90 G94\n";
        // i = 1 gives X1 Y0.01 and i = 2 gives X0 Y0.02, so each move is about 1 mm. At 120 mm/min
        // that is half a second, and 3000 of them last some 25 minutes, far past the 30 second
        // limit of a wait.
        for (int i = 1; i <= 3000; ++i)
            long_program +=
                "G1 X" + std::to_string(i % 2) + " Y" + std::to_string(i * 0.01) + " F120\n";
        long_program += "M2\n";
        files_.write("long.ngc", long_program);
        std::string error;
        machine_ = Machine::start(MachineOptions{}, error);
        ASSERT_TRUE(machine_) << error;
        ServerOptions options;
        // Port 0 lets the system pick a free port; the clients ask server_->port() for it.
        options.port = 0;
        options.files = {files_.path()};
        server_ = std::make_unique<Server>(*machine_, options);
        ASSERT_TRUE(server_->start(error)) << error;
    }
    // The server was built on *machine_, so it is stopped and destroyed first. server_ is null
    // when SetUp failed before making it.
    void TearDown() override {
        if (server_) server_->stop();
        server_.reset();
        machine_.reset();
    }

    // A caller's own client name is kept, as in the stop from other-page; otherwise it is e2e.
    // Every call makes its own HTTP client, so the heartbeat thread can post alongside the test.
    Answer post(const std::string& endpoint, nlohmann::json body) const {
        if (!body.contains("client")) body["client"] = "e2e";
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(30, 0);
        const auto result = c.Post(("/api/" + endpoint).c_str(), body.dump(), "application/json");
        if (!result) return {};
        return {result->status, json_of(result)};
    }
    Answer get(const std::string& endpoint) const {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(30, 0);
        const auto result = c.Get(("/api/" + endpoint).c_str());
        if (!result) return {};
        return {result->status, json_of(result)};
    }
    nlohmann::json state() const { return get("state").body; }
    // Waits until the state meets `done`, for far longer than any machine needs.
    template <typename Done>
    nlohmann::json wait_for(Done done) const {
        // On a timeout the last state is returned just as on success, so the caller has to check
        // the outcome itself.
        const auto give_up = Clock::now() + std::chrono::seconds(30);
        nlohmann::json s = state();
        while (!done(s) && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            s = state();
        }
        return s;
    }
    // The state once `pointer` in it reads `value` (the state is sampled, so a change shows up
    // a moment after the answer that made it).
    nlohmann::json settled(const std::string& pointer, const nlohmann::json& value) const {
        const nlohmann::json::json_pointer at(pointer);
        // contains comes first because s[at] must not be read on a path that is absent. The final
        // value falls back to null for such a path.
        return wait_for([&](const nlohmann::json& s) { return s.contains(at) && s[at] == value; })
            .value(at, nlohmann::json());
    }
    static bool at_rest(const nlohmann::json& s) {
        for (const auto& axis : s["axes"])
            if (axis["moving"] == true) return false;
        return true;
    }

    // Declared first and so destroyed last, after the server and the machine.
    ScratchDir files_{"e2e"};
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<Server> server_;
};

#define EXPECT_OK(answer) EXPECT_EQ((answer).status, 200) << (answer).body.dump()

// The steps build on each other: the step comes before the zero, the stop before the refused step,
// the open before the check and the run, and the reset before the new registration.
TEST_F(PanelEndToEnd, EveryEndpointOnce) {
    const nlohmann::json first = state();
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["card"]["registered"], true);
    EXPECT_EQ(first["axes"].size(), 4u);

    EXPECT_OK(post("card/timeout", {{"ms", 100}}));
    EXPECT_EQ(settled("/card/timeout_ms", 100), 100);
    EXPECT_OK(post("card/clear-fault", nlohmann::json::object()));
    EXPECT_OK(post("control", {{"take", true}}));
    EXPECT_EQ(settled("/control/holder", "e2e"), "e2e");
    EXPECT_OK(post("interrupts", {{"enabled", true}, {"causes", 16}}));
    EXPECT_EQ(settled("/interrupts/enabled", true), true);

    EXPECT_OK(post("axis/step", {{"axis", 0}, {"distance", 500}, {"speed", 5000}}));
    // Position and standstill are both needed: a state sampled just before the move began would
    // also say that the axis does not move.
    nlohmann::json s = wait_for([](const nlohmann::json& s) {
        return s["axes"][0]["logical"] == 500 && s["axes"][0]["moving"] == false;
    });
    EXPECT_EQ(s["axes"][0]["logical"], 500);
    EXPECT_OK(post("axis/zero", {{"axis", 0}}));
    EXPECT_EQ(settled("/axes/0/logical", 0), 0);

    const Answer jog = post("jog/start", {{"axis", 1}, {"direction", 1}, {"speed", 2000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    EXPECT_OK(post("jog/heartbeat", {{"jog", jog.body["jog"]}}));
    EXPECT_OK(post("jog/stop", {{"jog", jog.body["jog"]}}));
    s = wait_for([](const nlohmann::json& s) { return s["axes"][1]["logical"] > 0 && at_rest(s); });
    EXPECT_TRUE(at_rest(s));
    EXPECT_GT(s["axes"][1]["logical"].get<long>(), 0);

    EXPECT_OK(post("axis/home", {{"axis", 2}}));
    // Sent while the axis may still be homing. The stop stays in force once the axes rest: a step
    // is refused with 409 until the release.
    const Answer stop = post("stop", nlohmann::json::object());
    EXPECT_OK(stop);
    EXPECT_EQ(stop.body["stopped"], true);
    EXPECT_EQ(stop.body["direct_held"], false);
    EXPECT_EQ(wait_for(at_rest)["stopped"], true);
    EXPECT_EQ(post("axis/step", {{"axis", 0}, {"distance", 10}, {"speed", 100}}).status, 409);
    EXPECT_OK(post("release", nlohmann::json::object()));
    EXPECT_EQ(settled("/stopped", false), false);

    const Answer files = get("files");
    EXPECT_OK(files);
    ASSERT_EQ(files.body["files"].size(), 2u);
    EXPECT_EQ(files.body["files"][1]["path"], "part.ngc");
    const Answer opened = post("program/open", {{"dir", 0}, {"path", "part.ngc"}});
    EXPECT_OK(opened);
    EXPECT_EQ(opened.body["text"], kPart);
    EXPECT_EQ(opened.body["lines"], 5);
    EXPECT_EQ(settled("/program/name", "part.ngc"), "part.ngc");
    const Answer check = post("program/check", nlohmann::json::object());
    EXPECT_OK(check);
    EXPECT_EQ(check.body["ok"], true) << check.body.dump();
    EXPECT_FALSE(check.body["path"].empty());
    EXPECT_OK(post("program/run", {{"start_line", 0}}));
    // The short program may be over before the hold or the resume arrives, so a refusal is
    // accepted as well as a success, and only a server error fails.
    const Answer hold = post("program/hold", nlohmann::json::object());
    EXPECT_LT(hold.status, 500) << hold.body.dump();
    const Answer resume = post("program/resume", nlohmann::json::object());
    EXPECT_LT(resume.status, 500) << resume.body.dump();
    // Any of the three endings stops the wait, so a failed run shows at once and not after 30
    // seconds.
    s = wait_for([](const nlohmann::json& s) {
        const std::string run = s["program"]["state"];
        return run == "completed" || run == "stopped" || run == "failed";
    });
    EXPECT_EQ(s["program"]["state"], "completed") << s["program"].dump();
    // Once the program has ended there is nothing to stop (its stop mid-run: below).
    EXPECT_EQ(post("program/stop", nlohmann::json::object()).status, 409);

    const Answer trace = get("trace?command=FIXED_MOVE");
    EXPECT_OK(trace);
    EXPECT_TRUE(trace.body["records"].is_array());
    EXPECT_FALSE(trace.body["records"].empty());

    EXPECT_OK(post("card/reset", nlohmann::json::object()));
    EXPECT_OK(post("card/register", {{"card", 0}, {"slot", 1}}));
    EXPECT_EQ(settled("/card/registered", true), true);
    EXPECT_OK(post("control", {{"take", false}}));
    EXPECT_TRUE(settled("/control/holder", nullptr).is_null());

    std::string stream;
    httplib::Client c("127.0.0.1", server_->port());
    // Returning false ends the request once a state event has come. The text is gathered across
    // calls, as one event can arrive in several pieces.
    c.Get("/api/events?client=e2e", [&](const char* data, size_t length) {
        stream.append(data, length);
        return stream.find("event: state\ndata: {") == std::string::npos;
    });
    EXPECT_NE(stream.find("event: state\ndata: {"), std::string::npos);
}

TEST_F(PanelEndToEnd, AJogWithoutHeartbeatIsStoppedByTheServer) {
    // Taken before the request, so the measured time covers the whole jog. No heartbeat is sent
    // until the end, where the jog's id is refused with 409.
    const auto started = Clock::now();
    const Answer jog = post("jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 3000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    // The state is sampled: the jog shows as a move made and ended.
    const nlohmann::json s =
        wait_for([](const nlohmann::json& s) { return s["axes"][0]["logical"] > 0 && at_rest(s); });
    const auto stopped_after = Clock::now() - started;
    EXPECT_TRUE(at_rest(s));
    // A lower bound only: the stop must not be seen before 300 ms have passed, while the requests
    // and the 20 ms sampling add to the measured time.
    EXPECT_GE(stopped_after, std::chrono::milliseconds(300));
    EXPECT_GT(s["axes"][0]["logical"].get<long>(), 0);
    EXPECT_EQ(post("jog/heartbeat", {{"jog", jog.body["jog"]}}).status, 409);
}

TEST_F(PanelEndToEnd, AJogStopsWhenItsPagesStreamEnds) {
    // Shared between the test and the page's thread, hence atomic: streaming says that a state
    // event has arrived, and page_open set to false makes the page drop its stream.
    std::atomic<bool> streaming{false};
    std::atomic<bool> page_open{true};
    std::thread page([&] {
        httplib::Client c("127.0.0.1", server_->port());
        std::string stream;
        // The page goes at the next event after page_open is cleared.
        c.Get("/api/events?client=e2e", [&](const char* data, size_t length) {
            stream.append(data, length);
            if (stream.find("event: state") != std::string::npos) streaming = true;
            return page_open.load();
        });
    });
    while (!streaming) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Started only after the stream has delivered a state, so the jog belongs to a page whose
    // stream is open.
    const Answer jog = post("jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 3000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    // The page beats until its stream goes.
    std::atomic<bool> beating{true};
    // A beat every 50 ms is well under the 300 ms that the test above expects a jog without beats
    // to last, so a missing heartbeat should not be what stops it.
    std::thread heart([&] {
        while (beating) {
            post("jog/heartbeat", {{"jog", jog.body["jog"]}});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Seen moving while the page beats, then the page goes.
    const nlohmann::json moving =
        wait_for([](const nlohmann::json& s) { return s["axes"][0]["moving"] == true; });
    ASSERT_EQ(moving["axes"][0]["moving"], true);
    page_open = false;
    page.join();
    // The heart goes on beating until the wait for rest is over, which leaves the ended stream as
    // the reason for the stop.
    const nlohmann::json s = wait_for(at_rest);
    beating = false;
    heart.join();
    EXPECT_TRUE(at_rest(s));
}

TEST_F(PanelEndToEnd, WhileAProgramRunsHandMotionAndCardChangesAreRefused) {
    ASSERT_EQ(post("program/open", {{"dir", 0}, {"path", "long.ngc"}}).status, 200);
    ASSERT_EQ(post("program/run", {{"start_line", 0}}).status, 200);
    wait_for([](const nlohmann::json& s) { return s["program"]["state"] == "running"; });
    const std::pair<const char*, nlohmann::json> refused[] = {
        {"jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 100}}},
        {"axis/step", {{"axis", 0}, {"distance", 10}, {"speed", 100}}},
        {"axis/home", {{"axis", 0}}},
        {"axis/zero", {{"axis", 0}}},
        {"card/reset", nlohmann::json::object()},
        {"card/register", {{"card", 0}, {"slot", 1}}},
    };
    for (const auto& [endpoint, body] : refused) {
        const Answer answer = post(endpoint, body);
        EXPECT_EQ(answer.status, 409) << endpoint << " " << answer.body.dump();
        EXPECT_TRUE(answer.body["error"].is_string()) << endpoint;
    }
    // The run's own stop ramps the path down and ends the run.
    EXPECT_OK(post("program/stop", nlohmann::json::object()));
    const nlohmann::json s = wait_for(
        [](const nlohmann::json& s) { return at_rest(s) && s["program"]["state"] == "stopped"; });
    EXPECT_EQ(s["program"]["state"], "stopped");
    EXPECT_TRUE(at_rest(s));
}

TEST_F(PanelEndToEnd, StopReachesTheCardWhileAProgramStreamsOntoAFullRing) {
    ASSERT_EQ(post("program/open", {{"dir", 0}, {"path", "long.ngc"}}).status, 200);
    ASSERT_EQ(post("program/run", {{"start_line", 0}}).status, 200);
    // Well into the program, where the run waits for room on the card's ring.
    nlohmann::json s = wait_for([](const nlohmann::json& s) {
        return s["program"]["state"] == "running" && s["program"]["line"].get<int>() > 20;
    });
    ASSERT_EQ(s["program"]["state"], "running");
    // From another page, which holds no control.
    const Answer stop = post("stop", {{"client", "other-page"}});
    EXPECT_OK(stop);
    EXPECT_EQ(stop.body["stopped"], true);
    EXPECT_EQ(stop.body["direct_held"], false);
    // A run that is stopping has not ended yet, so that state is waited out too. Which ending
    // follows is left open, as long as it is not completed.
    s = wait_for([](const nlohmann::json& s) {
        return at_rest(s) && s["program"]["state"] != "running" &&
               s["program"]["state"] != "stopping";
    });
    EXPECT_TRUE(at_rest(s));
    EXPECT_NE(s["program"]["state"], "completed");
    EXPECT_EQ(s["stopped"], true);
    const auto lines = s["program"]["line"].get<int>();
    // The pause gives a run that still streams time to move its line number.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(state()["program"]["line"].get<int>(), lines);  // no more lines went out
}

}  // namespace
}  // namespace zarvik::panel
