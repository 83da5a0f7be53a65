// pomwix-cli indexnow: hands the addresses of a sitemap (or given addresses) to search engines
// through IndexNow, after checking that the site serves the key file.
#include "cli/cli_context.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "cli/interrupts.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "sitemap/index_now.h"

namespace pomwix::cli {

namespace {

// The endpoint starts as the standard IndexNow endpoint and --endpoint replaces it.
struct IndexNowOptions {
    std::string sitemap;
    std::vector<std::string> urls;
    std::string key;
    std::string keyLocation;
    std::string endpoint{kIndexNowEndpoint};
    bool noKeyCheck = false;
};

// The key: --key, else the one key file of the work folder, else a new key whose file is written
// there (the site does not have it yet, so the check will say to upload it). Returns kExitOk, or
// the exit code after the reason is printed: bad input, or a key file that cannot be written.
int chooseKey(const IndexNowOptions& o, std::string& key) {
    // Key files are looked up and written in the default work folder.
    const std::filesystem::path workDir = defaultWorkDir();
    if (!o.key.empty()) {
        if (std::string problem = indexNowKeyProblem(o.key); !problem.empty()) return badInput("--key: " + problem);
        key = o.key;
        return kExitOk;
    }
    const std::vector<std::string> keys = findIndexNowKeys(workDir);
    // With two or more key files there is no single choice, so each file name is listed and --key
    // is asked for.
    if (keys.size() > 1) {
        std::string error = "several key files in " + workDir.string() + " (";
        for (std::size_t i = 0; i < keys.size(); ++i) error += (i ? ", " : "") + indexNowKeyFileName(keys[i]);
        error += "): choose one with --key";
        return badInput(error);
    }
    if (keys.size() == 1) {
        key = keys.front();
        return kExitOk;
    }
    // With no key file, a new key is made and its file written, so the key check that follows will
    // normally ask for the upload.
    key = makeIndexNowKey();
    auto written = writeIndexNowKeyFile(workDir, key);
    if (!written) return fail(kExitFailed, written.error().message);
    std::cout << "new key " << key << ", key file written to " << written->string()
              << ": upload it to the site's root beside sitemaps.xml and robots.txt\n";
    return kExitOk;
}

int runIndexNow(const IndexNowOptions& o) {
    // The --url and --sitemap options exclude each other, so the sitemap's addresses replace an
    // empty list.
    std::vector<std::string> addresses = o.urls;
    if (!o.sitemap.empty()) {
        auto locs = readSitemapLocs(o.sitemap);
        if (!locs) return badInput(locs.error().message);
        addresses = std::move(*locs);
    }
    // Every address is checked before any key file is written or any request is made.
    if (addresses.empty()) return badInput("no address to send");
    // The site is the first address's host (a sitemap's first entry is the start page).
    const auto site = indexNowSiteOf(addresses.front());
    if (!site) return badInput("not an http or https address: " + addresses.front());
    if (!o.keyLocation.empty() && !indexNowSiteOf(o.keyLocation))
        return badInput("--key-location: not an http or https address: " + o.keyLocation);
    if (!indexNowSiteOf(o.endpoint)) return badInput("--endpoint: not an http or https address: " + o.endpoint);

    // Addresses on another host are printed as left out. If nothing remains, nothing is sent.
    const IndexNowPlan plan = planIndexNow(*site, addresses);
    for (const std::string& a : plan.leftOut) std::cout << "left out, not of " << site->host << ": " << a << '\n';
    if (plan.urls.empty()) return badInput("no address of " + site->host + " to send");

    std::string key;
    // The key is chosen only after the plan has something to send, so a new key file is never
    // written for nothing.
    if (const int code = chooseKey(o, key); code != kExitOk) return code;

    BlockedInterrupts blocked;  // first: the transport's thread inherits the blocked signals
    PlainEventLoop loop;
    HttpTransport transport(loop);
    IndexNowClient::Settings settings;
    settings.endpoint = o.endpoint;
    IndexNowClient client(loop, transport, settings);
    InterruptWatcher interrupts(blocked, loop, [&client] { client.cancel(); });

    int exitCode = kExitOk;
    std::size_t requestNo = 0;
    // Captures by reference. This is safe because loop.run below keeps every captured local alive
    // until the callbacks quit the loop.
    auto submit = [&] {
        IndexNowClient::Callbacks callbacks;
        callbacks.batchDone = [&](const IndexNowBatchResult& b) {
            // std::endl flushes, so each batch line shows as soon as its answer comes.
            std::cout << "request " << ++requestNo << ": " << b.count << (b.count == 1 ? " address: " : " addresses: ")
                      << describeIndexNowAnswer(b) << std::endl;
        };
        callbacks.finished = [&](const std::vector<IndexNowBatchResult>& results) {
            std::size_t sent = 0;
            bool allTaken = true;
            for (const auto& b : results) {
                if (b.taken()) sent += b.count;
                allTaken = allTaken && b.taken();
            }
            // Example: batches of 10000, 10000 and 500 where the second is refused give sent =
            // 10500, which prints "10000 of 20500 addresses not taken" and exit 1.
            if (!allTaken || sent < plan.urls.size()) {
                exitCode = kExitFailed;
                std::cout << (plan.urls.size() - sent) << " of " << plan.urls.size() << " addresses not taken\n";
            }
            loop.quit();
        };
        client.submit(plan, key, o.keyLocation, std::move(callbacks));
    };

    // With --no-key-check the addresses go out at once. Otherwise they go only after the site
    // serves the key file.
    if (o.noKeyCheck) {
        submit();
    } else {
        client.checkKey(*site, key, o.keyLocation, [&](IndexNowKeyCheck check) {
            if (check.ok()) {
                submit();
                return;
            }
            std::cerr << "pomwix-cli: " << describeIndexNowKeyCheck(check, key);
            // After Ctrl-C the check reports Cancelled, so the hint about --no-key-check is left
            // out.
            if (check.state != IndexNowKeyState::Cancelled)
                std::cerr << "; nothing was sent (--no-key-check sends anyway)";
            std::cerr << '\n';
            exitCode = kExitFailed;
            loop.quit();
        });
    }
    // Returns once finished or the failed key check has quit the loop.
    loop.run();
    return exitCode;
}

}  // namespace

void addIndexNowCommands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<IndexNowOptions>();
    CLI::App* cmd = app.add_subcommand(
        "indexnow", "hand the addresses of a sitemap, or the given addresses, to search engines through IndexNow");
    auto* sitemap = cmd->add_option("--sitemap", o->sitemap, "a sitemap file (sitemaps.xml)");
    auto* urls = cmd->add_option("--url", o->urls, "addresses to send (the first one names the site)");
    // Set both ways, so either option given together with the other is a parse error.
    sitemap->excludes(urls);
    urls->excludes(sitemap);
    cmd->add_option(
        "--key", o->key,
        "the key (8 to 128 of a-z A-Z 0-9 -); default: the key file <key>.txt in the home folder, or a new one");
    cmd->add_option("--key-location", o->keyLocation, "where the site serves the key file (default: the site's root)");
    cmd->add_option("--endpoint", o->endpoint,
                    "where the addresses go (default: " + std::string(kIndexNowEndpoint) + ")");
    cmd->add_flag("--no-key-check", o->noKeyCheck, "send even when the site does not serve the key file");
    cmd->callback([o, &ctx] {
        // Having neither option is reported as a parse error, before any work is stored in
        // ctx.run.
        if (o->sitemap.empty() && o->urls.empty())
            throw CLI::ValidationError("indexnow: give --sitemap FILE or --url URL...");
        ctx.run = [o] { return runIndexNow(*o); };
    });
}

}  // namespace pomwix::cli
