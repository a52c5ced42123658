// The panel's service on a virtual card in scaled time, through the interface the HTTP layer
// calls: every request's main path and its refusals, control, the interlocks while a program
// runs, the jog's watchdog, the stop that reaches a card whose ring is full, and programs
// checked, run, held and resumed. What the card saw is read from the card itself: its axes and
// its track, and the trace records' names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panel/machine/machine.h"
#include "panel/machine/vslot_card.h"
#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using zarvik::panel::Event;
using zarvik::panel::Machine;
using zarvik::panel::MachineOptions;
using zarvik::panel::ProgramSource;
using zarvik::panel::Reply;

namespace {

// Card seconds per real second on the virtual card. A sleep of 100 ms lets about one second of the
// card's time pass, and the durations in the tests below are chosen by that ratio.
constexpr double kTimeFactor = 10;

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits up to `seconds` of real time for the condition.
bool eventually(const std::function<bool()>& condition, double seconds = 20) {
    // The steady clock keeps the deadline in place when the system's wall clock is set while a
    // test waits.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        sleep_ms(5);
    }
    // One last look after the deadline: a condition that came true during the final sleep still
    // counts, and a wait of zero seconds still tests it once.
    return condition();
}

// Gives each test a fresh machine on a virtual card and two views of it: requests go in through
// the machine, and what really happened is read from the card object itself. Comparing the two is
// what shows that a reply or a state tells the truth.
class PanelMachine : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }
    void TearDown() override {
        // The machine is destroyed before the virtual slots are reset, so that it does not outlive
        // the slots it works on.
        machine.reset();
        vslot::reset_all();
    }

    // Also called by a test that needs a machine file, as a restart over the machine SetUp made.
    // An ASSERT here returns from this helper alone; a caller other than SetUp goes on to its next
    // line.
    void start(const std::optional<fs::path>& machine_file) {
        // Without this the old machine would live until the assignment below, and two machines
        // would want card 0 in slot 1 at the same time.
        machine.reset();
        MachineOptions options;
        options.card = 0;
        options.slot = 1;
        options.real_time = false;
        options.time_factor = kTimeFactor;
        options.machine_file = machine_file;
        std::string error;
        machine = Machine::start(options, error);
        ASSERT_NE(machine, nullptr) << error;
        ASSERT_NE(machine->virtual_card(), nullptr);
        // The very card the machine drives, not a copy: positions read through it do not pass
        // through the service's state.
        card = zarvik::panel::firmware_card(*machine->virtual_card());
        ASSERT_NE(card, nullptr);
    }

    // Sends the body as it stands, so a test can name another client or leave the client out. The
    // helper mine puts page-a in, over any client already there, and works on its own copy of the
    // body.
    Reply post(std::string_view endpoint, Json body) { return machine->post(endpoint, body); }
    Reply mine(std::string_view endpoint, Json body = Json::object()) {
        body["client"] = "page-a";
        return post(endpoint, body);
    }
    Json state() { return machine->get("state", nullptr).body; }
    // The lambda stands in for a request's query and answers the one name the endpoint is tested
    // with. Called without a command, the records come back unfiltered.
    Json trace(const std::string& command = "") {
        return machine
            ->get(
                "trace",
                [&](std::string_view name) { return name == "command" ? command : std::string(); })
            .body["records"];
    }
    // The names of the trace's records, in order.
    std::vector<std::string> traced_names() {
        std::vector<std::string> names;
        for (const Json& record : trace()) names.push_back(record.value("name", std::string()));
        return names;
    }
    // Also true before a motion has begun. A test that must see a motion end therefore waits for
    // the axis to move first, or pairs this with the position where the motion should end.
    bool at_rest() {
        for (int axis = 0; axis < 4; ++axis)
            if (card->axis(axis).moving) return false;
        return true;
    }
    std::string program_state() { return state()["program"]["state"].get<std::string>(); }
    void open(const std::string& text, const std::string& name = "part.ngc") {
        // Opening takes control for page-a when nobody holds it, so a later request from another
        // page is refused until control changes hands. A name given here is what the state and the
        // run's messages show.
        const Reply opened =
            machine->open_program(Json{{"client", "page-a"}}, ProgramSource{name, text});
        ASSERT_EQ(opened.status, 200) << opened.body.dump();
    }
    // Runs the open program to its end.
    void run_to_end(const std::string& expected = "completed") {
        const Reply started = mine("program/run", {{"start_line", 0}});
        ASSERT_EQ(started.status, 200) << started.body.dump();
        ASSERT_TRUE(eventually([&] { return program_state() == expected; }))
            << state()["program"].dump();
    }

    std::unique_ptr<Machine> machine;
    // Shared ownership keeps the card readable while start() tears a machine down, until the new
    // machine's card is assigned.
    std::shared_ptr<vslot::FirmwareCard> card;
};

// ---- The card and its state ------------------------------------------------------------

TEST_F(PanelMachine, TheStateShowsTheRegisteredCardAndItsAxes) {
    // The state is filled in after the start, so the test waits for the connection and then takes
    // a single snapshot: the values compared below belong to one moment.
    ASSERT_TRUE(eventually([&] { return state()["connected"] == true; }));
    const Json s = state();
    EXPECT_EQ(s["card"]["number"], 0);
    EXPECT_EQ(s["card"]["slot"], 1);
    EXPECT_EQ(s["card"]["registered"], true);
    EXPECT_EQ(s["card"]["virtual"], true);
    EXPECT_EQ(s["card"]["firmware"], vslot::VirtualCard::kFirmwareVersion);
    EXPECT_EQ(s["card"]["fault"]["code"], 0);
    EXPECT_EQ(s["stopped"], false);
    // Reading the state names no client and takes no control.
    EXPECT_TRUE(s["control"]["holder"].is_null());
    ASSERT_EQ(s["axes"].size(), 4u);
    const char* names[] = {"X", "Y", "Z", "U"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s["axes"][i]["name"], names[i]);
        EXPECT_EQ(s["axes"][i]["index"], i);
        EXPECT_FALSE(s["axes"][i].contains("logical_mm")) << "no machine file: no mm";
    }
    EXPECT_EQ(s["program"]["state"], "none");
    EXPECT_GT(s["card_time_ms"].get<double>(), 0);
}

TEST_F(PanelMachine, TheStateReadsPositionsInputsAndStopErrorsFromTheCard) {
    // Bits 0 and 2 of the second axis's inputs, which the state must show as 5 on Y. Axes count
    // from 0 here.
    card->set_inputs(1, 0x0005);
    ASSERT_EQ(mine("axis/step", {{"axis", 1}, {"distance", 1234}, {"speed", 5000}}).status, 200);
    // Waits on the state and not on the card, since the state is what is tested. Position and
    // motion come from one snapshot, so a position of one reading cannot be matched with the rest
    // of another.
    ASSERT_TRUE(eventually([&] {
        const Json y = state()["axes"][1];
        return y["logical"] == 1234 && y["moving"] == false;
    }));
    const Json y = state()["axes"][1];
    EXPECT_EQ(y["encoder"], 1234);
    EXPECT_EQ(y["inputs"], 5);
    EXPECT_EQ(y["stop_error"], 0);
    EXPECT_EQ(y["stop_error_text"], "none");

    const Reply jog = mine("jog/start", {{"axis", 0}, {"direction", -1}, {"speed", 1000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    // The speed is shown without its direction: a jog in direction -1 reads 1000, and the sign
    // shows in the position, which must end below zero.
    ASSERT_TRUE(eventually([&] { return state()["axes"][0]["speed"] == 1000; }));
    ASSERT_EQ(mine("jog/stop", {{"jog", jog.body["jog"]}}).status, 200);
    ASSERT_TRUE(eventually([&] { return at_rest() && state()["axes"][0]["speed"] == 0; }));
    // A nonzero stop error need not be a fault. The step that reached its target left 0 above,
    // while this jog was ended by a command, and the card reports that as a slow stop.
    ASSERT_TRUE(eventually([&] { return state()["axes"][0]["stop_error"] != 0; }));
    EXPECT_NE(state()["axes"][0]["stop_error_text"].get<std::string>().find("stopped slowly"),
              std::string::npos);
    EXPECT_LT(state()["axes"][0]["logical"].get<int>(), 0);
}

TEST_F(PanelMachine, RegistrationResetTimeoutAndTheFaultRecord) {
    // A registration the library refuses (the slot is card 0's) changes nothing.
    const Reply refused = mine("card/register", {{"card", 2}, {"slot", 1}});
    // 502 is the answer when the card library refuses, as against 422 for a bad body and 409 for a
    // request at the wrong moment. The library's own code is passed on in the reply.
    EXPECT_EQ(refused.status, 502);
    EXPECT_NE(refused.body["error"].get<std::string>().find("cannot be registered"),
              std::string::npos);
    EXPECT_EQ(refused.body["code"], ZARVIKX_ERROR_SLOT_HELD);
    EXPECT_EQ(state()["card"]["registered"], true);
    EXPECT_EQ(state()["card"]["number"], 0);
    // The virtual card moves to the slot it is registered on.
    const Reply registered = mine("card/register", {{"card", 3}, {"slot", 2}});
    ASSERT_EQ(registered.status, 200) << registered.body.dump();
    // The same card object now sits in slot 2, so the fixture's pointer stays good after the
    // registration.
    EXPECT_EQ(vslot::device_in(2), card);
    EXPECT_EQ(state()["card"]["number"], 3);
    EXPECT_EQ(state()["card"]["slot"], 2);
    // Moves X to 100 first: at position 0 the reset below would have nothing to show.
    ASSERT_EQ(mine("axis/step", {{"axis", 0}, {"distance", 100}, {"speed", 5000}}).status, 200);
    ASSERT_TRUE(eventually([&] { return card->axis(0).logical == 100 && at_rest(); }));

    const Reply reset = mine("card/reset");
    ASSERT_EQ(reset.status, 200) << reset.body.dump();
    EXPECT_EQ(card->axis(0).logical, 0) << "a reset takes the card back to power-up";
    EXPECT_EQ(trace("RESET_CARD").size(), 1u);

    ASSERT_EQ(mine("card/timeout", {{"ms", 250}}).status, 200);
    EXPECT_EQ(state()["card"]["timeout_ms"], 250);

    // A fault the library recorded, in words, and cleared.
    EXPECT_NE(zarvikx_GET_LP(3, 1, nullptr), 0);
    // The direct call above passes no place for its result and fails on card 3, the number just
    // registered. It did not go through the panel, so the fault reaches the state a little later,
    // hence the wait.
    ASSERT_TRUE(eventually([&] { return state()["card"]["fault"]["code"] != 0; }));
    EXPECT_EQ(state()["card"]["fault"]["text"],
              zarvikx_ERROR_TEXT(state()["card"]["fault"]["code"].get<int>()));
    ASSERT_EQ(mine("card/clear-fault").status, 200);
    ASSERT_TRUE(eventually([&] { return state()["card"]["fault"]["code"] == 0; }));
}

// ---- Jogs, steps, homing and zero --------------------------------------------------------

TEST_F(PanelMachine, AJogRunsWhileItsHeartbeatComesAndStopsSlowlyAtItsStop) {
    const Reply jog = mine("jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 2000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    EXPECT_EQ(jog.body["speed"], 2000);
    EXPECT_EQ(jog.body["to_travel_end"], false);
    // A second (real) of heartbeats, well past the watchdog's time.
    for (int beat = 0; beat < 10; ++beat) {
        // The gap between two heartbeats, the one after the start included, must stay below the
        // watchdog's time or the jog is stopped under the test.
        sleep_ms(100);
        ASSERT_EQ(mine("jog/heartbeat", {{"jog", jog.body["jog"]}}).status, 200);
    }
    EXPECT_TRUE(card->axis(0).moving);
    EXPECT_EQ(state()["stopped"], false);
    const Reply stopped = mine("jog/stop", {{"jog", jog.body["jog"]}});
    ASSERT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.body["stopped"], true);
    // The slow stop ramps down after the reply has been given, so the final position may be read
    // only once the axes rest.
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    // A second of real time at 2000 units a second, ten times as fast.
    EXPECT_GT(card->axis(0).logical, 20000);
    // A jog that its page ends leaves the card free to move. The watchdog's stop and a page's
    // disappearance, tested below, leave it stopped.
    EXPECT_EQ(state()["stopped"], false) << "a released jog needs no release";
    // The card saw the speed, the drive and the slow stop.
    ASSERT_EQ(trace("SET_V").size(), 1u);
    EXPECT_EQ(trace("SET_V")[0]["fields"]["v"], 2000);
    ASSERT_EQ(trace("CONTINUE_MOVE").size(), 1u);
    // The library counts axes from 1 and the panel from 0: X is axis 0 in the request and axis 1
    // in the record.
    EXPECT_EQ(trace("CONTINUE_MOVE")[0]["fields"]["axis"], 1);
    EXPECT_EQ(trace("STOP_SLOWLY").size(), 1u);
    // The jog is over: its heartbeat and its stop find nothing.
    EXPECT_EQ(mine("jog/heartbeat", {{"jog", jog.body["jog"]}}).status, 409);
    // A late stop is answered with false, where a late heartbeat gets 409: a page that releases a
    // jog already over has nothing to repair.
    EXPECT_EQ(mine("jog/stop", {{"jog", jog.body["jog"]}}).body["stopped"], false);
}

TEST_F(PanelMachine, AJogWithoutHeartbeatIsStoppedByTheServer) {
    const Reply jog = mine("jog/start", {{"axis", 2}, {"direction", -1}, {"speed", 3000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    // Without seeing the axis move first, the wait for rest below could pass before the jog had
    // begun.
    EXPECT_TRUE(eventually([&] { return card->axis(2).moving; }));
    sleep_ms(300);
    ASSERT_TRUE(eventually([&] { return at_rest(); }, 5));
    const std::int32_t where = card->axis(2).logical;
    EXPECT_LT(where, 0);
    // About one second of the card's time. At 3000 units a second a jog still running would have
    // moved some 3000 units, so an equal position proves the stop.
    sleep_ms(100);
    EXPECT_EQ(card->axis(2).logical, where);
    // The watchdog's stop is Stop's: every axis at once, and the card stays stopped.
    EXPECT_EQ(trace("STOP_SUDDENLY").size(), 1u);
    EXPECT_EQ(trace("VSTOP_SUDDENLY").size(), 1u);
    EXPECT_EQ(state()["stopped"], true);
    // A heartbeat that comes too late does not bring the jog back.
    EXPECT_EQ(mine("jog/heartbeat", {{"jog", jog.body["jog"]}}).status, 409);
}

TEST_F(PanelMachine, ThePageGoneStopsItsJogAndNoOtherPagesJog) {
    const Reply jog = mine("jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 2000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    // Heartbeats go on, so that only the page's end can stop the jog.
    std::atomic<bool> beating{true};
    // The replies are not looked at, because heartbeats sent after the jog's end are refused. The
    // thread refers to the jog and the flag of this test, so it must be joined before they go.
    std::thread heart([&] {
        while (beating) {
            mine("jog/heartbeat", {{"jog", jog.body["jog"]}});
            sleep_ms(50);
        }
    });
    machine->client_gone("page-b");
    // Long enough for a wrong stop to show: about four seconds of the card's time, in which the
    // jog must go on.
    sleep_ms(400);
    EXPECT_TRUE(card->axis(0).moving) << "another page's end leaves the jog alone";
    machine->client_gone("page-a");
    EXPECT_TRUE(eventually([&] { return at_rest(); }, 5));
    beating = false;
    // Joined before the checks, and because destroying a thread that is still joinable ends the
    // whole process.
    heart.join();
    EXPECT_EQ(state()["stopped"], true);
    // Page-a's heartbeats may have gone on for a moment after it was reported gone. The empty
    // holder shows that they did not win control back.
    EXPECT_TRUE(state()["control"]["holder"].is_null()) << "the page that went has no control";
}

TEST_F(PanelMachine, AStepMovesByItsDistanceCappedByTheLimits) {
    Reply step = mine("axis/step", {{"axis", 0}, {"distance", 500}, {"speed", 5000}});
    ASSERT_EQ(step.status, 200) << step.body.dump();
    ASSERT_TRUE(eventually([&] { return card->axis(0).logical == 500 && at_rest(); }));
    // A distance counts from where the axis stands: 500 - 800 gives -300.
    step = mine("axis/step", {{"axis", 0}, {"distance", -800}, {"speed", 5000}});
    ASSERT_EQ(step.status, 200);
    ASSERT_TRUE(eventually([&] { return card->axis(0).logical == -300 && at_rest(); }));

    // Without a machine file the caps are the panel's own.
    const Json limits = state()["limits"];
    // Ten times the largest step and a speed far past the cap are not refused but cut down, and
    // the reply tells the values actually used.
    step = mine("axis/step",
                {{"axis", 1}, {"distance", 10 * limits["step_max"].get<double>()}, {"speed", 1e8}});
    ASSERT_EQ(step.status, 200) << step.body.dump();
    EXPECT_EQ(step.body["distance"], limits["step_max"]);
    EXPECT_EQ(step.body["speed"], limits["jog_speed_max"]);
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    EXPECT_EQ(card->axis(1).logical, limits["step_max"].get<double>());
    const Json moves = trace("FIXED_MOVE");
    ASSERT_EQ(moves.size(), 3u);
    // Index 2, because the two steps of X came first. The card was sent the capped distance, not
    // the one asked for.
    EXPECT_EQ(moves[2]["fields"]["move_amount"], limits["step_max"]);
}

TEST_F(PanelMachine, HomeDrivesToZeroAndZeroSetsBothPositions) {
    ASSERT_EQ(mine("axis/step", {{"axis", 3}, {"distance", 700}, {"speed", 5000}}).status, 200);
    ASSERT_TRUE(eventually([&] { return card->axis(3).logical == 700 && at_rest(); }));
    // An axis that moves is left alone.
    ASSERT_EQ(mine("axis/step", {{"axis", 3}, {"distance", 5000}, {"speed", 1000}}).status, 200);
    // The requests below must find the axis in motion. 5000 units at 1000 a second take about 5 s
    // of the card's time, half a real second, which leaves room for both.
    ASSERT_TRUE(eventually([&] { return card->axis(3).moving; }));
    EXPECT_EQ(mine("axis/zero", {{"axis", 3}}).status, 409);
    EXPECT_EQ(mine("axis/home", {{"axis", 3}}).status, 409);
    ASSERT_TRUE(eventually([&] { return at_rest(); }));

    ASSERT_EQ(mine("axis/home", {{"axis", 3}}).status, 200);
    ASSERT_TRUE(eventually([&] { return card->axis(3).logical == 0 && at_rest(); }));
    // One record for two requests: the one refused during the motion never reached the card.
    EXPECT_EQ(trace("HOME_START").size(), 1u);

    ASSERT_EQ(mine("axis/step", {{"axis", 1}, {"distance", 250}, {"speed", 5000}}).status, 200);
    ASSERT_TRUE(eventually([&] { return card->axis(1).logical == 250 && at_rest(); }));
    ASSERT_EQ(mine("axis/zero", {{"axis", 1}}).status, 200);
    // Read without waiting: once the reply is given, both positions are set. Each is set by a
    // command of its own, as the two records below show.
    EXPECT_EQ(card->axis(1).logical, 0);
    EXPECT_EQ(card->axis(1).encoder, 0);
    EXPECT_EQ(trace("SET_LP").size(), 1u);
    EXPECT_EQ(trace("SET_EP").size(), 1u);
}

// ---- Bad requests ----------------------------------------------------------------------

TEST_F(PanelMachine, BadBodiesAreRefusedWithTheFieldNamedAndChangeNothing) {
    open("G21 G90 G1 X1 F600\nM2\n");
    // The field is the word that the error's text must contain. The body is sent through post as
    // it stands, so each case carries its client or leaves it out on purpose.
    struct Case {
        const char* endpoint;
        Json body;
        const char* field;
    };
    // Each case breaks one field of its request: missing, of the wrong type, or out of range. Many
    // sit just past a limit: axis 4 after 0 to 3, causes 256 after 255, direction 0 between -1 and
    // 1. A string "0" is not taken for a number, nor the number 1 for true.
    const Case cases[] = {
        {"jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 100}}, "client"},
        {"jog/start",
         {{"client", "bad client!"}, {"axis", 0}, {"direction", 1}, {"speed", 100}},
         "client"},
        {"jog/start", {{"client", 7}, {"axis", 0}, {"direction", 1}, {"speed", 100}}, "client"},
        {"jog/start", {{"client", "page-a"}, {"direction", 1}, {"speed", 100}}, "axis"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", 4}, {"direction", 1}, {"speed", 100}},
         "axis"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", "0"}, {"direction", 1}, {"speed", 100}},
         "axis"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", 0.5}, {"direction", 1}, {"speed", 100}},
         "axis"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", 0}, {"direction", 0}, {"speed", 100}},
         "direction"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", 0}, {"direction", 2}, {"speed", 100}},
         "direction"},
        {"jog/start", {{"client", "page-a"}, {"axis", 0}, {"direction", 1}, {"speed", 0}}, "speed"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", 0}, {"direction", 1}, {"speed", -5}},
         "speed"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", 0}, {"direction", 1}, {"speed", "fast"}},
         "speed"},
        {"jog/start",
         {{"client", "page-a"}, {"axis", 0}, {"direction", 1}, {"speed", true}},
         "speed"},
        {"jog/heartbeat", {{"client", "page-a"}, {"jog", "x"}}, "jog"},
        {"jog/stop", {{"client", "page-a"}}, "jog"},
        {"axis/step",
         {{"client", "page-a"}, {"axis", 0}, {"distance", 0}, {"speed", 100}},
         "distance"},
        {"axis/step",
         {{"client", "page-a"}, {"axis", 0}, {"distance", 1e12}, {"speed", 100}},
         "distance"},
        {"axis/step", {{"client", "page-a"}, {"axis", 0}, {"distance", 10}}, "speed"},
        {"axis/home", {{"client", "page-a"}, {"axis", -1}}, "axis"},
        {"axis/zero", {{"client", "page-a"}}, "axis"},
        {"card/register", {{"client", "page-a"}, {"card", 8}, {"slot", 1}}, "card"},
        {"card/register", {{"client", "page-a"}, {"card", 0}, {"slot", -1}}, "slot"},
        {"card/timeout", {{"client", "page-a"}, {"ms", -1}}, "ms"},
        {"card/timeout", {{"client", "page-a"}, {"ms", "100"}}, "ms"},
        {"interrupts", {{"client", "page-a"}, {"enabled", "yes"}, {"causes", 1}}, "enabled"},
        {"interrupts", {{"client", "page-a"}, {"enabled", true}, {"causes", 256}}, "causes"},
        {"control", {{"client", "page-a"}}, "take"},
        {"control", {{"client", "page-a"}, {"take", 1}}, "take"},
        {"release", Json::object(), "client"},
        {"program/run", {{"client", "page-a"}, {"start_line", -1}}, "start_line"},
        {"program/run", {{"client", "page-a"}, {"start_line", 99}}, "start_line"},
    };
    // The number of records is compared before and after the loop, so a command sent for any of
    // the bad bodies would show.
    const std::size_t traced_before = trace().size();
    for (const Case& c : cases) {
        const Reply reply = post(c.endpoint, c.body);
        EXPECT_EQ(reply.status, 422) << c.endpoint << " " << c.body.dump();
        const std::string message = reply.body.value("error", std::string());
        EXPECT_NE(message.find(c.field), std::string::npos)
            << c.endpoint << " " << c.body.dump() << ": " << message;
    }
    // Nothing reached the card, and nothing changed.
    EXPECT_EQ(trace().size(), traced_before);
    EXPECT_TRUE(at_rest());
    for (int axis = 0; axis < 4; ++axis) EXPECT_EQ(card->axis(axis).logical, 0);
    const Json s = state();
    EXPECT_TRUE(s["control"]["holder"] == "page-a") << "only the open took control";
    EXPECT_EQ(s["card"]["timeout_ms"], 0);
    // The starting mask of eight set bits: neither refused request on interrupts changed it.
    EXPECT_EQ(s["interrupts"]["causes"], 255);
    EXPECT_EQ(s["program"]["state"], "idle");

    // Unknown endpoints, and programs the panel does not open.
    EXPECT_EQ(mine("axis/fly").status, 404);
    EXPECT_EQ(machine->get("nothing", nullptr).status, 404);
    // Names with another ending, and one that is an ending with nothing before it. The program
    // opened at the start must stay open through all three.
    for (const char* name : {"run.zr", "notes.txt", ".ngc"}) {
        const Reply refused =
            machine->open_program(Json{{"client", "page-a"}}, ProgramSource{name, "G0 X1\n"});
        EXPECT_EQ(refused.status, 422) << name;
        EXPECT_NE(refused.body["error"].get<std::string>().find("name"), std::string::npos);
    }
    EXPECT_EQ(state()["program"]["name"], "part.ngc");
}

// ---- Control ---------------------------------------------------------------------------

TEST_F(PanelMachine, OneClientHoldsControlAndAnotherTakesItOver) {
    const Json step{{"axis", 0}, {"distance", 10}, {"speed", 5000}};
    // Two equal steps that differ in the client alone, so a different answer can come only from
    // who holds control.
    Json a = step, b = step;
    a["client"] = "page-a";
    b["client"] = "page-b";
    ASSERT_EQ(post("axis/step", a).status, 200);
    // The first motion request took the free control by itself; asking for it beforehand is not
    // needed.
    EXPECT_EQ(state()["control"]["holder"], "page-a");
    Reply refused = post("axis/step", b);
    EXPECT_EQ(refused.status, 409);
    // The refusal names the holder, in a field for the page and in the text for its user.
    EXPECT_EQ(refused.body["holder"], "page-a");
    EXPECT_NE(refused.body["error"].get<std::string>().find("page-a"), std::string::npos);

    // The stop is everyone's.
    const Reply stopped = post("stop", Json::object());
    // Accepted without a client in the body, although page-a holds control: a stop must not wait
    // for a take-over.
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.body["stopped"], true);
    EXPECT_EQ(stopped.body["direct_held"], false);
    // The release too is accepted from a page without control.
    ASSERT_EQ(post("release", {{"client", "page-b"}}).status, 200);
    ASSERT_TRUE(eventually([&] { return at_rest(); }));

    // A take-over ends the jog of the page that held control.
    const Reply jog =
        post("jog/start", {{"client", "page-a"}, {"axis", 0}, {"direction", 1}, {"speed", 2000}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    // The jog must be under way when page-b takes over, or the rest found afterwards would prove
    // nothing.
    ASSERT_TRUE(eventually([&] { return card->axis(0).moving; }));
    const Reply taken = post("control", {{"client", "page-b"}, {"take", true}});
    ASSERT_EQ(taken.status, 200);
    EXPECT_EQ(taken.body["holder"], "page-b");
    EXPECT_TRUE(eventually([&] { return at_rest(); }, 5));
    refused = post("axis/step", a);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body["holder"], "page-b");
    ASSERT_EQ(post("axis/step", b).status, 200);

    // Given up, control goes to the next that asks.
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    // Giving up leaves no holder, and does not hand control to whoever was refused last. Page-a
    // gets it again by its next request.
    const Reply given = post("control", {{"client", "page-b"}, {"take", false}});
    EXPECT_TRUE(given.body["holder"].is_null());
    ASSERT_EQ(post("axis/step", a).status, 200);
    EXPECT_EQ(state()["control"]["holder"], "page-a");
}

TEST_F(PanelMachine, ControlIsLostAfterFiveSecondsWithoutAWord) {
    ASSERT_EQ(mine("axis/step", {{"axis", 0}, {"distance", 10}, {"speed", 5000}}).status, 200);
    Json b{{"client", "page-b"}, {"axis", 0}, {"distance", 10}, {"speed", 5000}};
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    // Checked before the wait, so that the success afterwards is owed to the time gone by.
    EXPECT_EQ(post("axis/step", b).status, 409);
    // Control runs on real time, not on the card's tenfold time: 5.1 real seconds put page-a just
    // past its five. Nothing is sent in its name meanwhile.
    sleep_ms(5100);
    EXPECT_TRUE(state()["control"]["holder"].is_null());
    EXPECT_EQ(post("axis/step", b).status, 200);
    EXPECT_EQ(state()["control"]["holder"], "page-b");
}

// ---- Stop and release ------------------------------------------------------------------

TEST_F(PanelMachine, AfterAStopMotionWaitsForTheRelease) {
    const Reply jog = mine("jog/start", {{"axis", 1}, {"direction", 1}, {"speed", 2000}});
    ASSERT_EQ(jog.status, 200);
    ASSERT_TRUE(eventually([&] { return card->axis(1).moving; }));
    const Reply stopped = post("stop", Json::object());
    ASSERT_EQ(stopped.status, 200);
    // Tested at once, without a wait: when the reply comes, the axes already stand. A slow stop
    // would still be ramping down here.
    EXPECT_TRUE(at_rest()) << "the stop is sudden";
    EXPECT_EQ(state()["stopped"], true);
    EXPECT_EQ(state()["stop_direct_held"], false);
    // These bodies are valid, so the 409 comes from the stop alone. Setting zero moves nothing but
    // changes a position, and is held back as well.
    for (const auto& [endpoint, body] : std::vector<std::pair<const char*, Json>>{
             {"jog/start", {{"axis", 1}, {"direction", 1}, {"speed", 100}}},
             {"axis/step", {{"axis", 1}, {"distance", 100}, {"speed", 100}}},
             {"axis/home", {{"axis", 1}}},
             {"axis/zero", {{"axis", 1}}}}) {
        const Reply refused = mine(endpoint, body);
        EXPECT_EQ(refused.status, 409) << endpoint;
        EXPECT_EQ(refused.body["error"], "the card is stopped: release it first") << endpoint;
    }
    // A program may be opened while the card is stopped; running it is what the stop forbids.
    open("G21 G90 G1 X1 F600\nM2\n");
    EXPECT_EQ(mine("program/run").status, 409);

    const Reply released = mine("release");
    ASSERT_EQ(released.status, 200) << released.body.dump();
    EXPECT_EQ(state()["stopped"], false);
    // The stop cut the jog off at a position that depends on timing, so the step's target is
    // reckoned from here.
    const std::int32_t from = card->axis(1).logical;
    ASSERT_EQ(mine("axis/step", {{"axis", 1}, {"distance", 100}, {"speed", 5000}}).status, 200);
    EXPECT_TRUE(eventually([&] { return card->axis(1).logical == from + 100 && at_rest(); }));
}

TEST_F(PanelMachine, AStopThatCannotReachTheCardSaysSo) {
    // A direct command that a time-out left behind holds the card's direct page.
    ASSERT_EQ(mine("card/timeout", {{"ms", 20}}).status, 200);
    // The card now leaves this command unanswered, and the short time-out set above makes the
    // library give it up after 20 ms.
    card->fault_direct_hang(41);  // GET_LP
    std::int32_t ignored = 0;
    // The place for the result is given so that the call fails by running out of time; a null
    // pointer would be an error of its own.
    EXPECT_NE(zarvikx_GET_LP(0, 1, &ignored), 0);
    const Reply stopped = post("stop", Json::object());
    // The library tells the held command (ZARVIKX_ERROR_DIRECT_HELD) or, when another call was
    // waiting on that command as the stop came, a stop that ran out of time: either way the
    // page hears that the stop did not reach the card, and not that it stopped it.
    const bool held = stopped.body["direct_held"] == true;
    // Which of the two comes depends on the moment the stop meets other calls, so the test takes
    // either and holds the state to the same one below.
    EXPECT_TRUE(held || stopped.status == 502) << stopped.body.dump();
    if (held) {
        EXPECT_NE(stopped.body["error"].get<std::string>().find("DID NOT REACH"),
                  std::string::npos);
    }
    const Json s = state();
    EXPECT_EQ(s["stop_direct_held"], held);
    ASSERT_FALSE(s["stop_failure"].is_null());
    // The constant is wrapped as Json because both branches of the choice need one type.
    EXPECT_EQ(s["stop_failure"]["code"],
              held ? Json(ZARVIKX_ERROR_DIRECT_HELD) : stopped.body["code"]);
    // Being stopped means here that further commands are held back. It does not say that the stop
    // arrived, which the failure beside it denies.
    EXPECT_EQ(s["stopped"], true);
    // No queued command goes out until the release.
    EXPECT_EQ(mine("axis/step", {{"axis", 0}, {"distance", 10}, {"speed", 100}}).status, 409);
    card->clear_faults();
}

TEST_F(PanelMachine, StopWhileAProgramStreamsOntoAFullRingEndsTheRun) {
    // 300 lines of 0.1 s of the card's time each.
    std::string text = "G21 G90 G1 F600\n";
    // Each line goes 1 mm further, and the whole program takes about 30 s of the card's time or 3
    // real seconds, so the stop falls well inside the run.
    for (int i = 1; i <= 300; ++i) text += "X" + std::to_string(i) + "\n";
    open(text + "M2\n");
    ASSERT_EQ(mine("program/run").status, 200);
    // The run must be streaming before the pages are made busy, or it could be stuck at its first
    // lines.
    ASSERT_TRUE(eventually([&] { return state()["program"]["line"].get<int>() >= 5; }));
    // The card takes no more pages: the run's next element waits for room on the ring, past
    // the look-ahead of what it sent.
    for (std::uint8_t page = 0; page < 30; ++page) card->fault_page_busy(page);
    sleep_ms(400);
    const Reply stopped = post("stop", Json::object());
    // Taken after the stop's reply, in the card's own time, which is also the time of the track's
    // points. Any motion the stop let through would carry a later time.
    const double stop_at = card->now_ms();
    ASSERT_EQ(stopped.status, 200) << stopped.body.dump();
    EXPECT_EQ(stopped.body["direct_held"], false);
    ASSERT_TRUE(eventually([&] { return program_state() == "stopped"; }))
        << state()["program"].dump();
    EXPECT_TRUE(at_rest());
    // The run's text names the program as it was opened, not the copy the card ran.
    const std::string message = state()["program"]["message"].get<std::string>();
    // A search backwards from position 0 can match at the very start only: this tests that the
    // message begins with the name and a colon.
    EXPECT_EQ(message.rfind(state()["program"]["name"].get<std::string>() + ":", 0), 0u)
        << message;
    // Ends as the time of the last point whose position differs from the one before it. Points
    // where the card stands still are passed over, since the track may go on after the stop.
    double last_motion = 0;
    const auto track = card->track();
    for (std::size_t i = 1; i < track.size(); ++i)
        if (track[i].position != track[i - 1].position) last_motion = track[i].time_ms;
    EXPECT_LE(last_motion, stop_at);
    EXPECT_GE(trace("STOP_SUDDENLY").size(), 1u);

    // Released, the card runs the next program.
    card->clear_faults();
    // The order matters: with the pages still busy the next program could not be sent, and without
    // the release it would be refused.
    ASSERT_EQ(mine("release").status, 200);
    open("G21 G90 G0 X0\nG1 X2 F600\nM2\n", "back.ngc");
    run_to_end();
    // Without a machine file 1 mm is 1000 units, so X2 ends at 2000.
    EXPECT_EQ(card->axis(0).logical, 2000);
}

TEST_F(PanelMachine, AStopRightAfterTheRunStartsHoldsTheCardThoughTheRunReleasesItsOwnStop) {
    open("G21 G90 G1 X50 F600\nM2\n");
    // Whether the stop falls before or after the run's own release depends on the threads' timing.
    // Repeating the round gives the wrong order several chances to show.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(mine("program/run").status, 200);
        // The run releases an earlier stop as it starts: a stop that came before stays.
        ASSERT_EQ(post("stop", Json::object()).status, 200);
        ASSERT_TRUE(eventually([&] { return program_state() == "stopped"; }))
            << state()["program"].dump();
        // Leaves time for a release that comes late from the run's start, which would free the
        // card again.
        sleep_ms(50);
        EXPECT_TRUE(at_rest());
        // Goes to the library directly, past the panel's own refusal, to show that the library
        // itself still holds the stop. The error is read on this same thread straight after, since
        // it is kept for each thread.
        zarvik_FIXED_MOVE(0, 1, 10);
        EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(0), ZARVIKX_ERROR_STOPPED) << "round " << round;
        EXPECT_EQ(state()["stopped"], true);
        // Needed for the next round: a run is refused while the card is stopped.
        ASSERT_EQ(mine("release").status, 200);
    }
}

// ---- Interlocks while a program runs ---------------------------------------------------

TEST_F(PanelMachine, HandMotionAndCardChangesAreRefusedWhileAProgramRuns) {
    // About 0.3 s of real time, in which all the refusals below must be given.
    open("G21 G90 G1 X30 F600\nM2\n");  // 3 s of the card's time
    ASSERT_EQ(mine("program/run").status, 200);
    ASSERT_TRUE(eventually([&] { return card->axis(0).moving; }));
    for (const auto& [endpoint, body] : std::vector<std::pair<const char*, Json>>{
             {"jog/start", {{"axis", 1}, {"direction", 1}, {"speed", 100}}},
             {"axis/step", {{"axis", 1}, {"distance", 100}, {"speed", 100}}},
             {"axis/home", {{"axis", 1}}},
             {"axis/zero", {{"axis", 1}}},
             {"card/reset", Json::object()},
             {"card/register", {{"card", 0}, {"slot", 1}}},
             {"program/run", Json::object()}}) {
        const Reply refused = mine(endpoint, body);
        EXPECT_EQ(refused.status, 409) << endpoint;
        EXPECT_NE(refused.body.value("error", std::string()).find("a program runs"),
                  std::string::npos)
            << endpoint << ": " << refused.body.dump();
    }
    // Opening another program is refused as well, though a stopped card allows it: the running
    // program must not be replaced.
    EXPECT_EQ(machine->open_program(Json{{"client", "page-a"}}, {"other.ngc", "G0 X0\n"}).status,
              409);
    EXPECT_EQ(card->axis(1).logical, 0);
    // No speed was set either: the jog was refused before its first command, not halfway through.
    EXPECT_TRUE(trace("SET_V").empty());
    EXPECT_TRUE(trace("RESET_CARD").empty());

    // The program's own stop ramps the path down and ends the run.
    ASSERT_EQ(post("program/stop", {{"client", "page-b"}}).status, 200);
    // The program's stop came from page-b while page-a held control, and was accepted like the
    // card's stop.
    ASSERT_TRUE(eventually([&] { return program_state() == "stopped"; }));
    EXPECT_TRUE(at_rest());
    // Short of X30, which would be 30000 units: the run was really cut off.
    EXPECT_LT(card->axis(0).logical, 30000);
    EXPECT_EQ(trace("VSTOP_SLOWLY").size(), 1u);
    // Moves at once, without a release: the program's stop ends the run but does not leave the
    // card stopped.
    EXPECT_EQ(mine("axis/step", {{"axis", 1}, {"distance", 100}, {"speed", 5000}}).status, 200);
}

// ---- Programs --------------------------------------------------------------------------

TEST_F(PanelMachine, ACheckWithAnErrorGivesItsLineAndColumnAndMovesNothing) {
    // The third line ends in a Q without a value. Counted from 1, G1 stands at column 1, X5 at 4,
    // Y2 at 7 and the Q at 10, the column expected below.
    open("G21 G90\nG1 X10 F600\nG1 X5 Y2 Q\nM2\n");
    const Reply checked = mine("program/check");
    ASSERT_EQ(checked.status, 200) << checked.body.dump();
    // The request itself succeeds with 200; whether the program is good is told by this field.
    EXPECT_EQ(checked.body["ok"], false);
    ASSERT_FALSE(checked.body["errors"].empty());
    const Json error = checked.body["errors"][0];
    EXPECT_EQ(error["line"], 3);
    EXPECT_EQ(error["column"], 10) << error.dump();
    EXPECT_FALSE(error["message"].get<std::string>().empty());
    EXPECT_EQ(program_state(), "failed");
    EXPECT_EQ(state()["program"]["line"], 3);
    // The first two lines are good, yet nothing of them was sent: a check sends no path commands,
    // not even up to the error.
    EXPECT_TRUE(trace("MIX_3D_CONTINUE").empty());
    EXPECT_TRUE(trace("LINE_3D_INITIAL").empty());
    EXPECT_TRUE(at_rest());
    EXPECT_EQ(card->axis(0).logical, 0);
}

TEST_F(PanelMachine, ARunEndsWhereTheProgramSaysAndItsPathIsShown) {
    // The arc starts at X5 Y3 with its centre 2.5 mm to the right, at X7.5 Y3. Clockwise from left
    // to right it passes over the top, Y 5.5.
    open("G21 G90 G0 X5 Y3\nG1 Z-1 F600\nG2 X10 Y3 I2.5 J0 F120\nG1 X12\nM2\n");
    const Reply checked = mine("program/check");
    ASSERT_EQ(checked.status, 200);
    ASSERT_EQ(checked.body["ok"], true) << checked.body.dump();
    EXPECT_EQ(checked.body["summary"]["arcs"], 1);
    EXPECT_EQ(checked.body["summary"]["rapids"], 1);
    // The planned path, in card units without a machine file, from where the axes stand,
    // round the arc (through Y 3 + 2.5 mm) to the end.
    const Json path = checked.body["path"];
    ASSERT_GT(path.size(), 10u);
    EXPECT_EQ(path.front(), Json({0, 0, 0}));
    EXPECT_NEAR(path.back()[0].get<double>(), 12000, 1e-6);
    EXPECT_NEAR(path.back()[1].get<double>(), 3000, 1e-6);
    EXPECT_NEAR(path.back()[2].get<double>(), -1000, 1e-6);
    double highest_y = 0;
    for (const Json& p : path) highest_y = std::max(highest_y, p[1].get<double>());
    // The path is a row of points, and none need fall on the very top of the arc, hence the
    // tolerance of 10 units, 0.01 mm.
    EXPECT_NEAR(highest_y, 5500, 10);
    EXPECT_EQ(program_state(), "checked");

    std::vector<Event> seen;
    std::atomic<bool> watching{true};
    // Each call goes on from the value the last one returned. The list is written on this thread
    // alone and read after the join, so it needs no lock.
    std::thread watcher([&] {
        std::uint64_t after = 0;
        while (watching)
            after = machine->next_events(after, 50, [&](const Event& e) {
                if (e.name == "path" || e.name == "program") seen.push_back(e);
            });
    });
    run_to_end();
    // The run's last points and its end may still be on their way as events when the state already
    // says completed.
    sleep_ms(200);
    watching = false;
    watcher.join();
    EXPECT_EQ(card->axis(0).logical, 12000);
    EXPECT_EQ(card->axis(1).logical, 3000);
    EXPECT_EQ(card->axis(2).logical, -1000);
    // The arc alone, half a circle of about 7.9 mm at 2 mm a second, takes nearly 4 s of the
    // card's time, so half a second is a low bar.
    EXPECT_GT(state()["program"]["card_time_s"].get<double>(), 0.5);
    EXPECT_EQ(state()["program"]["time_left_s"], 0);
    // The card's path as it went, and the lines as they came.
    std::vector<Json> points;
    std::vector<int> lines;
    for (const Event& e : seen) {
        if (e.name == "path")
            for (const Json& p : e.data["points"]) points.push_back(p);
        else
            lines.push_back(e.data["line"].get<int>());
    }
    ASSERT_GT(points.size(), 3u);
    EXPECT_EQ(points.back(), Json({12000, 3000, -1000}));
    bool went_round = false;
    // The straight way between the arc's ends stays at Y 3000. A point above 4000 can only come
    // from going round.
    for (const Json& p : points) went_round = went_round || p[1].get<double>() > 4000;
    EXPECT_TRUE(went_round);
    // Equal neighbours are allowed, because a line may be reported more than once; a step
    // backwards is not.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_NE(std::find(lines.begin(), lines.end(), 3), lines.end());
}

TEST_F(PanelMachine, AHeldRunGoesOnAndEndsWhereAnUninterruptedOneEnds) {
    // A straight line to X20 Y10, half a circle of radius 10 about X10 Y10, and a line to the end.
    // The hold is to fall on the curve, where leaving the path would show most easily.
    const std::string program = "G21 G90 G1 X20 Y10 F1200\nG3 X0 Y10 I-10 J0\nG1 X-5 Y-5\nM2\n";
    open(program);
    run_to_end();
    // Kept as plain numbers, because the card moves on and the second run is compared with them.
    const std::int32_t end[3] = {card->axis(0).logical, card->axis(1).logical,
                                 card->axis(2).logical};
    EXPECT_EQ(end[0], -5000);
    EXPECT_EQ(end[1], -5000);

    // The first run ended at -5000 on X and Y. Stepping both back to 0 makes the second run start
    // where the first did.
    ASSERT_EQ(mine("axis/step", {{"axis", 0}, {"distance", 5000}, {"speed", 10000}}).status, 200);
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    ASSERT_EQ(mine("axis/step", {{"axis", 1}, {"distance", 5000}, {"speed", 10000}}).status, 200);
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    ASSERT_EQ(card->axis(0).logical, 0);
    ASSERT_EQ(mine("program/run").status, 200);
    // The half circle is about 31 mm at 20 mm a second: some 1.6 s of the card's time or 160 real
    // ms, many turns of the 5 ms polling.
    ASSERT_TRUE(eventually([&] { return state()["program"]["line"] == 2; }));
    ASSERT_EQ(mine("program/hold").status, 200);
    // Held is shown as soon as the hold is accepted, while the path may still be ramping down. The
    // wait below is for the motion itself.
    EXPECT_EQ(program_state(), "held");
    // The path ramps down: at rest, and still there a while later.
    ASSERT_TRUE(eventually([&] {
        const std::int32_t x = card->axis(0).logical;
        // Two readings 50 ms apart, half a second of the card's time, must agree before the
        // position counts as the place of the hold.
        sleep_ms(50);
        return at_rest() && card->axis(0).logical == x;
    }));
    const std::int32_t held_x = card->axis(0).logical;
    sleep_ms(200);
    EXPECT_EQ(card->axis(0).logical, held_x) << "a held path stands";
    EXPECT_EQ(program_state(), "held");
    ASSERT_EQ(mine("program/resume").status, 200);
    ASSERT_TRUE(eventually([&] { return program_state() == "completed"; }));
    // Compared for equality: being held and resumed must leave no offset, not even of one unit.
    EXPECT_EQ(card->axis(0).logical, end[0]);
    EXPECT_EQ(card->axis(1).logical, end[1]);
    EXPECT_EQ(card->axis(2).logical, end[2]);
}

TEST_F(PanelMachine, ARunFromALaterLineGoesThereBySafeHeightAndRunsOnFromIt) {
    open("G21 G90\nG0 X1 Y1\nG1 X3 F600\nG1 Y4\nM2\n");
    const Reply started = mine("program/run", {{"start_line", 4}});
    ASSERT_EQ(started.status, 200) << started.body.dump();
    ASSERT_TRUE(eventually([&] { return program_state() == "completed"; }))
        << state()["program"].dump();
    EXPECT_EQ(card->axis(0).logical, 3000);
    EXPECT_EQ(card->axis(1).logical, 4000);
    EXPECT_EQ(card->axis(2).logical, 0);
    EXPECT_EQ(state()["program"]["line"], 4);
    // Up to the default machine's safe height of 10 mm first, never along line 3.
    double highest_z = 0;
    bool along_line_3 = false;
    for (const auto& point : card->track()) {
        highest_z = std::max(highest_z, point.position[2]);
        along_line_3 = along_line_3 || (point.position[1] == 1000 && point.position[2] == 0 &&
                                        point.position[0] > 1000 && point.position[0] < 3000);
    }
    // Equality, not a lower bound: the axis rises to 10 mm, 10000 units, and no higher.
    EXPECT_EQ(highest_z, 10000);
    EXPECT_FALSE(along_line_3);
}

TEST_F(PanelMachine, AProgramPauseWaitsForResumeAndAStopThereEndsTheRun) {
    open("G21 G90 G1 X2 F1200\nM0\nG1 X4\nM2\n");
    ASSERT_EQ(mine("program/run").status, 200);
    ASSERT_TRUE(eventually([&] { return program_state() == "held"; }));
    EXPECT_EQ(state()["program"]["line"], 2);
    // The message tells this pause from a hold that a page asked for; the state is held in both.
    EXPECT_NE(state()["program"]["message"].get<std::string>().find("M0"), std::string::npos);
    // The move before the pause is complete: the card stands at X2 when the program waits.
    EXPECT_EQ(card->axis(0).logical, 2000);
    sleep_ms(200);
    EXPECT_EQ(program_state(), "held") << "the pause waits";
    ASSERT_EQ(mine("program/resume").status, 200);
    ASSERT_TRUE(eventually([&] { return program_state() == "completed"; }));
    EXPECT_EQ(card->axis(0).logical, 4000);

    open("G21 G90 G1 X6 F1200\nM0\nG1 X8\nM2\n", "again.ngc");
    ASSERT_EQ(mine("program/run").status, 200);
    ASSERT_TRUE(eventually([&] { return program_state() == "held"; }));
    // Stops a run that is waiting with its axes already at rest, so the end must come from the run
    // itself and not from a motion's end.
    ASSERT_EQ(mine("program/stop").status, 200);
    ASSERT_TRUE(eventually([&] { return program_state() == "stopped"; }));
    EXPECT_EQ(card->axis(0).logical, 6000) << "the rest of the program never ran";
}

// ---- A machine file --------------------------------------------------------------------

TEST_F(PanelMachine, WithAMachineFileJogsAndStepsStayWithinTheTravel) {
    // The clock's count goes into the name, so that two runs of the test do not share a file.
    const fs::path file =
        fs::temp_directory_path() /
        ("zarvik_panel_machine_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".toml");
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before start() reads it.
    std::ofstream(file) << "[machine]\nrapid_mm_per_min = 3000\n"
                           "[axes.X]\ncard_axis = 1\nunits_per_mm = 100\nmin_mm = -2\n"
                           "max_mm = 50\nmax_mm_per_min = 600\n"
                           "[axes.Y]\ncard_axis = 2\nunits_per_mm = 100\n"
                           "[path]\nset_up = [1, 2, 4]\nfirst_value = 0\nthird_value = 0\n";
    start(file);
    // The file is read while the machine starts and is not needed by the checks that follow.
    fs::remove(file);
    const Json x = state()["axes"][0];
    EXPECT_EQ(x["travel_mm"], Json({-2, 50}));
    EXPECT_EQ(x["jog_speed_max"], 1000) << "600 mm/min at 100 units per mm";
    // The longest step is the whole travel: from -2 to 50 mm is 52 mm, times 100 units.
    EXPECT_EQ(x["step_max"], 5200);
    EXPECT_EQ(x["logical_mm"], 0);
    // Y has no speed of its own in the file: 3000 mm a minute is 50 mm a second, at 100 units per
    // mm 5000.
    EXPECT_EQ(state()["axes"][1]["jog_speed_max"], 5000) << "the rapid speed caps Y";
    EXPECT_FALSE(state()["axes"][2].contains("logical_mm")) << "Z is no axis of the machine";
    // The common limit is the lowest of the machine's axes, here X's.
    EXPECT_EQ(state()["limits"]["jog_speed_max"], 1000);

    // A step past the travel ends at its end; a step beyond it is refused.
    Reply step = mine("axis/step", {{"axis", 0}, {"distance", -1000}, {"speed", 1e6}});
    ASSERT_EQ(step.status, 200) << step.body.dump();
    // The step is cut to what is left: from 0 to -2 mm, at 100 units per mm.
    EXPECT_EQ(step.body["distance"], -200);
    EXPECT_EQ(step.body["speed"], 1000);
    ASSERT_TRUE(eventually([&] { return at_rest() && card->axis(0).logical == -200; }));
    EXPECT_TRUE(eventually([&] { return state()["axes"][0]["logical_mm"] == -2; }));
    // The axis stands at the end, so nothing of the step would remain. That is refused rather than
    // sent as a move of no length.
    step = mine("axis/step", {{"axis", 0}, {"distance", -1}, {"speed", 100}});
    EXPECT_EQ(step.status, 409);

    // A jog runs to the travel's end and stops there by itself, heartbeats or not.
    const Reply jog = mine("jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 1e6}});
    ASSERT_EQ(jog.status, 200) << jog.body.dump();
    // With a known travel the jog is sent as one move to its end, so the card stops there even if
    // nobody tells it to.
    EXPECT_EQ(jog.body["to_travel_end"], true);
    EXPECT_EQ(jog.body["speed"], 1000);
    std::atomic<bool> beating{true};
    // Heartbeats go on so that the watchdog cannot be what ends the jog. The way of 5200 units at
    // 1000 a second takes about half a real second.
    std::thread heart([&] {
        while (beating) {
            mine("jog/heartbeat", {{"jog", jog.body["jog"]}});
            sleep_ms(50);
        }
    });
    EXPECT_TRUE(eventually([&] { return card->axis(0).logical == 5000 && at_rest(); }));
    beating = false;
    heart.join();
    // Reaching the travel's end is an ordinary end of a jog and needs no release.
    EXPECT_EQ(state()["stopped"], false);
    // Releasing the button after the jog has ended by itself is no error.
    ASSERT_EQ(mine("jog/stop", {{"jog", jog.body["jog"]}}).status, 200);
    const Reply past = mine("jog/start", {{"axis", 0}, {"direction", 1}, {"speed", 100}});
    EXPECT_EQ(past.status, 409);
    EXPECT_NE(past.body["error"].get<std::string>().find("end of its travel"), std::string::npos);
    // A jog away from the end is a move to the other end.
    const Reply back = mine("jog/start", {{"axis", 0}, {"direction", -1}, {"speed", 1000}});
    ASSERT_EQ(back.status, 200);
    ASSERT_EQ(mine("jog/stop", {{"jog", back.body["jog"]}}).status, 200);
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    const Json moves = trace("FIXED_MOVE");
    ASSERT_EQ(moves.size(), 3u);
    // From -200 to 5000. Three moves in all also shows that the refused step and the refused jog
    // sent nothing.
    EXPECT_EQ(moves[1]["fields"]["move_amount"], 5200);
    // The record holds the distance commanded, the whole way back, although the jog was stopped
    // soon after its start.
    EXPECT_EQ(moves[2]["fields"]["move_amount"], -5200);
}

// ---- Interrupts and the trace ------------------------------------------------------------

TEST_F(PanelMachine, InterruptsAreLoggedFromTheTraceTapWithTheCardsTime) {
    std::vector<Event> interrupts;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        std::uint64_t after = 0;
        while (watching)
            after = machine->next_events(after, 50, [&](const Event& e) {
                if (e.name == "interrupt") interrupts.push_back(e);
            });
    });
    // Causes is a mask with one bit for each cause: 2 is the second bit, Y's drive, and leaves X's
    // out.
    const Reply on = mine("interrupts", {{"enabled", true}, {"causes", 2}});
    ASSERT_EQ(on.status, 200) << on.body.dump();
    EXPECT_EQ(state()["interrupts"], Json({{"enabled", true}, {"causes", 2}}));
    // X's drive may not interrupt; Y's may.
    const double before = card->now_ms();
    ASSERT_EQ(mine("axis/step", {{"axis", 0}, {"distance", 100}, {"speed", 5000}}).status, 200);
    ASSERT_TRUE(eventually([&] { return at_rest(); }));
    ASSERT_EQ(mine("axis/step", {{"axis", 1}, {"distance", 100}, {"speed", 5000}}).status, 200);
    EXPECT_TRUE(eventually([&] { return !trace("INTERRUPT").empty(); }, 5));
    // Time for the event to reach the watcher, and for an interrupt too many to show.
    sleep_ms(200);
    watching = false;
    watcher.join();
    ASSERT_EQ(interrupts.size(), 1u);
    EXPECT_EQ(interrupts[0].data["code"], 2);
    // The event carries the card's time, not the computer's, so it must lie between two readings
    // of the card's clock.
    EXPECT_GT(interrupts[0].data["card_ms"].get<double>(), before);
    EXPECT_LT(interrupts[0].data["card_ms"].get<double>(), card->now_ms());
    EXPECT_EQ(trace("ENABLE_INT").size(), 1u);
    EXPECT_EQ(trace("INTFACTOR_ENABLE")[0]["fields"]["value_1"], 2);
    // The rest of the eight bits: 255 - 2 = 253. The causes not asked for are switched off
    // explicitly.
    EXPECT_EQ(trace("INTFACTOR_DISABLE")[0]["fields"]["value_1"], 253);

    ASSERT_EQ(mine("interrupts", {{"enabled", false}, {"causes", 0}}).status, 200);
    EXPECT_EQ(trace("DISABLE_INT").size(), 1u);
}

TEST_F(PanelMachine, TheTraceKeepsTheLastRecordsAndFiltersByCommand) {
    // At three records a step this makes about 360, well over the 200 the log keeps, so the oldest
    // must have been dropped.
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(mine("axis/step", {{"axis", 0}, {"distance", 1}, {"speed", 5000}}).status, 200);
        ASSERT_TRUE(eventually([&] { return at_rest(); }));
    }
    // Each step reads the axis's speed, sets the speed and moves: the last 200 of them.
    ASSERT_TRUE(eventually([&] { return trace().size() == 200u; }));
    const Json all = trace();
    std::size_t counted = 0;
    // The comparison adds 1 or 0: this counts the moves by hand in the unfiltered log, to check
    // the filter against below.
    for (const Json& record : all) counted += record["name"] == "FIXED_MOVE";
    const Json moves = trace("FIXED_MOVE");
    EXPECT_GT(moves.size(), 20u);
    // The filter works on the same kept records. Equal counts show that it neither loses moves nor
    // reaches back to dropped ones.
    EXPECT_EQ(moves.size(), counted);
    EXPECT_EQ(all.back()["name"], "FIXED_MOVE");
    for (const Json& record : moves) {
        EXPECT_EQ(record["name"], "FIXED_MOVE");
        EXPECT_EQ(record["kind"], "packet");
        EXPECT_EQ(record["fields"]["move_amount"], 1);
    }
    // Filtered records keep their order, oldest first.
    EXPECT_LT(moves.front()["seq"].get<int>(), moves.back()["seq"].get<int>());
    EXPECT_TRUE(trace("NO_SUCH_COMMAND").empty());
    // The panel's own reads of the state stay out of the log.
    EXPECT_TRUE(trace("GET_LP").empty());
    EXPECT_TRUE(trace("GET_DI_ALL").empty());
}

}  // namespace
