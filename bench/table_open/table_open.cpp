// Times opening an enciphered catalogue of 10,000 records and reading every field of every
// record, the work of loading the engine list and of a run over the whole catalogue.
// Goal: under 100 ms per open-and-read on a 2-core machine.
//
//   bench_table_open [RECORDS] [ROUNDS]     (defaults 10000 and 15)
//
// The table is written once to a temporary folder (the file stays in the page cache, as it does
// for a catalogue the program opens again and again); each round then opens it and reads all.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbf_table.h"
#include "profile/hidden_text.h"
#include "submit/catalog.h"

namespace {

using namespace pomwix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A plausible record: names and addresses of typical length, some fields blank, as catalogues are.
std::vector<std::string> makeRow(int n) {
    const auto& fields = catalogFields();
    std::vector<std::string> row(fields.size());
    const std::string id = std::to_string(n);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& name = fields[i].name;
        if (name == "DVNAM")
            row[i] = "\xC4\xBF\xC2\xBC " + id;  // "目录 n"
        else if (name == "LOCAL")
            row[i] = n % 3 ? "\xD6\xD0\xB9\xFA" : "\xC3\xC0\xB9\xFA";
        else if (name == "DVACT")
            row[i] = substituteAddress("http://dir" + id + ".example/cgi-bin/addurl.cgi");
        else if (name == "DVREF")
            row[i] = substituteAddress("http://dir" + id + ".example/addurl.html");
        else if (name == "METHOD")
            row[i] = n % 2 ? "POST" : "GET";
        else if (name == "SELECT")
            row[i] = "cat= " + id + "&lang= zh";
        else if (name == "HIDDEN")
            row[i] = "act  =add&from=submit";
        else if (fields[i].width <= 40 && (n + static_cast<int>(i)) % 3 != 0)
            row[i] = "f" + std::to_string(i);
    }
    return row;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the whole process (all threads), in milliseconds: less sensitive than wall time to
// other programs sharing the machine.
double cpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const fs::path dir = fs::temp_directory_path() / ("pomwix-bench-table-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const TableKeys keys = tableKeys(HiddenTextSettings::defaults());

    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<std::size_t>(records));
    for (int n = 1; n <= records; ++n) rows.push_back(makeRow(n));
    const auto writeStart = Clock::now();
    if (auto s = DbfTable::write(dir / catalogFileName(CatalogId::Cn), catalogFields(), rows, keys.targetKey); !s) {
        std::fprintf(stderr, "bench_table_open: %s\n", s.error().message.c_str());
        return 1;
    }
    const double writeMs = ms(Clock::now() - writeStart);
    const auto fileSize = fs::file_size(dir / catalogFileName(CatalogId::Cn));

    // Round kind 1: the table engine, every field by name through the current record.
    // Round kind 2: the catalogue, every record as a TargetRecord (what the run engine reads).
    std::vector<double> engine, catalogue, engineCpu, catalogueCpu;
    std::size_t checksum = 0;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        double cpuStart = cpuMs();
        auto table = DbfTable::open(dir / catalogFileName(CatalogId::Cn), keys.targetKey);
        if (!table) {
            std::fprintf(stderr, "bench_table_open: %s\n", table.error().message.c_str());
            return 1;
        }
        for (table->first(); !table->eof(); table->next())
            for (const auto& f : table->fields()) checksum += table->field(f.name)->size();
        engine.push_back(ms(Clock::now() - start));
        engineCpu.push_back(cpuMs() - cpuStart);

        start = Clock::now();
        cpuStart = cpuMs();
        auto catalog = Catalog::open(dir, CatalogId::Cn, keys);
        if (!catalog) {
            std::fprintf(stderr, "bench_table_open: %s\n", catalog.error().message.c_str());
            return 1;
        }
        for (int n = 1; n <= catalog->recordCount(); ++n) checksum += catalog->record(n)->fields().size();
        catalogue.push_back(ms(Clock::now() - start));
        catalogueCpu.push_back(cpuMs() - cpuStart);
    }
    fs::remove_all(dir);

    const auto report = [&](const char* what, std::vector<double> v, std::vector<double> cpu) {
        std::sort(v.begin(), v.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-46s wall min %6.1f / median %6.1f / max %6.1f ms   CPU median %6.1f ms\n", what, v.front(),
                    v[v.size() / 2], v.back(), cpu[cpu.size() / 2]);
        return v[v.size() / 2];
    };
    std::printf("enciphered catalogue: %d records, %zu fields, %.1f MB; written in %.1f ms\n", records,
                catalogFields().size(), static_cast<double>(fileSize) / 1e6, writeMs);
    const double a = report("open + every field by name (DbfTable)", engine, engineCpu);
    report("open + every record as TargetRecord (Catalog)", catalogue, catalogueCpu);
    std::printf("goal: median wall time of open + every field under 100 ms: %s   (checksum %zu)\n",
                a < 100.0 ? "met" : "MISSED", checksum);
    return 0;
}
