/*
 * Tests DbfTable, which stores dBASE-style table files with a companion .dbt memo file. Most tests
 * build a sample with write, reopen it with open, and check it through recordNumber, field and
 * value. The parameterised suite runs each case with an empty key and with kKey, so both plain and
 * enciphered files are covered. Other tests cover layout checks at create, the salt and key checks
 * of encipherment, recovery of rewrites stopped between renames, and damaged files being refused
 * or opened read-only. A last test reads a plain table with an outside Python library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/dbf_table.h"
#include "platform/files.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The explicit length of 18 keeps the embedded zero byte and the bytes after it, which the const
// char* constructor alone would drop at the zero.
const std::string kKey = std::string("key\0with-binary\xC8\xFD", 18);
// "中文" in code page 936.
const std::string kChinese = "\xD6\xD0\xCE\xC4";

// There are two character fields of widths 12 and 6, plus a memo field whose 10 record bytes hold
// the memo's block number as text. The damage cases below rewrite that number.
std::vector<DbfField> layout() { return {{"NAME", 'C', 12, 0}, {"Region", 'C', 6, 0}, {"NOTES", 'M', 10, 0}}; }

// A file that cannot be read yields the marker "<missing>", so comparisons still run and show the
// difference.
std::string bytesOf(const fs::path& p) {
    auto b = readFile(p);
    return b ? *b : std::string("<missing>");
}

// Replaces the file with exactly these bytes, so tests can plant damaged files or the leftovers of
// a crash.
void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A table of three records, the second marked deleted.
void writeSample(const fs::path& path, std::string_view key) {
    // The third name carries trailing blanks, and its 1500-byte memo spans several memo blocks.
    ASSERT_TRUE(DbfTable::write(
        path, layout(),
        {{"alpha", kChinese, "line 1\r\nline 2\r\n"}, {"beta", "", ""}, {"gamma  ", "x", std::string(1500, 'm')}},
        key));
    auto t = DbfTable::open(path, key);
    ASSERT_TRUE(t) << t.error().message;
    // Record 2 is chosen by its position in the file, and deleteRecord then marks it.
    ASSERT_TRUE(t->setRecordNumber(2));
    ASSERT_TRUE(t->deleteRecord());
}

// With parameter true every test uses kKey and expects an enciphered file. With false the key is
// empty and the file is plain.
class DbfTableTest : public ::testing::TestWithParam<bool> {
protected:
    std::string key() const { return GetParam() ? kKey : std::string(); }
    TempDir dir;
    fs::path path = dir / "t.dbf";
};

TEST_P(DbfTableTest, ReadsBackWhatWasWrittenWithTheVisibleRecordModel) {
    writeSample(path, key());
    auto t = DbfTable::open(path, key());
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->enciphered(), GetParam());
    EXPECT_FALSE(t->readOnly());
    // recordCount counts visible records (3 written minus 1 deleted = 2), while physicalCount
    // counts every record in the file.
    EXPECT_EQ(t->recordCount(), 2);
    EXPECT_EQ(t->physicalCount(), 3);

    // The walk skips the deleted record; record numbers stay the file positions.
    std::vector<int> numbers;
    std::vector<std::string> names;
    for (t->first(); !t->eof(); t->next()) {
        numbers.push_back(t->recordNumber());
        // Field names match regardless of case: "name" finds NAME.
        names.push_back(*t->field("name"));
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 3}));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha       ", "gamma       "}));  // trailing blanks kept
    // Record 2 is deleted and 4 is past the three stored records, so both are refused. Reading a
    // deleted record by value fails as well.
    EXPECT_FALSE(t->setRecordNumber(2));
    EXPECT_FALSE(t->setRecordNumber(4));
    EXPECT_FALSE(t->value(2, "NAME"));

    ASSERT_TRUE(t->setRecordNumber(1));
    // The 6-byte Region field holds the 4 code page bytes followed by 2 blanks of padding.
    EXPECT_EQ(*t->field("REGION"), kChinese + "  ");
    // Memo text keeps its CR LF pairs exactly as written.
    EXPECT_EQ(*t->field("notes"), "line 1\r\nline 2\r\n");
    EXPECT_EQ(*t->value(3, "Notes"), std::string(1500, 'm'));  // a memo over several blocks
    EXPECT_FALSE(t->field("missing"));
}

TEST_P(DbfTableTest, EditAppendAndPostPersistAndRefuseWhatDoesNotFit) {
    writeSample(path, key());
    {
        auto t = DbfTable::open(path, key());
        ASSERT_TRUE(t);
        const std::string before = bytesOf(path);
        ASSERT_TRUE(t->setRecordNumber(3));
        ASSERT_TRUE(t->edit());
        EXPECT_FALSE(t->assign("name", "thirteen byte"));  // 13 > 12: refused, not cut
        EXPECT_FALSE(t->assign("notes", std::string("a\x1A"
                                                    "b")));  // the memo end mark cannot be stored
        EXPECT_FALSE(t->assign("nosuch", "x"));
        ASSERT_TRUE(t->assign("name", "twelve bytes"));
        ASSERT_TRUE(t->assign("notes", ""));
        EXPECT_EQ(*t->field("name"), "twelve bytes");  // the edit buffer is what a read sees
        t->cancel();
        // cancel throws away the edit buffer, so reads show the stored record again.
        EXPECT_EQ(*t->field("name"), "gamma       ");
        EXPECT_EQ(bytesOf(path), before);  // nothing written without post

        ASSERT_TRUE(t->edit());
        ASSERT_TRUE(t->assign("name", "twelve bytes"));
        ASSERT_TRUE(t->assign("notes", ""));
        // post writes the edit. append then opens a new record at the end, which assign fills and
        // the next post writes.
        ASSERT_TRUE(t->post());
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->assign("NAME", "delta"));
        ASSERT_TRUE(t->assign("notes", "7\r\n3\r\n"));
        ASSERT_TRUE(t->post());
        // The new record is physical number 4, but the visible count is 3 because record 2 stays
        // deleted.
        EXPECT_EQ(t->recordNumber(), 4);
        EXPECT_EQ(t->recordCount(), 3);
    }
    auto t = DbfTable::open(path, key());
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_EQ(*t->value(3, "name"), "twelve bytes");
    EXPECT_EQ(*t->value(3, "notes"), "");
    EXPECT_EQ(*t->value(4, "name"), "delta       ");
    EXPECT_EQ(*t->value(4, "notes"), "7\r\n3\r\n");
    EXPECT_EQ(*t->value(1, "notes"), "line 1\r\nline 2\r\n");
    // A rewrite is staged in .new files beside the table and the memo, and a finished post leaves
    // neither behind.
    EXPECT_FALSE(fs::exists(dir / "t.dbf.new"));
    EXPECT_FALSE(fs::exists(dir / "t.dbt.new"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, DbfTableTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Enciphered" : "Plain"; });

TEST(DbfTableCipher, KeyIsCheckedAndContentHiddenWithAFreshSaltPerWrite) {
    TempDir dir;
    const fs::path path = dir / "s.dbf";
    ASSERT_TRUE(DbfTable::write(path, layout(), {{"visiblename", "zz", "secret memo text"}}, kKey));
    const std::string first = bytesOf(path);
    // Neither the character field nor the memo text appears in clear bytes in either file.
    EXPECT_EQ(first.find("visiblename"), std::string::npos);
    EXPECT_EQ(bytesOf(dir / "s.dbt").find("secret memo"), std::string::npos);

    // Opening with no key and opening with a wrong key both fail with Crypto, and the message
    // names the file.
    auto none = DbfTable::open(path, "");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::Crypto);
    auto wrong = DbfTable::open(path, "another key");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, ErrorCode::Crypto);
    EXPECT_NE(wrong.error().message.find(path.string()), std::string::npos);
    EXPECT_EQ(wrong.error().message.find("another key"), std::string::npos);  // keys are never shown

    auto t = DbfTable::open(path, kKey);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->edit());
    ASSERT_TRUE(t->post());  // same content, rewritten
    const std::string second = bytesOf(path);
    // The 8 bytes at offset 16 are compared as the salt, and the last 40 bytes as cipher text.
    // Content that did not change must still encipher differently on each write.
    EXPECT_NE(first.substr(16, 8), second.substr(16, 8));                           // fresh salt
    EXPECT_NE(first.substr(first.size() - 40), second.substr(second.size() - 40));  // other cipher bytes
    auto again = DbfTable::open(path, kKey);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again->value(1, "notes"), "secret memo text");
}

TEST(DbfTableLayout, CreateRefusesBadLayoutsAndExistingFiles) {
    TempDir dir;
    // The bad layouts are: no fields, an 11-character name, a width of 255, a memo width of 9, two
    // names equal apart from case, a name with a space, and an unknown type letter.
    std::vector<std::vector<DbfField>> bad = {
        {},
        {{"TOOLONGNAME", 'C', 5, 0}},
        {{"A", 'C', 255, 0}},
        {{"A", 'M', 9, 0}},
        {{"A", 'C', 1, 0}, {"a", 'C', 1, 0}},
        {{"A B", 'C', 1, 0}},
        {{"A", 'X', 1, 0}},
    };
    std::vector<DbfField> tooMany;  // a header past 65535 bytes
    // 2100 descriptors of 32 bytes make 67200 bytes, beyond what the header length can hold.
    for (int i = 0; i < 2100; ++i) tooMany.push_back({"F" + std::to_string(i), 'C', 1, 0});
    bad.push_back(tooMany);
    for (const auto& fields : bad) {
        EXPECT_FALSE(DbfTable::create(dir / "bad.dbf", fields, ""));
        // A refused create must not leave a file behind.
        EXPECT_FALSE(fs::exists(dir / "bad.dbf"));
    }
    // 254 is accepted as a character width, but a second create over an existing table is refused.
    ASSERT_TRUE(DbfTable::create(dir / "ok.dbf", {{"A", 'C', 254, 0}}, ""));
    EXPECT_FALSE(DbfTable::create(dir / "ok.dbf", {{"A", 'C', 254, 0}}, ""));
    EXPECT_FALSE(DbfTable::write(dir / "w.dbf", {{"A", 'C', 3, 0}}, {{"abcd"}}, ""));  // does not fit
    EXPECT_FALSE(fs::exists(dir / "w.dbf"));
}

// An interrupted rewrite is finished or dropped by the next open: never a mixed pair.
TEST(DbfTableCrash, InterruptedRewriteIsCompletedOrDropped) {
    TempDir dir;
    const fs::path dbf = dir / "c.dbf", dbt = dir / "c.dbt";
    // Two writes give the old and new bytes of both files, which are used below to set up each
    // crash state by hand.
    ASSERT_TRUE(DbfTable::write(dbf, layout(), {{"old", "", "old memo"}}, kKey));
    const std::string oldDbf = bytesOf(dbf), oldDbt = bytesOf(dbt);
    ASSERT_TRUE(DbfTable::write(dbf, layout(), {{"new", "", "new memo"}}, kKey));
    const std::string newDbf = bytesOf(dbf), newDbt = bytesOf(dbt);

    // Crash after the memo file was renamed into place, before the table followed.
    spit(dbf, oldDbf);
    spit(dbt, newDbt);
    // Only the table's .new file remains, which means the memo was already renamed. open finishes
    // the table's rename, so the new memo is read.
    spit(dir / "c.dbf.new", newDbf);
    {
        auto t = DbfTable::open(dbf, kKey);
        ASSERT_TRUE(t) << t.error().message;
        EXPECT_EQ(*t->value(1, "notes"), "new memo");
    }
    // Finishing the rename uses up the pending file.
    EXPECT_FALSE(fs::exists(dir / "c.dbf.new"));

    // Crash before any rename: the old pair stays and the pending files go.
    spit(dbf, oldDbf);
    spit(dbt, oldDbt);
    spit(dir / "c.dbf.new", newDbf);
    // Both .new files present means no rename took place, so open deletes them and keeps the old
    // pair.
    spit(dir / "c.dbt.new", newDbt);
    {
        auto t = DbfTable::open(dbf, kKey);
        ASSERT_TRUE(t) << t.error().message;
        EXPECT_EQ(*t->value(1, "notes"), "old memo");
    }
    EXPECT_FALSE(fs::exists(dir / "c.dbf.new"));
    EXPECT_FALSE(fs::exists(dir / "c.dbt.new"));
}

// Damaged files: each is refused with a message naming the file, or opened read-only; nothing
// is ever written to them.
TEST(DbfTableDamage, DamagedFilesAreRefusedOrReadOnlyAndNeverWritten) {
    // fault is text that must appear in the error message, or in damage() when opensReadOnly says
    // open succeeds read-only.
    struct Case {
        const char* name;
        std::function<void(std::string& dbf, std::string& dbt)> damage;
        bool opensReadOnly;
        const char* fault;  // part of the message
    };
    // Stores v as four little-endian bytes at offset at. It is used for the table's record count
    // at offset 4 and the memo header's first word.
    const auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    // Plain table: header 32 + 3*32 + 1 = 129 bytes, records of 1+12+6+10 = 29 bytes; record 1's
    // memo pointer is at 129 + 1 + 18.
    constexpr std::size_t kMemoPointer = 129 + 1 + 18;
    // The table offsets used are: 0 the version byte, 4 the record count, 8 and 9 the header
    // length, 15 the encryption flag, 32 + 16 the first field's width, and 128 the terminator
    // after three 32-byte descriptors. Cutting to 129 + 29 + 10 leaves one whole record and part
    // of the next.
    const std::vector<Case> cases = {
        {"truncated header", [](std::string& d, std::string&) { d.resize(20); }, false, "header is truncated"},
        {"foreign version", [](std::string& d, std::string&) { d[0] = '\x30'; }, false, "version byte 0x30"},
        {"header length past the file",
         [](std::string& d, std::string&) {
             // The header length becomes 0x7FFF = 32767 bytes, far beyond the 129-byte header of
             // this file.
             d[8] = '\xFF';
             d[9] = '\x7F';
         },
         false, "runs past the end"},
        {"bad terminator", [](std::string& d, std::string&) { d[128] = 'X'; }, false, "terminator 0x0D is missing"},
        {"field running past the record", [](std::string& d, std::string&) { d[32 + 16] = 40; }, false,
         "record length"},
        {"zero-width field", [](std::string& d, std::string&) { d[32 + 16] = 0; }, false, "width 0"},
        {"unknown encryption flag", [](std::string& d, std::string&) { d[15] = 7; }, false, "encryption flag"},
        {"record count beyond the file", [&](std::string& d, std::string&) { put32(d, 4, 1000); }, true,
         "only 3 are present"},
        {"truncated record area", [](std::string& d, std::string&) { d.resize(129 + 29 + 10); }, true,
         "only 1 are present"},
        {"bad deletion mark", [](std::string& d, std::string&) { d[129] = 'Q'; }, false, "deletion mark"},
        {"memo pointer past the memo file",
         [&](std::string& d, std::string&) { d.replace(kMemoPointer, 10, "      9999"); }, false, "past the end"},
        {"looping memo pointer", [&](std::string& d, std::string&) { d.replace(kMemoPointer, 10, "         0"); },
         false, "memo header"},
        {"memo blocks shared by two records",
         [&](std::string& d, std::string&) { d.replace(kMemoPointer + 29, 10, "         1"); }, false,
         "overlaps another memo"},
        {"memo pointer not a number", [&](std::string& d, std::string&) { d.replace(kMemoPointer, 10, "    12ab  "); },
         false, "not a block number"},
        {"memo without its end mark", [](std::string&, std::string& m) { m.resize(512 + 4); }, false,
         "without its end mark"},
        {"memo header truncated", [](std::string&, std::string& m) { m.resize(100); }, false, "memo header"},
        {"memo next-free block zero", [&](std::string&, std::string& m) { put32(m, 0, 0); }, false, "next-free"},
        {"memo file of another table", [](std::string&, std::string& m) { m[8] ^= 0x55; }, false, "does not belong"},
        {"missing memo file", [](std::string&, std::string& m) { m = "<delete>"; }, false, "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path dbf = dir / "d.dbf", dbt = dir / "d.dbt";
        // All three records are written plain so the fixed offsets above hold. The first two carry
        // memo text and the third's memo is empty.
        ASSERT_TRUE(
            DbfTable::write(dbf, layout(), {{"one", "", "memo one"}, {"two", "", "memo two"}, {"three", "", ""}}, ""));
        std::string d = bytesOf(dbf), m = bytesOf(dbt);
        c.damage(d, m);
        spit(dbf, d);
        // The marker "<delete>" set by one case removes the memo file instead of writing it.
        if (m == "<delete>")
            fs::remove(dbt);
        else
            spit(dbt, m);
        // Snapshots taken after the damage, so the checks below prove open writes nothing to
        // either file.
        const std::string before = bytesOf(dbf), beforeMemo = bytesOf(dbt);

        auto t = DbfTable::open(dbf, "");
        if (c.opensReadOnly) {
            ASSERT_TRUE(t) << t.error().message;
            EXPECT_TRUE(t->readOnly());
            EXPECT_NE(t->damage().find(c.fault), std::string::npos) << t->damage();
            // In read-only mode every field of every visible record must still read, while edit,
            // append and deleteRecord are each refused.
            for (t->first(); !t->eof(); t->next())
                for (const auto& f : t->fields()) EXPECT_TRUE(t->field(f.name));
            t->first();
            EXPECT_FALSE(t->edit());
            EXPECT_FALSE(t->append());
            EXPECT_FALSE(t->deleteRecord());
        } else {
            ASSERT_FALSE(t);
            EXPECT_NE(t.error().message.find(c.fault), std::string::npos) << t.error().message;
            // The message must carry the table's folder path, so it names the file.
            EXPECT_NE(t.error().message.find(dir.path().string()), std::string::npos) << t.error().message;
        }
        EXPECT_EQ(bytesOf(dbf), before);
        EXPECT_EQ(bytesOf(dbt), beforeMemo);
    }
}

// An independent reader (Debian's python3-dbfread) reads our plain tables, memo and code page included.
TEST(DbfTableInterop, IndependentReaderReadsOurPlainTable) {
    // Debian's interpreter, where python3-dbfread (installed by tools/setup) lives.
    const std::string python = "/usr/bin/python3";
    TempDir dir;
    const fs::path path = dir / "interop.dbf";
    // The sample has record 2 deleted and a 1500-byte memo. The reader must therefore honour the
    // deletion mark, follow a memo across blocks, and take cp936 as the code page from the table
    // itself.
    writeSample(path, "");
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True)\n"
        "print(t.encoding)\n"
        "for r in t.records: print(repr([r['NAME'], r['Region'], r['NOTES']]))\n"
        "print('deleted', len(t.deleted), t.deleted[0]['NAME'] if t.deleted else '')\n";
    // The script prints the encoding it found, each live record as a Python list repr, then the
    // number of deleted records and the first deleted name.
    auto r = test::runProcess(python, {"-c", script, path.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // dbfread strips trailing blanks of character fields; memo text comes back whole.
    EXPECT_EQ(r.out,
              "cp936\n"
              "['alpha', '中文', 'line 1\\r\\nline 2\\r\\n']\n"
              "['gamma', 'x', '" +
                  std::string(1500, 'm') +
                  "']\n"
                  "deleted 1 beta\n");
}

}  // namespace
}  // namespace pomwix
