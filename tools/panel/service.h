// What the panel's HTTP layer asks of the machine behind it. The HTTP layer owns the
// connection rules (Host, Origin, the session cookie, JSON bodies, the --files directories,
// the event stream); the service owns the card: every request that reaches it is a parsed
// JSON object, and every answer is a status with a JSON object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarvik::panel {

struct Reply {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
};

// One event of the stream: its `event:` name ("state", "interrupt", "path", "program",
// "trace") and its data.
struct Event {
    std::string name;
    nlohmann::json data;
};

// A program the HTTP layer has read, from a --files directory or from an upload.
struct ProgramSource {
    std::string name;  // what the page shows, e.g. "part.ngc"
    std::string text;
};

class Service {
  public:
    virtual ~Service() = default;

    // POST /api/<endpoint> with a JSON object body, e.g. endpoint "jog/start". The HTTP layer
    // has checked the connection rules; the service checks the fields and the values, and
    // answers 404 for an endpoint it does not know. "program/open" reaches open_program
    // instead.
    virtual Reply post(std::string_view endpoint, const nlohmann::json& body) = 0;

    // GET /api/<endpoint> with its query parameters, e.g. "state" or "trace".
    virtual Reply get(std::string_view endpoint,
                      const std::function<std::string(std::string_view)>& query) = 0;

    // POST /api/program/open once the HTTP layer has read the program; `body` is the request's
    // body (its client id).
    virtual Reply open_program(const nlohmann::json& body, ProgramSource source) = 0;

    // Waits up to timeout_ms for events after `after` (0: from now on) and calls `deliver` for
    // each in order; returns the sequence number to pass next time. A state event comes at
    // least every 500 ms, and every 50 ms or sooner while anything moves. Safe to call from
    // many threads at once, one per open stream.
    virtual std::uint64_t next_events(std::uint64_t after, int timeout_ms,
                                      const std::function<void(const Event&)>& deliver) = 0;

    // Stops every axis and path at once (zarvikx_STOP_NOW). Called when the server ends for
    // any reason it can act on, and when the last stream of a page with a running jog ends.
    virtual void stop_everything() = 0;

    // A page's event stream ended (its connection was lost or the page closed): the service
    // stops that client's jog.
    virtual void client_gone(std::string_view client) = 0;
};

}  // namespace zarvik::panel
