// One download slot against a server that sends its body a piece at a time, when the test says
// so: the fetch's deadline is renewed after every tenth read, so a page that keeps arriving is
// not timed out. The event loop's clock is the test's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "crawler/page_fetcher.h"
#include "support/manual_event_loop.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;

// Accepts one connection on 127.0.0.1, reads the request head, then writes each piece that the
// test hands it; closes the connection when destroyed. Every wait is bounded.
class PieceServer {
public:
    PieceServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listenFd_, 1) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PieceServer() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void send(std::string bytes) {
        {
            std::lock_guard lock(mutex_);
            pieces_.push_back(std::move(bytes));
        }
        changed_.notify_all();
    }

private:
    void serve() {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string head;
        char buf[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        std::unique_lock lock(mutex_);
        while (true) {
            if (!changed_.wait_for(lock, 20s, [&] { return closing_ || !pieces_.empty(); })) break;
            if (pieces_.empty()) break;  // closing
            const std::string piece = std::move(pieces_.front());
            pieces_.pop_front();
            lock.unlock();
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            lock.lock();
        }
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;  // guarded by mutex_
    bool closing_ = false;            // guarded by mutex_
};

TEST(PageFetcher, DeadlineIsRenewedAfterEveryTenthRead) {
    PieceServer server;
    ManualEventLoop loop;
    HttpTransport transport(loop);
    PageFetcher slot(transport, loop);
    int progress = 0;
    slot.onProgress_ = [&](PageFetcher&) { ++progress; };
    slot.settings_.timeOutMs = 10000;
    ASSERT_TRUE(slot.url_.parse(server.url("/page.html")));
    slot.get();
    const auto firstDeadline = slot.deadline_;
    EXPECT_EQ(firstDeadline, loop.now() + 10s);

    constexpr int kPieces = 12;
    const std::string piece = "<p>piece</p>";
    const std::string head =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(piece.size() * kPieces) +
        "\r\n\r\n";
    for (int i = 1; i <= kPieces; ++i) {
        SCOPED_TRACE(i);
        loop.advance(900ms);
        server.send(i == 1 ? head + piece : piece);
        // One progress call for the head ("before the first read"), then one per read.
        ASSERT_TRUE(loop.runUntil([&] { return progress == i + 1; }, 10s));
        if (i < 10) {
            EXPECT_EQ(slot.deadline_, firstDeadline);
        } else if (i == 10) {
            // 9 s have passed: without the renewal the fetch would be timed out a second later.
            EXPECT_EQ(slot.deadline_, loop.now() + 10s);
        }
    }
    const auto renewedAt = slot.deadline_;
    loop.advance(3s);  // 13.8 s after the start, still within the renewed deadline
    EXPECT_FALSE(slot.pastDeadline());
    ASSERT_TRUE(loop.runUntil([&] { return slot.state_ == PageFetcher::Finished; }, 10s));
    EXPECT_TRUE(slot.success_);
    EXPECT_EQ(slot.document_.size(), piece.size() * kPieces);
    EXPECT_EQ(slot.deadline_, renewedAt);  // the next renewal is due after the twentieth read
}

}  // namespace
}  // namespace pomwix
