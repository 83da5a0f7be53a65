/*
 * Builds the test world. Two catalogue tables are written whose targets point at a loopback
 * server. build() then opens a submission session over the data folder and constructs the main
 * window around the scripted prompter and the recording opener. The server's handler polls the
 * shared hold and release flags, so a test can keep a request in flight. window() dereferences
 * window_, so build() must run before it is used.
 */
#include "gui_fixture.h"

#include <QThread>

#include <chrono>
#include <thread>

#include "platform/codepage.h"
#include "platform/dbf_table.h"
#include "profile/hidden_text.h"
#include "submit/catalog.h"
#include "submit/target_record.h"
#include "support/site_profiles.h"

namespace pomwix::gui_test {

SiteProfile completeProfile() { return test::completeProfile(); }

// Each target becomes one record with a slot for every catalogue field, filled by field name: the
// name goes to DVNAM and the address, through substituteAddress, to DVACT, while LOCAL, METHOD and
// URL get fixed values and every other field stays empty. A failed write aborts the whole test
// process.
void writeCatalog(const std::filesystem::path& dataDir, const std::string& fileName,
                  const std::vector<Target>& targets) {
    std::vector<std::vector<std::string>> records;
    for (const auto& t : targets) {
        std::vector<std::string> values(catalogFields().size());
        for (std::size_t f = 0; f < catalogFields().size(); ++f) {
            const std::string& field = catalogFields()[f].name;
            if (field == "DVNAM") values[f] = t.name;
            if (field == "LOCAL") values[f] = "USA";
            if (field == "DVACT") values[f] = substituteAddress(t.address);
            if (field == "METHOD") values[f] = "POST";
            if (field == "URL") values[f] = "u";
        }
        records.push_back(std::move(values));
    }
    std::filesystem::create_directories(dataDir);
    // The table is written with the target key taken from the default hidden-text settings.
    const TableKeys keys = tableKeys(HiddenTextSettings::defaults());
    if (!DbfTable::write(dataDir / fileName, catalogFields(), records, keys.targetKey)) std::abort();
}

// Members are initialised in declaration order: dir comes before the paths built from it, and hold
// and release come before the server whose handler reads them.
World::World()
    : dataDir(dir / "data"),
      settingsFile(dir / "config" / "pomwix.ini"),
      documentsDir(dir / "docs"),
      server([this](const test::ReceivedRequest&, test::LoopbackServer&) {
          // Bounded: a held request is answered after five seconds at the latest.
          for (int i = 0; i < 500 && hold.load() && !release.load(); ++i) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          return test::httpResponse(200, "ok");
      }) {
    // Three targets in the Chinese table and two in the English one; the tests check exactly these
    // row counts.
    writeCatalog(dataDir, "cn-engine.dbf",
                 {{"One", server.url("/1")}, {"Two", server.url("/2")}, {"Three", server.url("/3")}});
    writeCatalog(dataDir, "eng-engine.dbf", {{"Alpha", server.url("/a")}, {"Beta", server.url("/b")}});
    std::filesystem::create_directories(documentsDir);
}

// release is set first so that a handler still sleeping in its loop returns. The window goes
// before the two sessions because it was given their raw pointers.
World::~World() {
    release = true;
    window_.reset();
    sitemap_.reset();
    session_.reset();
}

// When the tables cannot be opened, session_ stays null and the error text goes to the window as
// sessionError; the window is still built, over a null session.
void World::build() {
    SubmissionSessionOptions options;
    options.dataDir = dataDir;
    auto opened = SubmissionSession::open(loop, transport, options);
    if (opened)
        session_ = std::move(opened.value());
    else
        sessionError = QString::fromStdString(opened.error().message);

    app::MainWindowOptions w;
    w.settingsFile = settingsFile;
    w.documentsDir = documentsDir;
    w.prompter = &prompter;
    w.opener = &opener;
    w.sessionError = sessionError;
    w.loop = &loop;
    w.transport = &transport;
    // The sitemap session is created before the window, which is handed its pointer.
    sitemap_ = std::make_unique<SitemapSession>(loop, transport);
    window_ = std::make_unique<app::MainWindow>(session_.get(), sitemap_.get(), w);
}

}  // namespace pomwix::gui_test
