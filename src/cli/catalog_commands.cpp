// Catalogue tooling: `catalog import|export|list` and `status`.
//
// The CSV form and its checks live in submit/catalog_csv.h; this file reads and writes the files
// and standard streams ("-" names standard input or output) and prints. Bad input prints one line
// on stderr and exits with status 2; an import that fails writes nothing. What is printed on
// standard output is checked to have arrived (exit 1 otherwise).
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/cli_context.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "profile/hidden_text.h"
#include "submit/catalog.h"
#include "submit/catalog_csv.h"
#include "submit/run_lock.h"

namespace pomwix::cli {
namespace {

namespace fs = std::filesystem;

// One instance is shared by the catalog subcommands and status; each subcommand reads only the
// fields it declared.
struct CatalogOptions {
    std::string catalog;
    std::string file;
    bool reset = false;
    bool all = false;
};

// Reads standard input to its end in 64 KiB chunks; an interrupted read is retried and end of file
// returns everything read so far.
Result<std::string> readStdin() {
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return makeError(ErrorCode::Io, std::string("cannot read standard input: ") + std::strerror(errno));
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The table keys come from the default hidden-text settings on every call, so import, export, list
// and status all use the same keys.
TableKeys keys() { return tableKeys(HiddenTextSettings::defaults()); }

int runImport(const Context& ctx, const CatalogOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    const fs::path dir = ctx.dataDir();
    if (auto refused = refuseDataDir(dir)) return *refused;
    // "-" reads standard input, and error messages then name it "standard input" instead of the
    // path.
    const bool fromStdin = o.file == "-";
    const std::string name = fromStdin ? std::string("standard input") : o.file;
    auto text = fromStdin ? readStdin() : readFile(o.file);
    if (!text) return badInput(text.error().message);
    auto rows = catalogRowsFromCsv(*text);
    if (!rows) return badInput(name + ": " + rows.fault().text());
    std::error_code ec;
    // The folder is created only after the file has been read and parsed, so bad input leaves the
    // data folder untouched.
    fs::create_directories(dir, ec);
    if (ec) return fail(kExitDataDir, "cannot create the data folder " + dir.string() + ": " + ec.message());
    if (auto s = writeCatalogTable(dir, *id, *rows, keys()); !s) return badInput(s.error().message);
    return kExitOk;
}

// Opens a catalogue of the data folder (seeded from the installed tables when missing).
Result<Catalog> openCatalog(const Context& ctx, CatalogId id) {
    const fs::path dir = ctx.dataDir();
    // The data folder is seeded before opening. Damage only prints a warning, and the catalogue is
    // still returned and used.
    if (auto s = seedDataDir(dir); !s) return s.error();
    auto catalog = Catalog::open(dir, id, keys());
    if (catalog && !catalog->damage().empty()) std::cerr << "pomwix-cli: warning: " << catalog->damage() << '\n';
    return catalog;
}

int runExport(const Context& ctx, const CatalogOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    if (auto refused = refuseDataDir(ctx.dataDir())) return *refused;
    auto catalog = openCatalog(ctx, *id);
    if (!catalog) return badInput(catalog.error().message);
    auto csv = catalogToCsv(*catalog);
    if (!csv) return badInput(csv.error().message);
    // With no FILE, or with "-", the CSV goes to standard output, and the exit status says whether
    // it arrived.
    if (o.file.empty() || o.file == "-") return writeStdout(*csv) ? kExitOk : kExitFailed;
    if (auto s = writeFileAtomic(o.file, *csv); !s) return fail(kExitFailed, s.error().message);
    return kExitOk;
}

int runList(const Context& ctx, const CatalogOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    if (auto refused = refuseDataDir(ctx.dataDir())) return *refused;
    auto catalog = openCatalog(ctx, *id);
    if (!catalog) return badInput(catalog.error().message);
    std::string out;
    // Records are numbered from 1 to recordCount inclusive. Output is collected first, so one
    // unreadable record means exit 2 with nothing printed.
    for (int n = 1; n <= catalog->recordCount(); ++n) {
        auto record = catalog->record(n);
        if (!record) return badInput(record.error().message);
        out += "(" + std::to_string(n) + ")" + gbkToUtf8Lossy(record->trimmed("dvnam")) + "\t" +
               gbkToUtf8Lossy(regionText(*id, *record)) + "\n";
    }
    return writeStdout(out) ? kExitOk : kExitFailed;
}

// `status --reset`: under the run lock, so that no run records while the table is replaced.
int runReset(const fs::path& dir, std::optional<CatalogId> only) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(kExitDataDir, "cannot create the data folder " + dir.string() + ": " + ec.message());
    auto lock = RunLock::acquire(dir);
    // A run holding the lock gives kExitBusy (4); any other failure to lock gives kExitFailed.
    if (!lock) return fail(lock.error().code == ErrorCode::Busy ? kExitBusy : kExitFailed, lock.error().message);
    auto reset = resetStatusTable(dir, keys(), only);
    if (!reset) return fail(kExitFailed, reset.error().message);
    std::string out;
    for (const auto& moved : reset->movedAside) out += "moved aside: " + moved.string() + "\n";
    // When tables were moved aside, each is listed and the closing line says the status table
    // starts empty. Otherwise the line says which stored runs were cleared.
    if (!reset->movedAside.empty())
        out += "the status table " + (dir / kStatusFileName).string() + " starts empty\n";
    else if (only)
        out += "cleared the stored run of catalogue " + std::string(catalogPrefix(*only)) + "\n";
    else
        out += "cleared the stored runs of every catalogue\n";
    return writeStdout(out) ? kExitOk : kExitFailed;
}

int runStatus(const Context& ctx, const CatalogOptions& o) {
    if (o.all && !o.reset) return badInput("--all goes with --reset");
    // Both given: true == true, so "not both". Neither given: false == false, so "--catalog is
    // required".
    if (o.all == !o.catalog.empty())
        return badInput(o.all ? "give --catalog or --all, not both" : "--catalog is required");
    std::optional<CatalogId> id;
    if (!o.all) {
        auto parsed = parseCatalogId(o.catalog);
        if (!parsed) return badInput(parsed.error().message);
        id = *parsed;
    }
    const fs::path dir = ctx.dataDir();
    if (auto refused = refuseDataDir(dir)) return *refused;
    if (o.reset) return runReset(dir, id);

    StoredRun run;
    std::error_code ec;
    // A missing status table means no run has ended yet; looking does not create it.
    if (fs::exists(dir / kStatusFileName, ec)) {
        auto table = StatusTable::open(dir, keys());
        if (!table) return badInput(statusResetHint(table.error().message, o.catalog));
        // id is always set here, because --all without --reset was refused and --all with --reset
        // returned through runReset.
        auto stored = table->read(*id);
        if (!stored) return badInput(statusResetHint(stored.error().message, o.catalog));
        run = std::move(*stored);
    }
    std::string out = "first: " + gbkToUtf8Lossy(run.first) + "\nend: " + gbkToUtf8Lossy(run.end) + "\nfailed:\n";
    std::string_view failList = run.fail;
    // The failure list is split at '\n', with a trailing '\r' dropped from each line. "a\r\nb\n"
    // prints "a" and "b", and the final newline adds no empty line.
    while (!failList.empty()) {
        const std::size_t cut = failList.find('\n');
        std::string_view line = failList.substr(0, cut);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += gbkToUtf8Lossy(line) + "\n";
        failList = cut == std::string_view::npos ? std::string_view() : failList.substr(cut + 1);
    }
    return writeStdout(out) ? kExitOk : kExitFailed;
}

}  // namespace

void addCatalogCommands(CLI::App& app, Context& ctx) {
    auto* catalog = app.add_subcommand("catalog", "import, export and list the target catalogues");
    // Exactly one of import, export or list must follow catalog.
    catalog->require_subcommand(1);

    auto options = std::make_shared<CatalogOptions>();
    const auto catalogOption = [&](CLI::App* sub) {
        sub->add_option("--catalog", options->catalog, "the catalogue: cn, eng or ffa")->required();
    };

    auto* import =
        catalog->add_subcommand("import", "build a catalogue table in the data folder from a UTF-8 CSV file");
    catalogOption(import);
    import->add_option("FILE.csv", options->file, "CSV file with a header row of field names (- for standard input)")
        ->required();
    import->callback([&ctx, options] { ctx.run = [&ctx, options] { return runImport(ctx, *options);
};
}  // namespace pomwix::cli
);

auto* exportCmd =
    catalog->add_subcommand("export", "write a catalogue as UTF-8 CSV (to standard output without FILE, or with -)");
catalogOption(exportCmd);
exportCmd->add_option("FILE.csv", options->file, "the CSV file to write");
exportCmd->callback([&ctx, options] { ctx.run = [&ctx, options] { return runExport(ctx, *options); }; });

auto* list = catalog->add_subcommand("list", "one line per target: (record number)name, a tab, the region");
catalogOption(list);
list->callback([&ctx, options] { ctx.run = [&ctx, options] { return runList(ctx, *options); }; });

auto* status = app.add_subcommand("status", "the stored range and failure list of a catalogue's last run");
// Not marked required, because runStatus itself decides whether --catalog or --all must be given.
status->add_option("--catalog", options->catalog, "the catalogue: cn, eng or ffa");
status->add_flag("--reset", options->reset,
                 "start the catalogue's stored run afresh; a damaged status table is moved aside (timestamped) "
                 "and an empty one begins");
status->add_flag("--all", options->all, "with --reset: every catalogue");
status->callback([&ctx, options] { ctx.run = [&ctx, options] { return runStatus(ctx, *options); }; });
}

}  // namespace pomwix::cli
