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

#include "../common/answer_server.h"
#include "submit/curl_http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double wall = 0, cpu = 0;
    int ok = 0;
};

Figures runOurs(const std::string& base, int total, int inFlight) {
    pomwix::PlainEventLoop loop;
    pomwix::HttpTransport transport(loop);
    pomwix::CurlHttpClientFactory factory(transport);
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
               "--max-redirs", "5", "--noproxy", "*", "-A", agent.c_str(), "-e", referer.c_str(), "-H", accept.c_str(),
               "-H", "Pragma: no-cache", "-w", "%{http_code}\\n", "-K", config, static_cast<char*>(nullptr));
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
    std::printf("%-28s %8d %10.0f %10.3f %12.1f %8d\n", name, total, total / f.wall, f.cpu, f.cpu / total * 1e6, f.ok);
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int inFlight = argc > 2 ? std::atoi(argv[2]) : 100;

    const bench::AnswerServer server(std::chrono::milliseconds(0));
    const std::string base = server.base();

    std::printf("%d requests, %d in flight, HTTP/1.0 to %s\n", total, inFlight, base.c_str());
    std::printf("%-28s %8s %10s %10s %12s %8s\n", "client", "requests", "req/s", "CPU s", "CPU us/req", "ok");
    const Figures ours = runOurs(base, total, inFlight);
    print("HttpTransport+CurlHttpClient", ours, total);
    const Figures theirs = runCurl(base, total, inFlight);
    print("curl --parallel", theirs, total);
    std::printf("CPU per request, ours / curl: %.2f (goal: at most 1.20)\n", ours.cpu / theirs.cpu);
    return ours.ok == total && theirs.ok == total ? 0 : 1;
}
