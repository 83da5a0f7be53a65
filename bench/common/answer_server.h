// A loopback HTTP server for the benchmarks: it runs in a child process (so its CPU time is not
// the benchmark's), answers every complete request head with a small page after `delay` (zero:
// at once), and closes the connection, as an HTTP/1.0 server does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace bench {

class AnswerServer {
public:
    using Clock = std::chrono::steady_clock;

    // Listens on a free port of 127.0.0.1 and forks the server; exits the program when it cannot.
    explicit AnswerServer(std::chrono::milliseconds delay) {
        const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd, 1024) != 0) {
            std::perror("benchmark server: bind/listen");
            std::exit(1);
        }
        socklen_t len = sizeof addr;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        pid_ = fork();
        if (pid_ == 0) serve(listenFd, delay);
        close(listenFd);
    }
    ~AnswerServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // One-threaded epoll loop of the child process.
    [[noreturn]] static void serve(int listenFd, std::chrono::milliseconds delay) {
        static const std::string answer =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
            "<p>thanks</p>";
        const int ep = epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listenFd;
        epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
        std::map<int, std::string> heads;           // connection -> bytes so far
        std::multimap<Clock::time_point, int> due;  // answer time -> connection
        epoll_event events[256];
        for (;;) {
            int timeoutMs = 1000;
            if (!due.empty()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(due.begin()->first - Clock::now());
                timeoutMs = static_cast<int>(std::max<long long>(0, wait.count()));
            }
            const int n = epoll_wait(ep, events, 256, timeoutMs);
            if (getppid() == 1) _exit(0);  // the benchmark ended without stopping us
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listenFd) {
                    for (int c; (c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                        epoll_event cev{};
                        cev.events = EPOLLIN;
                        cev.data.fd = c;
                        epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                        heads[c];
                    }
                    continue;
                }
                char buf[8192];
                const ssize_t got = read(fd, buf, sizeof buf);
                if (got <= 0) {
                    epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    close(fd);
                    heads.erase(fd);
                    for (auto it = due.begin(); it != due.end(); ++it)
                        if (it->second == fd) {
                            due.erase(it);
                            break;
                        }
                    continue;
                }
                std::string& head = heads[fd];
                head.append(buf, static_cast<std::size_t>(got));
                if (head.find("\r\n\r\n") == std::string::npos) continue;
                // A POST body follows by Content-Length; answering after the head is enough here,
                // since clients send the body at once.
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                due.emplace(Clock::now() + delay, fd);
            }
            const auto now = Clock::now();
            while (!due.empty() && due.begin()->first <= now) {
                const int fd = due.begin()->second;
                due.erase(due.begin());
                (void)!write(fd, answer.data(), answer.size());
                shutdown(fd, SHUT_WR);
                close(fd);
                heads.erase(fd);
            }
        }
    }

    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace bench
