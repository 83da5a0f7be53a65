/*
 * Tests the stored data of the submission side: catalogue ids and file names, the enciphered
 * catalogue tables read through Catalog, and the per-catalogue run status kept in submission.dbf
 * by StatusTable. The run lock file and the checks and seeding of the data folder are tested as
 * well. Tables are written directly with DbfTable::write under fixed test keys, then opened
 * through the classes under test. Wrong keys, missing fields, damaged values and cut-short files
 * must be refused, and several tests compare file bytes before and after to show a refusal wrote
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "submit/catalog.h"
#include "submit/engine_list.h"
#include "submit/run_lock.h"
#include "support/run_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pomwix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Catalogue tables are enciphered with targetKey and the status table with statusKey, as
// writeCatalog and the DbfTable::open calls below show.
TableKeys testKeys() { return TableKeys{"target key for tests", "status key for tests"}; }

// A catalogue row in table field order, blank except for the given fields.
std::vector<std::string> row(std::initializer_list<std::pair<std::string_view, std::string>> values) {
    // One slot per catalogue field, so DbfTable::write can take the row as is. Names are compared
    // exactly, case included, and a name that matches no field fills nothing.
    std::vector<std::string> r(catalogFields().size());
    for (const auto& [name, value] : values)
        for (std::size_t i = 0; i < catalogFields().size(); ++i)
            if (catalogFields()[i].name == name) r[i] = value;
    return r;
}

void writeCatalog(const fs::path& dir, CatalogId id, const std::vector<std::vector<std::string>>& rows,
                  const std::string& key = testKeys().targetKey) {
    // Going straight through DbfTable means Catalog::open reads a file it did not write itself.
    ASSERT_TRUE(DbfTable::write(dir / catalogFileName(id), catalogFields(), rows, key));
}

TEST(CatalogId, NamesFilesAndTags) {
    // Ids parse without regard to case, and the ffa file name has no -engine suffix.
    EXPECT_EQ(*parseCatalogId("cn"), CatalogId::Cn);
    EXPECT_EQ(*parseCatalogId("ENG"), CatalogId::Eng);
    EXPECT_EQ(*parseCatalogId("ffa"), CatalogId::Ffa);
    EXPECT_FALSE(parseCatalogId("fr"));
    EXPECT_EQ(catalogFileName(CatalogId::Cn), "cn-engine.dbf");
    EXPECT_EQ(catalogFileName(CatalogId::Eng), "eng-engine.dbf");
    EXPECT_EQ(catalogFileName(CatalogId::Ffa), "ffa.dbf");
    // Record 1 has tag 1000, and tag 1011 gives record 12, which sits in row 11.
    EXPECT_EQ(tagForRecord(1), 1000);
    EXPECT_EQ(recordForTag(1011), 12);
    EXPECT_EQ(rowForRecord(12), 11);
}

TEST(Catalog, ReadsRecordsRevealsAddressesAndSwitches) {
    TempDir dir;
    const std::string stored = substituteAddress("http://add.example/url.cgi?x=1");
    writeCatalog(dir.path(), CatalogId::Cn,
                 {row({{"DVNAM", "  Example  "},
                       {"LOCAL", " \xD6\xD0\xB9\xFA "},
                       {"DVACT", "  " + stored},
                       {"METHOD", " post "},
                       {"HIDDEN", "x  =1"}}),
                  row({{"DVNAM", "second"}})});
    writeCatalog(dir.path(), CatalogId::Ffa, {row({{"DVNAM", "ffa one"}, {"LOCAL", "anything"}})});

    auto catalog = Catalog::open(dir.path(), CatalogId::Cn, testKeys());
    ASSERT_TRUE(catalog) << catalog.error().message;
    EXPECT_EQ(catalog->recordCount(), 2);
    auto r = catalog->record(1);
    ASSERT_TRUE(r) << r.error().message;
    // Field names are looked up without regard to case. raw keeps the stored padding, trimmed
    // strips both ends, and trimmedRight keeps the inner blanks of "x  =1". address undoes
    // substituteAddress after dropping the leading blanks.
    EXPECT_EQ(r->raw("dvnam").substr(0, 11), "  Example  ");  // as stored, trailing blanks kept
    EXPECT_EQ(r->trimmed("DVNAM"), "Example");
    EXPECT_EQ(r->address("dvact"), "http://add.example/url.cgi?x=1");
    EXPECT_EQ(r->trimmedRight("hidden"), "x  =1");
    // For Cn the region is the trimmed LOCAL value.
    EXPECT_EQ(regionText(CatalogId::Cn, *r), "\xD6\xD0\xB9\xFA");
    // Record numbers run from 1 to recordCount, so 0 and 3 fail here.
    EXPECT_FALSE(catalog->record(0));
    EXPECT_FALSE(catalog->record(3));

    // A switch to a missing catalogue keeps the current one open.
    EXPECT_FALSE(catalog->switchTo(CatalogId::Eng));
    EXPECT_EQ(catalog->id(), CatalogId::Cn);
    ASSERT_TRUE(catalog->switchTo(CatalogId::Ffa));
    EXPECT_EQ(catalog->id(), CatalogId::Ffa);
    // After a switch, the count and records come from the new catalogue's table.
    EXPECT_EQ(catalog->recordCount(), 1);
    auto f = catalog->record(1);
    ASSERT_TRUE(f);
    // For Ffa, regionText gives a fixed text rather than the stored "anything".
    EXPECT_EQ(regionText(CatalogId::Ffa, *f), "\xC3\xC0\xB9\xFA/\xBC\xD3\xC4\xC3\xB4\xF3");  // 美国/加拿大
}

TEST(Catalog, RefusesWrongKeysAndDeletedRecords) {
    TempDir dir;
    writeCatalog(dir.path(), CatalogId::Eng, {row({{"DVNAM", "a"}}), row({{"DVNAM", "b"}}), row({{"DVNAM", "c"}})});
    auto wrong = Catalog::open(dir.path(), CatalogId::Eng, TableKeys{"not the key", ""});
    ASSERT_FALSE(wrong);
    // A wrong target key is refused with ErrorCode::Crypto.
    EXPECT_EQ(wrong.error().code, ErrorCode::Crypto);

    {
        auto t = DbfTable::open(dir / "eng-engine.dbf", testKeys().targetKey);
        ASSERT_TRUE(t);
        // Record 2 is marked deleted through DbfTable directly, outside Catalog.
        ASSERT_TRUE(t->setRecordNumber(2));
        ASSERT_TRUE(t->deleteRecord());
    }
    auto shifted = Catalog::open(dir.path(), CatalogId::Eng, testKeys());
    ASSERT_FALSE(shifted);
    // A table holding deleted records is refused, and the message counts them.
    EXPECT_NE(shifted.error().message.find("1 records marked deleted"), std::string::npos) << shifted.error().message;
}

TEST(Catalog, RefusesATableWithoutNameOrAddressFields) {
    TempDir dir;
    ASSERT_TRUE(DbfTable::write(dir / "cn-engine.dbf", {{"DVNAM", 'C', 60, 0}, {"LOCAL", 'C', 20, 0}},
                                {{"name", "region"}}, testKeys().targetKey));
    auto foreign = Catalog::open(dir.path(), CatalogId::Cn, testKeys());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, ErrorCode::Corrupt);
    // A table with only DVNAM and LOCAL is refused as Corrupt, and the message names the missing
    // DVACT.
    EXPECT_NE(foreign.error().message.find("has no field DVACT"), std::string::npos) << foreign.error().message;
}

TEST(StatusTable, RecordsRunsPerCatalogueAndKeepsTheOthers) {
    TempDir dir;
    {
        auto status = StatusTable::open(dir.path(), testKeys());
        ASSERT_TRUE(status) << status.error().message;
        // Opening in an empty folder succeeds, and each catalogue reads as a StoredRun of empty
        // strings.
        auto empty = status->read(CatalogId::Cn);  // an empty table reads as nothing stored
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->fail, "");
        EXPECT_EQ(empty->first, "");

        // The first run creates the first record.
        ASSERT_TRUE(status->record(CatalogId::Cn, StoredRun{"7\r\n3\r\n", "1", "20"}));
        ASSERT_TRUE(status->record(CatalogId::Ffa, StoredRun{"", "5", "9"}));
        // A first number of 21 digits is too wide for its field, so the record is refused.
        EXPECT_FALSE(status->record(CatalogId::Eng, StoredRun{"", std::string(21, '1'), "2"}));  // does not fit
    }
    auto status = StatusTable::open(dir.path(), testKeys());
    ASSERT_TRUE(status);
    auto cn = status->read(CatalogId::Cn);
    ASSERT_TRUE(cn);
    EXPECT_EQ(cn->fail, "7\r\n3\r\n");
    EXPECT_EQ(cn->first, "1");
    EXPECT_EQ(cn->end, "20");
    auto eng = status->read(CatalogId::Eng);
    ASSERT_TRUE(eng);
    EXPECT_EQ(eng->first, "");

    // A run without failures stores an empty list; the other catalogues keep theirs.
    ASSERT_TRUE(status->record(CatalogId::Ffa, StoredRun{"", "1", "3"}));
    EXPECT_EQ(status->read(CatalogId::Cn)->fail, "7\r\n3\r\n");
    EXPECT_EQ(status->read(CatalogId::Ffa)->end, "3");
    auto t = DbfTable::open(dir / "submission.dbf", testKeys().statusKey);
    ASSERT_TRUE(t);
    // All catalogues share one physical record, the file is enciphered with statusKey, and CNFAIL
    // keeps its CR LF lines.
    EXPECT_EQ(t->physicalCount(), 1);
    EXPECT_TRUE(t->enciphered());
    EXPECT_EQ(*t->value(1, "CNFAIL"), "7\r\n3\r\n");

    // A large failure list (a whole catalogue) fits the memo.
    std::string big;
    // The numbers 1 to 20000, each with CR LF, make 128894 bytes: 27 + 360 + 4500 + 54000 + 70007.
    for (int n = 1; n <= 20000; ++n) big += std::to_string(n) + "\r\n";
    ASSERT_TRUE(status->record(CatalogId::Eng, StoredRun{big, "1", "20000"}));
    EXPECT_EQ(StatusTable::open(dir.path(), testKeys())->read(CatalogId::Eng)->fail, big);
}

TEST(StatusTable, RefusesATableWithoutTheStatusFields) {
    TempDir dir;
    ASSERT_TRUE(DbfTable::write(dir / "submission.dbf", {{"CNFAIL", 'M', 10, 0}}, {}, testKeys().statusKey));
    auto status = StatusTable::open(dir.path(), testKeys());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find("CNFIRST"), std::string::npos);
}

// A status table written directly, first record holding `values` (field name → value).
void writeStatus(const fs::path& dir, std::initializer_list<std::pair<std::string_view, std::string>> values) {
    // Same fill as row(), with the status field layout.
    std::vector<std::string> r(statusFields().size());
    for (const auto& [name, value] : values)
        for (std::size_t i = 0; i < statusFields().size(); ++i)
            if (statusFields()[i].name == name) r[i] = value;
    ASSERT_TRUE(DbfTable::write(dir / "submission.dbf", statusFields(), {r}, testKeys().statusKey));
}

TEST(StatusTable, RefusesStoredValuesThatNoRunWritesAsDamageAndWritesNothing) {
    struct Case {
        const char* name;
        std::pair<std::string_view, std::string> value;
        std::string fault;
    };
    // Each value is one that no run writes: NUL bytes, non-digit bytes, a blank line, or a range
    // with a letter. Open must fail as Corrupt with a message naming the path and the faulty line
    // or field, and the file bytes must not change.
    const std::vector<Case> cases = {
        {"zeroed memo", {"ENGFAIL", std::string(6, '\0')}, "line 1 of the failure list ENGFAIL is not a record number"},
        {"flipped bytes", {"ENGFAIL", "7\r\n3\x80\xFF\r\n"}, "line 2 of the failure list ENGFAIL"},
        {"a blank line", {"ENGFAIL", "7\r\n\r\n3\r\n"}, "line 2 of the failure list ENGFAIL"},
        {"a range that is not a number", {"ENGEND", "2x"}, "field ENGEND does not hold a record number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeStatus(dir.path(), {{"CNFAIL", "4\r\n"}, {"CNFIRST", "1"}, {"CNEND", "9"}, c.value});
        const std::string before = *readFile(dir / "submission.dbf");
        auto status = StatusTable::open(dir.path(), testKeys());
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, ErrorCode::Corrupt);
        EXPECT_NE(status.error().message.find("damaged status table " + (dir / "submission.dbf").string()),
                  std::string::npos);
        EXPECT_NE(status.error().message.find(c.fault), std::string::npos) << status.error().message;
        EXPECT_EQ(*readFile(dir / "submission.dbf"), before);
    }
}

TEST(StatusTable, RefusesATableCutShortWhereverTheCutIs) {
    TempDir dir;
    writeStatus(dir.path(), {{"CNFAIL", "4\r\n"}, {"CNFIRST", "1"}, {"CNEND", "9"}});
    const std::string whole = *readFile(dir / "submission.dbf");
    // Bytes 8 and 9 of a dBase file hold the header length, little-endian.
    const std::size_t headerLength = static_cast<unsigned char>(whole[8]) | static_cast<unsigned char>(whole[9]) << 8;
    // The cuts fall inside the fixed header, inside the field list, at the header's end, and 7
    // bytes into the first record. Each must be refused as Corrupt, and the file keeps its cut
    // length, so open neither repairs nor rewrites it.
    for (std::size_t cut : {std::size_t{0}, std::size_t{20}, std::size_t{100}, headerLength, headerLength + 7}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(writeFileAtomic(dir / "submission.dbf", whole.substr(0, cut)));
        auto status = StatusTable::open(dir.path(), testKeys());
        ASSERT_FALSE(status) << "a table cut at byte " << cut << " opened";
        EXPECT_EQ(status.error().code, ErrorCode::Corrupt) << status.error().message;
        EXPECT_EQ(readFile(dir / "submission.dbf")->size(), cut);
    }
}

TEST(StatusTable, ReadsAndRecordsTheFileAsItIsNowSoNoRunIsLost) {
    TempDir dir;
    // Two objects on one folder: each read and record works on the file as it is now, so window
    // sees cli's run, and its own record keeps cli's Cn values.
    auto window = StatusTable::open(dir.path(), testKeys());  // opened long before, idle since
    auto cli = StatusTable::open(dir.path(), testKeys());
    ASSERT_TRUE(window && cli);
    ASSERT_TRUE(cli->record(CatalogId::Cn, StoredRun{"3\r\n", "1", "5"}));
    EXPECT_EQ(window->read(CatalogId::Cn)->end, "5");  // another's run is seen
    ASSERT_TRUE(window->record(CatalogId::Eng, StoredRun{"", "2", "8"}));
    auto fresh = StatusTable::open(dir.path(), testKeys());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh->read(CatalogId::Cn), (StoredRun{"3\r\n", "1", "5"}));
    EXPECT_EQ(*fresh->read(CatalogId::Eng), (StoredRun{"", "2", "8"}));

    // A table damaged meanwhile is refused, not written over.
    writeStatus(dir.path(), {{"FFAFAIL", "garbage"}});
    const std::string damaged = *readFile(dir / "submission.dbf");
    // After the file is damaged behind its back, record and check both fail and the damaged bytes
    // stay as they were.
    EXPECT_FALSE(window->record(CatalogId::Cn, StoredRun{}));
    EXPECT_FALSE(window->check());
    EXPECT_EQ(*readFile(dir / "submission.dbf"), damaged);
}

TEST(StatusTable, ResetMovesADamagedTableAsideAndClearsOnlyTheAskedCatalogueOfASoundOne) {
    TempDir dir;
    writeStatus(dir.path(),
                {{"CNFAIL", "4\r\n"}, {"CNFIRST", "1"}, {"CNEND", "9"}, {"ENGFIRST", "2"}, {"ENGEND", "3"}});
    // On a sound table, reset clears only the named catalogue, moves nothing aside and leaves
    // Eng's values in place.
    auto cleared = resetStatusTable(dir.path(), testKeys(), CatalogId::Cn);
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_TRUE(cleared->movedAside.empty());
    auto status = StatusTable::open(dir.path(), testKeys());
    ASSERT_TRUE(status);
    EXPECT_EQ(*status->read(CatalogId::Cn), StoredRun{});
    EXPECT_EQ(status->read(CatalogId::Eng)->end, "3");

    writeStatus(dir.path(), {{"CNFAIL", "\x01\x02"}});
    const std::string damagedDbf = *readFile(dir / "submission.dbf");
    const std::string damagedDbt = *readFile(dir / "submission.dbt");
    // On a damaged table, both the .dbf and its .dbt memo file are moved aside unchanged under
    // names containing "damaged-", and a fresh table then opens empty.
    auto reset = resetStatusTable(dir.path(), testKeys(), CatalogId::Eng);
    ASSERT_TRUE(reset) << reset.error().message;
    ASSERT_EQ(reset->movedAside.size(), 2u);
    EXPECT_EQ(*readFile(reset->movedAside[0]), damagedDbf);
    EXPECT_EQ(*readFile(reset->movedAside[1]), damagedDbt);
    EXPECT_NE(reset->movedAside[0].filename().string().find("submission.dbf.damaged-"), std::string::npos);
    auto fresh = StatusTable::open(dir.path(), testKeys());
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_EQ(*fresh->read(CatalogId::Cn), StoredRun{});

    // A second reset of a damaged table in the same second keeps both copies.
    writeStatus(dir.path(), {{"CNFAIL", "x"}});
    // With no catalogue named, the damaged table is still moved aside. The second copy gets a
    // different name from the first, which still exists.
    auto again = resetStatusTable(dir.path(), testKeys(), std::nullopt);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->movedAside.size(), 2u);
    EXPECT_TRUE(fs::exists(reset->movedAside[0]));
    EXPECT_NE(again->movedAside[0], reset->movedAside[0]);
}

TEST(RunLock, OneHolderAtATimeAndTheLockOfADeadProcessIsTakenOver) {
    TempDir dir;
    {
        auto first = RunLock::acquire(dir.path());
        ASSERT_TRUE(first) << first.error().message;
        int holder = 0;
        // A second acquire while the first object lives fails with Busy, and reports the holder's
        // process id through the pointer and in the message.
        auto second = RunLock::acquire(dir.path(), &holder);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().code, ErrorCode::Busy);
        EXPECT_EQ(holder, ::getpid());
        EXPECT_NE(second.error().message.find("process " + std::to_string(::getpid())), std::string::npos);
    }
    ASSERT_TRUE(RunLock::acquire(dir.path()));  // released with its object

    // Another process holds it, then dies without a word: its id is named, then its lock is free.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child takes the lock, reports y or n through the pipe, and waits until it is killed.
    // _exit skips the exit handlers and stdio flushing it inherited from the parent.
    if (child == 0) {
        auto held = RunLock::acquire(dir.path());
        const char ok = held ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    // This read blocks until the child has tried the lock, so the checks below cannot run before
    // the child's acquire.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    int holder = 0;
    EXPECT_FALSE(RunLock::acquire(dir.path(), &holder));
    EXPECT_EQ(holder, child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Killing the child leaves the lock file with its pid and a newline. acquire still takes it
    // over and writes the current pid.
    EXPECT_EQ(*readFile(dir / "pomwix.lock"), std::to_string(child) + "\n");  // left behind
    auto taken = RunLock::acquire(dir.path());
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_EQ(*readFile(dir / "pomwix.lock"), std::to_string(::getpid()) + "\n");
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(DataDir, AFileOrAMissingPermissionIsRefusedAndAMissingFolderIsFine) {
    TempDir dir;
    // A folder that does not exist yet is accepted, as is an existing one. A regular file is
    // refused with the exact message below, and so is a path beneath a file.
    EXPECT_TRUE(checkDataDir(dir / "not-yet"));
    EXPECT_TRUE(checkDataDir(dir.path()));
    ASSERT_TRUE(writeFileAtomic(dir / "file", "x"));
    auto file = checkDataDir(dir / "file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "the data folder " + (dir / "file").string() + " is not a folder");
    EXPECT_FALSE(checkDataDir(dir / "file" / "below"));
    // A folder readable but not writable by its owner is refused; the check is skipped for the
    // superuser, and full owner permissions are restored afterwards.
    if (::geteuid() != 0) {  // permissions do not bind the superuser
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(checkDataDir(dir / "locked"));
        fs::permissions(dir / "locked", fs::perms::owner_all);
    }
}

// seedDataDir copies from the folder named by POMWIX_INSTALL_DATA_DIR, which is set only around
// the two calls. It creates a folder that does not exist, copies only the catalogues that are
// missing, never copies submission.dbf, and leaves the user's eng table and status file as they
// were.
TEST(SeedDataDir, CopiesMissingCataloguesAndNeverTouchesExistingFiles) {
    TempDir installed, data;
    writeCatalog(installed.path(), CatalogId::Cn, {row({{"DVNAM", "installed cn"}})});
    writeCatalog(installed.path(), CatalogId::Eng, {row({{"DVNAM", "installed eng"}})});
    writeCatalog(installed.path(), CatalogId::Ffa, {row({{"DVNAM", "installed ffa"}})});
    ASSERT_TRUE(writeFileAtomic(installed / "submission.dbf", "installed status"));
    const fs::path folder = data / "new" / "folder";
    fs::create_directories(folder);
    writeCatalog(folder, CatalogId::Eng, {row({{"DVNAM", "user eng"}})});
    ASSERT_TRUE(writeFileAtomic(folder / "submission.dbf", "user status"));

    const fs::path fresh = data / "fresh";
    ::setenv("POMWIX_INSTALL_DATA_DIR", installed.path().c_str(), 1);
    const Status seeded = seedDataDir(folder);
    const Status seededFresh = seedDataDir(fresh);
    ::unsetenv("POMWIX_INSTALL_DATA_DIR");
    ASSERT_TRUE(seeded) << seeded.error().message;
    ASSERT_TRUE(seededFresh) << seededFresh.error().message;
    EXPECT_TRUE(fs::exists(fresh / "cn-engine.dbf"));
    EXPECT_FALSE(fs::exists(fresh / "submission.dbf"));

    EXPECT_EQ(*readFile(folder / "cn-engine.dbf"), *readFile(installed / "cn-engine.dbf"));
    EXPECT_EQ(*readFile(folder / "ffa.dbf"), *readFile(installed / "ffa.dbf"));
    auto eng = Catalog::open(folder, CatalogId::Eng, testKeys());
    ASSERT_TRUE(eng);
    EXPECT_EQ(eng->record(1)->trimmed("dvnam"), "user eng");
    EXPECT_EQ(*readFile(folder / "submission.dbf"), "user status");
}

}  // namespace
}  // namespace pomwix
