// The panel's HTTP server: serves any Service on a port, with the connection rules, the
// session, the --files directories, the page's files and the event streams. Usable in the
// process (the tests start one on port 0 and ask for its port).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service.h"

namespace zarvik::panel {

struct ServerOptions {
    std::string listen = "127.0.0.1";          // the address to listen on
    int port = 8080;                           // 0: any free port
    std::filesystem::path web;                 // the page's files; empty: no page, the API alone
    std::vector<std::filesystem::path> files;  // the directories whose programs may be opened
    // HTTPS: the certificate and key (PEM files), and the token that a page trades for the
    // session cookie. All three or none.
    std::string cert_file;
    std::string key_file;
    std::string token;
    // More names the server answers to when it listens on every address (0.0.0.0 or ::):
    // the host's name and addresses.
    std::vector<std::string> more_names;
    // The threads that serve connections. Every open event stream keeps one (the streams may
    // take half of them), and a browser keeps several connections open per page.
    std::size_t threads = 64;
};

class Server {
  public:
    Server(Service& service, ServerOptions options);
    ~Server();  // stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the port and serves in a thread of its own. False with the reason when the
    // address cannot be bound or the certificate not loaded.
    bool start(std::string& error);

    // The port it listens on (the one found for port 0), once started.
    int port() const;
    // The page's address, "http://127.0.0.1:8080/".
    std::string url() const;

    // Stops every axis and path (Service::stop_everything) first, then ends the event streams
    // and stops serving; returns when every connection's thread has ended. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zarvik::panel
