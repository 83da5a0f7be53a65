// Throughput and CPU cost of the submission client against curl's own parallel mode.
//
// A server process on 127.0.0.1 answers every request with a small page and closes the
// connection (HTTP/1.0, as the submission requests are). Then:
//  1. this process sends N requests through HttpTransport + CurlHttpClient, keeping M in flight,
//     and measures its own CPU time (user + system) and the wall time;
//  2. `curl --parallel --parallel-max M` sends the same N requests with the same headers, and
//     its CPU time is taken from the child's resource usage.
// Usage: bench_http_client [requests=5000] [in-flight=100]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>

#include "platform/curl_http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One-threaded epoll server: reads a request head, answers, closes. Runs in a child process.
[[noreturn]] void serve(int listenFd) {
    const char answer[] =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
        "<p>thanks</p>";
    const int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd;
    epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    std::unordered_map<int, std::string> pending;
    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(ep, events, 256, 1000);
        if (getppid() == 1) _exit(0);  // the bench ended without stopping us
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd) {
                for (int c; (c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    epoll_event cev{};
                    cev.events = EPOLLIN;
                    cev.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                    pending[c];
                }
                continue;
            }
            char buf[8192];
            const ssize_t got = recv(fd, buf, sizeof buf, 0);
            std::string& head = pending[fd];
            if (got > 0) head.append(buf, static_cast<size_t>(got));
            if (got <= 0 || head.find("\r\n\r\n") != std::string::npos) {
                if (got > 0) (void)!send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                pending.erase(fd);
                close(fd);
            }
        }
    }
}

struct Figures {
    double wall = 0, cpu = 0;
    int ok = 0;
};

Figures runOurs(const std::string& base, int total, int inFlight) {
    pomwix::PlainEventLoop loop;
    pomwix::HttpTransport transport(loop);
    pomwix::CurlHttpClientFactory factory(transport, loop);
    std::unordered_map<int, std::unique_ptr<pomwix::HttpClient>> running;
    int started = 0, finished = 0, ok = 0;

    std::function<void()> startOne = [&] {
        const int tag = 1000 + started++;
        auto client = factory.create();
        client->tag = tag;
        client->url = base + "/add.cgi?n=" + std::to_string(tag);
        client->reference = base + "/form.html";
        client->agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) ";
        client->onRequestDone = [&](pomwix::HttpClient& c) {
            ok += c.statusCode == 200;
            ++finished;
            running.erase(c.tag);  // frees the client, as the engine does
            if (started < total) startOne();
            if (finished == total) loop.quit();
        };
        auto* raw = client.get();
        running.emplace(tag, std::move(client));
        raw->startGet();
    };

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t0 = Clock::now();
    loop.post([&] {
        for (int i = 0; i < inFlight && started < total; ++i) startOne();
    });
    loop.run();
    const auto t1 = Clock::now();
    getrusage(RUSAGE_SELF, &after);
    return {std::chrono::duration<double>(t1 - t0).count(), cpuSeconds(after) - cpuSeconds(before), ok};
}

Figures runCurl(const std::string& base, int total, int inFlight) {
    char config[] = "/tmp/bench_http_client_XXXXXX";
    const int cfd = mkstemp(config);
    {
        std::ofstream out(config);
        for (int i = 0; i < total; ++i)
            out << "url = \"" << base << "/add.cgi?n=" << (1000 + i) << "\"\noutput = \"/dev/null\"\n";
    }
    close(cfd);
    const std::string accept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    const std::string agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) ";
    const std::string referer = base + "/form.html";
    const std::string max = std::to_string(inFlight);
    const auto t0 = Clock::now();
    char codes[] = "/tmp/bench_http_client_codes_XXXXXX";
    const int codesFd = mkstemp(codes);
    const pid_t pid = fork();
    if (pid == 0) {
        // Status codes to the file, one a line; progress and messages to /dev/null.
        dup2(codesFd, 1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        execlp("curl", "curl", "--silent", "--parallel", "--parallel-max", max.c_str(), "--http1.0", "--location",
               "--max-redirs", "5", "--noproxy", "*", "-A", agent.c_str(), "-e", referer.c_str(), "-H",
               accept.c_str(), "-H", "Pragma: no-cache", "-w", "%{http_code}\\n", "-K", config,
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto t1 = Clock::now();
    unlink(config);
    Figures f{std::chrono::duration<double>(t1 - t0).count(), cpuSeconds(usage), 0};
    std::ifstream in(codes);
    for (std::string line; std::getline(in, line);) f.ok += line == "200";
    close(codesFd);
    unlink(codes);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("curl failed (status %d)\n", status);
    return f;
}

void print(const char* name, const Figures& f, int total) {
    std::printf("%-28s %8d %10.0f %10.3f %12.1f %8d\n", name, total, total / f.wall, f.cpu, f.cpu / total * 1e6,
                f.ok);
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int inFlight = argc > 2 ? std::atoi(argv[2]) : 100;

    const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd, 1024) != 0) {
        std::perror("bind/listen");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    const pid_t server = fork();
    if (server == 0) serve(listenFd);
    close(listenFd);

    std::printf("%d requests, %d in flight, HTTP/1.0 to %s\n", total, inFlight, base.c_str());
    std::printf("%-28s %8s %10s %10s %12s %8s\n", "client", "requests", "req/s", "CPU s", "CPU us/req", "ok");
    const Figures ours = runOurs(base, total, inFlight);
    print("HttpTransport+CurlHttpClient", ours, total);
    const Figures theirs = runCurl(base, total, inFlight);
    print("curl --parallel", theirs, total);
    std::printf("CPU per request, ours / curl: %.2f (goal: at most 1.20)\n", ours.cpu / theirs.cpu);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return ours.ok == total && theirs.ok == total ? 0 : 1;
}
