#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pomwix::test {

// Binding to port 0 lets the kernel pick a free port, which is read back with getsockname. The
// socket is closed without ever listening, so connections to that port are refused until something
// else binds it.
int refusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// send may accept fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of SIGPIPE, and the loop then stops silently.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Reads into `buffer`; false on end, error or after `timeoutMs` without data.
bool readSome(int fd, std::string& buffer, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

// Parses one request from a connection; false when the peer closed before a full head.
bool readRequest(int fd, ReceivedRequest& r, const std::atomic<bool>& stopping) {
    std::string buffer;
    size_t headEnd;
    // Up to 11 reads of at most 1 s each (rounds 0 to 10) are allowed before an unfinished head is
    // given up.
    for (int rounds = 0; (headEnd = buffer.find("\r\n\r\n")) == std::string::npos; ++rounds) {
        if (stopping || rounds > 10 || !readSome(fd, buffer, 1000)) return false;
    }
    r.head = buffer.substr(0, headEnd + 4);
    size_t lineEnd = r.head.find("\r\n");
    r.requestLine = r.head.substr(0, lineEnd);
    // Headers lie between the request line's CR LF and headEnd, which is itself a CR LF, so every
    // find succeeds. For "GET / HTTP/1.0\r\nHost: x\r\n\r\n", headEnd is 23; the loop takes "Host:
    // x" from 16 to 23, then pos 25 ends it.
    for (size_t pos = lineEnd + 2; pos < headEnd;) {
        const size_t next = r.head.find("\r\n", pos);
        r.headerLines.push_back(r.head.substr(pos, next - pos));
        pos = next + 2;
    }
    size_t length = 0;
    const std::string cl = r.header("Content-Length");
    // std::stoul throws on a value that does not start with digits.
    if (!cl.empty()) length = std::stoul(cl);
    // On timeout or stop the partial body is kept and true is still returned. The body is
    // everything after the head, so it may also exceed Content-Length if more arrived in the same
    // reads.
    while (buffer.size() < headEnd + 4 + length)
        if (stopping || !readSome(fd, buffer, 5000)) break;
    r.raw = buffer;
    r.body = buffer.substr(headEnd + 4);
    return true;
}

}  // namespace

// The target is the text between the first and last space: "GET /a HTTP/1.0" gives a=3, b=6 and
// "/a". With fewer than two spaces it is empty.
std::string ReceivedRequest::target() const {
    const size_t a = requestLine.find(' ');
    const size_t b = requestLine.rfind(' ');
    return a == std::string::npos || b <= a ? std::string() : requestLine.substr(a + 1, b - a - 1);
}

// Only spaces after the colon are skipped; the rest of the line, trailing blanks included, is
// returned.
std::string ReceivedRequest::header(std::string_view name) const {
    for (const auto& line : headerLines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && equalsNoCase(std::string_view(line).substr(0, colon), name)) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            return line.substr(v);
        }
    }
    return {};
}

// Unlike header(), this tells a present header with an empty value from an absent one.
bool ReceivedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headerLines.begin(), headerLines.end(), [&](const std::string& line) {
        const size_t colon = line.find(':');
        return colon != std::string::npos && equalsNoCase(std::string_view(line).substr(0, colon), name);
    });
}

// The reason phrase is always "Status". extraHeaders is inserted verbatim, so each of its lines
// must end in CR LF.
std::string httpResponse(int status, std::string_view body, std::string_view extraHeaders,
                         std::string_view contentType) {
    std::string r = "HTTP/1.0 " + std::to_string(status) + " Status\r\n";
    if (!contentType.empty()) r += "Content-Type: " + std::string(contentType) + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += extraHeaders;
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

// SO_REUSEADDR lets a fixed port be bound again soon after an earlier server closed it.
// getsockname reports the real port when 0 was asked for. The accept thread starts only after
// port_ is set.
LoopbackServer::LoopbackServer(Responder responder, int port) : responder_(std::move(responder)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 512) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("bind/listen on 127.0.0.1:" + std::to_string(port) + " failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// stopping_ comes first so every loop and readRequest gives up, and release() wakes responders
// held in holdUntilReleased. The accept thread is joined before its socket is closed. Connections
// are shut so blocked reads return, and workers are joined outside the lock, since serve() takes
// mutex_ to deregister its descriptor.
LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    release();
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms poll bounds how long the loop takes to notice stopping_.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// The request is recorded and announced before the responder runs, so a test can see it while the
// responder holds its answer. An empty answer sends nothing.
void LoopbackServer::serve(int fd) {
    ReceivedRequest r;
    if (readRequest(fd, r, stopping_)) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        changed_.notify_all();
        const std::string answer = responder_ ? responder_(r, *this) : std::string();
        if (!stopping_) sendAll(fd, answer);
    }
    {
        std::lock_guard lock(mutex_);
        // The descriptor leaves openFds_ before it is closed, so the destructor never shuts a
        // number the system may have reused.
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    }
    ::shutdown(fd, SHUT_WR);
    // Let the peer read the answer before the socket goes (a close with unread input resets).
    std::string rest;
    // Drains at most 20 reads of 50 ms each after sending FIN, discarding what comes in.
    for (int i = 0; i < 20 && readSome(fd, rest, 50); ++i) rest.clear();
    ::close(fd);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool LoopbackServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

// Returns false on timeout or when stopping without a release. released_ is never reset, so later
// holds return at once.
bool LoopbackServer::holdUntilReleased(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return released_ || stopping_.load(); }) && released_;
}

// Setting the flag under the lock keeps a waiter from missing it between its check and its sleep.
void LoopbackServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

namespace {

// Forwards one absolute-form request to its 127.0.0.1 origin and returns the whole answer.
std::string forward(const ReceivedRequest& r) {
    const std::string target = r.target();
    const std::string prefix = "http://127.0.0.1:";
    if (target.rfind(prefix, 0) != 0) return httpResponse(502, "only 127.0.0.1 is served");
    const size_t slash = target.find('/', prefix.size());
    const int port = std::stoi(target.substr(prefix.size(), slash - prefix.size()));
    const std::string path = slash == std::string::npos ? "/" : target.substr(slash);

    std::string out = r.requestLine.substr(0, r.requestLine.find(' ')) + " " + path + " " +
                      r.requestLine.substr(r.requestLine.rfind(' ') + 1) + "\r\n";
    for (const auto& line : r.headerLines)
        if (line.rfind("Proxy-", 0) != 0) out += line + "\r\n";
    out += "\r\n" + r.body;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        sendAll(fd, out);
        // Reads until the origin closes, 5 s pass without data or 1000 reads; the answer is
        // returned unparsed.
        for (int i = 0; i < 1000 && readSome(fd, answer, 5000); ++i) {
        }
    } else {
        answer = httpResponse(502, "origin refused");
    }
    ::close(fd);
    return answer;
}

}  // namespace

// Each proxied request is also recorded by the proxy's own LoopbackServer.
LoopbackProxy::LoopbackProxy(int port)
    : server_([](const ReceivedRequest& r, LoopbackServer&) { return forward(r); }, port) {}

}  // namespace pomwix::test
