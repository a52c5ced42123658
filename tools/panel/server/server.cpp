#include "server/server.h"

#include <httplib.h>
#include <signal.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/files.h"
#include "server/rules.h"

namespace zarvik::panel {
namespace {

constexpr const char* kCookieName = "zarvik_panel";
// How long one turn of an event stream waits for events, so that a stream notices the
// server's stop within this time.
constexpr int kEventWaitMs = 250;
// A stream with no event for this long gets a comment, which also finds a closed connection.
constexpr int kKeepAliveMs = 1000;

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void reply(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(dump(body), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& error) {
    reply(res, status, {{"error", error}});
}

// 32 bytes from the system's generator, in hex: the session cookie's value.
std::string random_secret() {
    unsigned char bytes[32];
    std::size_t done = 0;
    while (done < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

// The text of one event of a stream. The name comes from the service; a line break in it
// would end the field early.
void append_event(std::string& out, const Event& event) {
    out += "event: ";
    for (const char c : event.name)
        if (c != '\n' && c != '\r') out += c;
    out += "\ndata: ";
    out += dump(event.data);
    out += "\n\n";
}

}  // namespace

struct Server::Impl {
    Impl(Service& service_, ServerOptions options_)
        : service(service_), options(std::move(options_)), session(random_secret()) {}

    Service& service;
    ServerOptions options;
    const std::string session;
    bool https = false;
    OwnNames names;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::atomic<bool> listening_ended{false};
    std::atomic<bool> stopping{false};
    // The event streams open now; stop() lets them end cleanly before the server goes.
    std::mutex streams_mutex;
    std::condition_variable streams_ended;
    int open_streams = 0;
    std::mutex stop_mutex;
    bool stopped = false;
    int port = 0;

    void add_routes();
    httplib::Server::HandlerResponse check_connection(const httplib::Request& req,
                                                      httplib::Response& res);
    // The checks of a state change: its type and its body. False when refused.
    bool read_body(const httplib::Request& req, httplib::Response& res, nlohmann::json& body);
    void open_program(const nlohmann::json& body, httplib::Response& res);
    void list_files(httplib::Response& res);
    void serve_page_file(const httplib::Request& req, httplib::Response& res);
    void stream_events(const httplib::Request& req, httplib::Response& res);
    void session_request(const nlohmann::json& body, httplib::Response& res);
};

httplib::Server::HandlerResponse Server::Impl::check_connection(const httplib::Request& req,
                                                                httplib::Response& res) {
    using Handled = httplib::Server::HandlerResponse;
    if (!host_allowed(req.get_header_value("Host"), names)) {
        refuse(res, 403, "the Host header does not name this server");
        return Handled::Handled;
    }
    if (req.has_header("Origin") && !origin_allowed(req.get_header_value("Origin"), names)) {
        refuse(res, 403, "requests from another origin are refused");
        return Handled::Handled;
    }
    if (https) {
        const bool page_file = req.method != "POST" && !req.path.starts_with("/api/");
        const bool session_request = req.method == "POST" && req.path == "/api/session";
        if (!page_file && !session_request) {
            const auto cookie = cookie_value(req.get_header_value("Cookie"), kCookieName);
            if (!cookie || !equal_in_constant_time(*cookie, session)) {
                refuse(res, 401, "no session: POST the token to /api/session first");
                return Handled::Handled;
            }
        }
    }
    return Handled::Unhandled;
}

bool Server::Impl::read_body(const httplib::Request& req, httplib::Response& res,
                             nlohmann::json& body) {
    if (!is_json_content_type(req.get_header_value("Content-Type"))) {
        refuse(res, 415, "a state change takes a JSON body (Content-Type: application/json)");
        return false;
    }
    Body parsed = parse_object_body(req.body);
    if (!parsed.object) {
        refuse(res, parsed.status, parsed.error);
        return false;
    }
    body = std::move(*parsed.object);
    return true;
}

void Server::Impl::session_request(const nlohmann::json& body, httplib::Response& res) {
    if (!https) {
        refuse(res, 404, "no session is needed: the server listens on the loopback only");
        return;
    }
    const auto token = body.find("token");
    if (token == body.end() || !token->is_string()) {
        refuse(res, 422, "\"token\" must be a string");
        return;
    }
    if (!equal_in_constant_time(token->get_ref<const std::string&>(), options.token)) {
        refuse(res, 401, "wrong token");
        return;
    }
    res.set_header("Set-Cookie", std::string(kCookieName) + "=" + session +
                                     "; HttpOnly; SameSite=Strict; Secure; Path=/");
    reply(res, 200, {{"session", true}});
}

void Server::Impl::open_program(const nlohmann::json& body, httplib::Response& res) {
    OpenRequest request = parse_open_request(body);
    if (request.status != 200) {
        refuse(res, request.status, request.error);
        return;
    }
    ProgramSource source;
    std::optional<std::string> file_text;
    if (request.upload) {
        source.name = std::move(request.name);
        source.text = std::move(request.text);
    } else {
        if (options.files.empty()) {
            refuse(res, 403, "the server was given no --files directory");
            return;
        }
        if (request.dir >= options.files.size()) {
            refuse(res, 422, "no --files directory " + std::to_string(request.dir));
            return;
        }
        if (!names_a_program(request.path)) {
            refuse(res, 403,
                   "only programs (names that end in " + std::string(kProgramExtensions) +
                       ") may be opened");
            return;
        }
        FileRead read = read_inside(options.files[request.dir], request.path, kProgramSizeMax);
        if (read.status != 200) {
            refuse(res, read.status, read.error);
            return;
        }
        source.name = request.path;
        source.text = read.text;
        // The page has no copy of a file it opened from the server's disk: the reply carries
        // its text, at most kProgramSizeMax as an upload's is.
        file_text = std::move(read.text);
    }
    Reply answer = service.open_program(body, std::move(source));
    if (answer.status == 200 && file_text) answer.body["text"] = std::move(*file_text);
    reply(res, answer.status, answer.body);
}

void Server::Impl::list_files(httplib::Response& res) {
    nlohmann::json files = nlohmann::json::array();
    for (const FileEntry& entry : list_programs(options.files))
        files.push_back({{"dir", entry.dir}, {"path", entry.path}, {"size", entry.size}});
    reply(res, 200, {{"files", std::move(files)}});
}

void Server::Impl::serve_page_file(const httplib::Request& req, httplib::Response& res) {
    std::string_view path(req.path);
    path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    if (options.web.empty()) {
        refuse(res, 404, "this server serves no page");
        return;
    }
    // The page's files are small; a large one is none of the page's.
    FileRead read = read_inside(options.web, path, 16 << 20);
    if (read.status != 200) {
        refuse(res, read.status == 403 ? 403 : 404, read.error);
        return;
    }
    res.status = 200;
    // The page is read again on every load, so that a new build's page never mixes with an
    // old one's modules.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(read.text), content_type_for(path));
}

void Server::Impl::stream_events(const httplib::Request& req, httplib::Response& res) {
    const std::string client = req.get_param_value("client");
    if (!valid_client_id(client)) {
        refuse(res, 400, "?client= must be 1 to 64 letters, digits, '-' or '_'");
        return;
    }
    struct Stream {
        std::uint64_t after = 0;
        int idle_ms = 0;
        bool started = false;
    };
    auto stream = std::make_shared<Stream>();
    {
        // Every stream keeps a thread for as long as it is open: the streams may take at most
        // half of them, so that a stop always finds a thread.
        const std::lock_guard<std::mutex> lock(streams_mutex);
        if (open_streams >= static_cast<int>(options.threads / 2)) {
            refuse(res, 503, "too many pages follow the card: close one, then load this again");
            return;
        }
        ++open_streams;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            if (stopping) {
                sink.done();
                return true;
            }
            std::string out;
            if (!stream->started) {
                // A page's stream that breaks is opened again within a second.
                out = "retry: 1000\n\n";
                stream->started = true;
            }
            bool delivered = false;
            stream->after =
                service.next_events(stream->after, kEventWaitMs, [&](const Event& event) {
                    append_event(out, event);
                    delivered = true;
                });
            stream->idle_ms = delivered ? 0 : stream->idle_ms + kEventWaitMs;
            if (stream->idle_ms >= kKeepAliveMs) {
                out += ": keep-alive\n\n";
                stream->idle_ms = 0;
            }
            return out.empty() || sink.write(out.data(), out.size());
        },
        [this, client](bool) {
            service.client_gone(client);
            const std::lock_guard<std::mutex> lock(streams_mutex);
            --open_streams;
            streams_ended.notify_all();
        });
}

void Server::Impl::add_routes() {
    http->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return check_connection(req, res);
    });
    http->Post("/api/session", [this](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        if (read_body(req, res, body)) session_request(body, res);
    });
    http->Post("/api/program/open", [this](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        if (read_body(req, res, body)) open_program(body, res);
    });
    http->Post(R"(/api/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        if (!read_body(req, res, body)) return;
        const Reply answer = service.post(req.matches[1].str(), body);
        reply(res, answer.status, answer.body);
    });
    http->Get("/api/files",
              [this](const httplib::Request&, httplib::Response& res) { list_files(res); });
    http->Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        stream_events(req, res);
    });
    http->Get(R"(/api/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto query = [&req](std::string_view name) {
            return req.get_param_value(std::string(name));
        };
        const Reply answer = service.get(req.matches[1].str(), query);
        reply(res, answer.status, answer.body);
    });
    http->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        serve_page_file(req, res);
    });
    // Every other request, and a refusal of httplib's own (a body too large), gets an error
    // in the API's form.
    const httplib::Server::HandlerWithResponse api_error = [](const httplib::Request&,
                                                              httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* text = res.status == 404   ? "no such endpoint or file"
                           : res.status == 413 ? "the body is too large"
                           : res.status == 400 ? "a malformed request"
                                               : "the request is refused";
        refuse(res, res.status, text);
        return httplib::Server::HandlerResponse::Handled;
    };
    http->set_error_handler(api_error);
    http->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string text = "the server failed";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text += ": " + std::string(e.what());
            } catch (...) {
            }
            refuse(res, 500, text);
        });
}

Server::Server(Service& service, ServerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {}

Server::~Server() {
    stop();
}

bool Server::start(std::string& error) {
    Impl& s = *impl_;
    s.https = !s.options.cert_file.empty();
    if (s.https) {
        if (s.options.key_file.empty() || s.options.token.empty()) {
            error = "HTTPS needs a certificate, its key and a token";
            return false;
        }
        auto secure = std::make_unique<httplib::SSLServer>(s.options.cert_file.c_str(),
                                                           s.options.key_file.c_str());
        if (!secure->is_valid()) {
            error = "cannot load the certificate " + s.options.cert_file + " with the key " +
                    s.options.key_file;
            return false;
        }
        s.http = std::move(secure);
    } else {
        s.http = std::make_unique<httplib::Server>();
    }
    // A peer that closes its connection while the server writes to it must not end the
    // process.
    ::signal(SIGPIPE, SIG_IGN);
    const std::size_t threads = s.options.threads;
    s.http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // An idle connection holds a thread; the browser opens another when it needs one.
    s.http->set_keep_alive_timeout(2);
    // Room for the largest upload, whose text the JSON escapes may swell.
    s.http->set_payload_max_length(2 * kProgramSizeMax + (64 << 10));
    s.http->set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        // A page that moves a machine is never shown inside another site's frame.
        {"Content-Security-Policy", "frame-ancestors 'none'"},
        {"X-Frame-Options", "DENY"},
    });
    // The port is the server's alone: httplib's own options would let another program bind
    // it too (SO_REUSEPORT) and take half of the connections.
    s.http->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.add_routes();
    if (s.options.port == 0) {
        s.port = s.http->bind_to_any_port(s.options.listen);
        if (s.port < 0) s.port = 0;
    } else if (s.http->bind_to_port(s.options.listen, s.options.port)) {
        s.port = s.options.port;
    }
    if (s.port <= 0) {
        error = "cannot listen on " + host_for_url(s.options.listen) + ":" +
                std::to_string(s.options.port) + ": " + std::strerror(errno);
        return false;
    }
    s.names = own_names(s.options.listen, s.port, s.https, s.options.more_names);
    s.thread = std::thread([&s] {
        s.http->listen_after_bind();
        s.listening_ended = true;
    });
    // stop() can only end a server that is running: wait until it is.
    while (!s.http->is_running() && !s.listening_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

int Server::port() const {
    return impl_->port;
}

std::string Server::url() const {
    const Impl& s = *impl_;
    std::string host = s.options.listen;
    if (host == "0.0.0.0" || host == "::")
        host = s.options.more_names.empty() ? "localhost" : s.options.more_names.front();
    return (s.https ? "https://" : "http://") + host_for_url(host) + ":" + std::to_string(s.port) +
           "/";
}

void Server::stop() {
    Impl& s = *impl_;
    const std::lock_guard<std::mutex> lock(s.stop_mutex);
    if (s.stopped) return;
    s.stopped = true;
    if (!s.thread.joinable()) return;
    s.service.stop_everything();
    // The streams end at their next turn with the chunk that closes them, which the server
    // would no longer write once it stops.
    s.stopping = true;
    {
        std::unique_lock<std::mutex> lock(s.streams_mutex);
        s.streams_ended.wait_for(lock, std::chrono::milliseconds(8 * kEventWaitMs),
                                 [&s] { return s.open_streams == 0; });
    }
    s.http->stop();
    s.thread.join();
}

}  // namespace zarvik::panel
