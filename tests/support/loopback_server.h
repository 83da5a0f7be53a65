// Loopback servers for network tests: a raw TCP server on 127.0.0.1 that records every request
// byte for byte and answers with bytes the test chooses, and a forward proxy built on it.
// Each connection is served on its own thread; every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pomwix::test {

// Code under test may honour the environment's proxy settings (the crawler's PROXY_DEFAULT does):
// a proxy configured on the machine running the tests must not carry their loopback traffic.
// Every test program that includes this header clears them once, before main.
[[maybe_unused]] inline const bool kNoMachineProxy = [] {
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
    return true;
}();

struct ReceivedRequest {
    std::string raw;                       // every byte received: head and body
    std::string requestLine;               // first line without CR LF, e.g. "GET /a HTTP/1.0"
    std::string head;                      // request line and header lines, up to and including the blank line
    std::vector<std::string> headerLines;  // header lines without CR LF, in order
    std::string body;                      // the body (by Content-Length)
    std::string target() const;            // the request target: "/a" or, at a proxy, "http://host/a"
    // The value of the first header called `name` (ASCII case-insensitive), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// A port on 127.0.0.1 that refuses connections: bound once, then closed.
int refusedPort();

// Builds a complete HTTP/1.0 answer that closes the connection.
std::string httpResponse(int status, std::string_view body = {}, std::string_view extraHeaders = {},
                         std::string_view contentType = "text/html");

class LoopbackServer {
public:
    // Called on the connection's thread with each request; returns the bytes to answer with.
    // The connection is closed after the answer (an empty answer closes it without one).
    using Responder = std::function<std::string(const ReceivedRequest&, LoopbackServer&)>;

    // Listens on 127.0.0.1 at `port` (0: a free port); throws when it cannot.
    explicit LoopbackServer(Responder responder, int port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/") const;

    std::vector<ReceivedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits (at most `timeout`) until `n` requests have been received.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Connections accepted so far (a request may be still incomplete).
    std::size_t connectionCount() const { return connections_.load(); }

    // For responders that must hold an answer back: sleeps until `timeout` passes, release() is
    // called or the server stops. Returns true when released.
    bool holdUntilReleased(std::chrono::milliseconds timeout);
    void release();

private:
    void acceptLoop();
    void serve(int fd);

    Responder responder_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedRequest> requests_;  // guarded by mutex_
    std::vector<std::thread> workers_;       // guarded by mutex_
    std::vector<int> openFds_;               // guarded by mutex_
    bool released_ = false;                  // guarded by mutex_
};

// A forward proxy: takes absolute-form requests, records them, and forwards them in origin
// form to the addressed 127.0.0.1 server (other hosts get 502), returning that server's answer.
class LoopbackProxy {
public:
    explicit LoopbackProxy(int port = 0);
    int port() const { return server_.port(); }
    std::vector<ReceivedRequest> requests() const { return server_.requests(); }

private:
    LoopbackServer server_;
};

}  // namespace pomwix::test
