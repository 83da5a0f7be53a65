#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "submit/catalog.h"
#include "submit/engine_list.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TableKeys testKeys() { return TableKeys{"target key for tests", "status key for tests"}; }

// A catalogue row in table field order, blank except for the given fields.
std::vector<std::string> row(std::initializer_list<std::pair<std::string_view, std::string>> values) {
    std::vector<std::string> r(catalogFields().size());
    for (const auto& [name, value] : values)
        for (std::size_t i = 0; i < catalogFields().size(); ++i)
            if (catalogFields()[i].name == name) r[i] = value;
    return r;
}

void writeCatalog(const fs::path& dir, CatalogId id, const std::vector<std::vector<std::string>>& rows,
                  const std::string& key = testKeys().targetKey) {
    ASSERT_TRUE(DbfTable::write(dir / catalogFileName(id), catalogFields(), rows, key));
}

TEST(CatalogId, NamesFilesAndTags) {
    EXPECT_EQ(*parseCatalogId("cn"), CatalogId::Cn);
    EXPECT_EQ(*parseCatalogId("ENG"), CatalogId::Eng);
    EXPECT_EQ(*parseCatalogId("ffa"), CatalogId::Ffa);
    EXPECT_FALSE(parseCatalogId("fr"));
    EXPECT_EQ(catalogFileName(CatalogId::Cn), "cn-engine.dbf");
    EXPECT_EQ(catalogFileName(CatalogId::Eng), "eng-engine.dbf");
    EXPECT_EQ(catalogFileName(CatalogId::Ffa), "ffa.dbf");
    EXPECT_EQ(tagForRecord(1), 1000);
    EXPECT_EQ(recordForTag(1011), 12);
    EXPECT_EQ(rowForRecord(12), 11);
}

TEST(Catalog, ReadsRecordsRevealsAddressesAndSwitches) {
    TempDir dir;
    const std::string stored = substituteAddress("http://add.example/url.cgi?x=1");
    writeCatalog(dir.path(), CatalogId::Cn,
                 {row({{"DVNAM", "  Example  "}, {"LOCAL", " \xD6\xD0\xB9\xFA "}, {"DVACT", "  " + stored},
                       {"METHOD", " post "}, {"HIDDEN", "x  =1"}}),
                  row({{"DVNAM", "second"}})});
    writeCatalog(dir.path(), CatalogId::Ffa, {row({{"DVNAM", "ffa one"}, {"LOCAL", "anything"}})});

    auto catalog = Catalog::open(dir.path(), CatalogId::Cn, testKeys());
    ASSERT_TRUE(catalog) << catalog.error().message;
    EXPECT_EQ(catalog->recordCount(), 2);
    auto r = catalog->record(1);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->raw("dvnam").substr(0, 11), "  Example  ");  // as stored, trailing blanks kept
    EXPECT_EQ(r->trimmed("DVNAM"), "Example");
    EXPECT_EQ(r->address("dvact"), "http://add.example/url.cgi?x=1");
    EXPECT_EQ(r->trimmedRight("hidden"), "x  =1");
    EXPECT_EQ(regionText(CatalogId::Cn, *r), "\xD6\xD0\xB9\xFA");
    EXPECT_FALSE(catalog->record(0));
    EXPECT_FALSE(catalog->record(3));

    // A switch to a missing catalogue keeps the current one open.
    EXPECT_FALSE(catalog->switchTo(CatalogId::Eng));
    EXPECT_EQ(catalog->id(), CatalogId::Cn);
    ASSERT_TRUE(catalog->switchTo(CatalogId::Ffa));
    EXPECT_EQ(catalog->id(), CatalogId::Ffa);
    EXPECT_EQ(catalog->recordCount(), 1);
    auto f = catalog->record(1);
    ASSERT_TRUE(f);
    EXPECT_EQ(regionText(CatalogId::Ffa, *f), "\xC3\xC0\xB9\xFA/\xBC\xD3\xC4\xC3\xB4\xF3");  // 美国/加拿大
}

TEST(Catalog, RefusesWrongKeysAndDeletedRecords) {
    TempDir dir;
    writeCatalog(dir.path(), CatalogId::Eng, {row({{"DVNAM", "a"}}), row({{"DVNAM", "b"}}), row({{"DVNAM", "c"}})});
    auto wrong = Catalog::open(dir.path(), CatalogId::Eng, TableKeys{"not the key", ""});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, ErrorCode::Crypto);

    {
        auto t = DbfTable::open(dir / "eng-engine.dbf", testKeys().targetKey);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->setRecordNumber(2));
        ASSERT_TRUE(t->deleteRecord());
    }
    auto shifted = Catalog::open(dir.path(), CatalogId::Eng, testKeys());
    ASSERT_FALSE(shifted);
    EXPECT_NE(shifted.error().message.find("1 records marked deleted"), std::string::npos) << shifted.error().message;
}

TEST(Catalog, RefusesATableWithoutNameOrAddressFields) {
    TempDir dir;
    ASSERT_TRUE(DbfTable::write(dir / "cn-engine.dbf", {{"DVNAM", 'C', 60, 0}, {"LOCAL", 'C', 20, 0}},
                                {{"name", "region"}}, testKeys().targetKey));
    auto foreign = Catalog::open(dir.path(), CatalogId::Cn, testKeys());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, ErrorCode::Corrupt);
    EXPECT_NE(foreign.error().message.find("has no field DVACT"), std::string::npos) << foreign.error().message;
}

TEST(StatusTable, RecordsRunsPerCatalogueAndKeepsTheOthers) {
    TempDir dir;
    {
        auto status = StatusTable::open(dir.path(), testKeys());
        ASSERT_TRUE(status) << status.error().message;
        auto empty = status->read(CatalogId::Cn);  // an empty table reads as nothing stored
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->fail, "");
        EXPECT_EQ(empty->first, "");

        // The first run creates the first record.
        ASSERT_TRUE(status->record(CatalogId::Cn, StoredRun{"7\r\n3\r\n", "1", "20"}));
        ASSERT_TRUE(status->record(CatalogId::Ffa, StoredRun{"", "5", "9"}));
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
    EXPECT_EQ(t->physicalCount(), 1);
    EXPECT_TRUE(t->enciphered());
    EXPECT_EQ(*t->value(1, "CNFAIL"), "7\r\n3\r\n");

    // A large failure list (a whole catalogue) fits the memo.
    std::string big;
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
