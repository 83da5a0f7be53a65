// GBToBig5 over Chinese text, and a project file read and written, with Google Benchmark.
#include <benchmark/benchmark.h>

#include "platform/codepage.h"
#include "profile/big5.h"
#include "profile/project_file.h"

namespace {

// Repeats one GBK-encoded line until the text reaches the requested size, then trims it to exactly
// `bytes` bytes, so each benchmark gets a fixed input length.
std::string chineseText(std::size_t bytes) {
    const std::string line =
        pomwix::utf8ToGbk("网站推广工具：把您的网站登录到中国和世界的搜索引擎。 Promotion tool.\r\n").value();
    std::string text;
    while (text.size() < bytes) text += line;
    text.resize(bytes);
    return text;
}

void BM_GBToBig5(benchmark::State& state) {
    const std::string text = chineseText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(pomwix::GBToBig5(text));
    // Reports throughput as input bytes per second: for example, 1000 iterations at size 200 count
    // as 200,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Runs two sizes: 200 bytes and 1 << 20 = 1,048,576 bytes.
BENCHMARK(BM_GBToBig5)->Arg(200)->Arg(1 << 20);

pomwix::SiteProfile profile() {
    pomwix::SiteProfile p;
    // Fills each field listed in kProfileFields through its member pointer; descript and
    // engdescript are then set apart from the rest.
    for (const auto& field : pomwix::kProfileFields) p.*field.member = chineseText(40);
    p.descript = chineseText(200);
    p.engdescript = "An example site\r\nwith two lines";
    return p;
}

void BM_WriteProfileRecord(benchmark::State& state) {
    const auto p = profile();
    for (auto _ : state) benchmark::DoNotOptimize(pomwix::updateProfileRecord("", p));
}
BENCHMARK(BM_WriteProfileRecord);

void BM_ReadProfileRecord(benchmark::State& state) {
    // The record is built once, outside the timed loop, so only parsing is measured.
    const std::string file = pomwix::updateProfileRecord("", profile());
    for (auto _ : state) benchmark::DoNotOptimize(pomwix::parseProfileRecord(file));
}
BENCHMARK(BM_ReadProfileRecord);

}  // namespace
