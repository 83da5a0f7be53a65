// The catalogue CSV form: the RFC 4180 splitter, the checks of an import (each fault with its line
// and column) and the round trip through a table.
#include "submit/catalog_csv.h"

#include <gtest/gtest.h>

#include "support/run_process.h"

namespace pomwix {
namespace {

TEST(CatalogCsv, SplitsRfc4180RecordsWithTheLineOfEveryField) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> fields;
        std::vector<std::vector<int>> lines;
    };
    const std::vector<Case> cases = {
        {"plain, CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {{1, 1}, {2, 2}}},
        {"LF and CR line ends, no final end", "a\nb\rc", {{"a"}, {"b"}, {"c"}}, {{1}, {2}, {3}}},
        {"byte-order mark skipped", "\xEF\xBB\xBFx,y\n", {{"x", "y"}}, {{1, 1}}},
        {"empty lines skipped", "\r\n\na\r\n\r\nb\n", {{"a"}, {"b"}}, {{3}, {5}}},
        {"quotes: comma, doubled quote, line breaks",
         "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",last\nnext\n",
         {{"a,b", "say \"hi\"", "two\r\nlines", "last"}, {"next"}},
         {{1, 1, 1, 2}, {3}}},
        {"empty fields", ",,\n\"\",x\n", {{"", "", ""}, {"", "x"}}, {{1, 1, 1}, {2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = parseCsv(c.text);
        ASSERT_TRUE(rows) << rows.fault().text();
        ASSERT_EQ(rows->size(), c.fields.size());
        for (std::size_t r = 0; r < rows->size(); ++r) {
            EXPECT_EQ((*rows)[r].fields, c.fields[r]) << r;
            EXPECT_EQ((*rows)[r].lines, c.lines[r]) << r;
        }
    }
}

// Faults about structure or the header name no column. Faults in a field's content name the column
// as spelled in the header. A header name seen twice is refused even when its case differs.
TEST(CatalogCsv, RefusesEachFaultWithItsLineAndColumn) {
    struct Case {
        const char* name;
        std::string csv;
        CsvFault fault;
    };
    const std::vector<Case> cases = {
        {"empty text", "", {1, "", "the header row is missing"}},
        {"unknown column", "dvnam,bogus\r\n", {1, "", "unknown column \"bogus\""}},
        {"repeated column", "dvnam,DVNAM\r\n", {1, "", "column \"DVNAM\" appears twice"}},
        {"unclosed quote", "dvnam\r\n\r\n\"open\r\n", {3, "", "a quoted field is not closed"}},
        {"stray quote", "dvnam\r\nab\"c\r\n", {2, "", "a quote inside an unquoted field"}},
        {"text after a closing quote", "dvnam\r\n\"ab\"c\r\n", {2, "", "text after the closing quote of a field"}},
        {"too few fields after a multi-line fragment",
         "hidden,dvnam\r\n\"a\nb\",x\r\nc\r\n",
         {4, "", "1 fields where the header has 2"}},
        {"outside code page 936",
         "dvnam\r\nok\r\n\xF0\x9F\x98\x80\r\n",
         {3, "dvnam", "text that code page 936 cannot hold"}},
        {"too wide",
         "local,method\r\nx," + std::string(11, 'P') + "\r\n",
         {2, "method", "11 bytes exceed the field's width of 10"}},
        // Control characters: none in names, addresses, form-field names; only TAB, CR, LF in fragments.
        {"line break in a name",
         "local,dvnam\r\nx,\"two\nlines\"\r\n",
         {2, "dvnam", "the control character LF (a line break) is not allowed here"}},
        {"CR in an address",
         "dvact\r\n\"http://a.example/\r\"\r\n",
         {2, "dvact", "the control character CR (a line break) is not allowed here"}},
        {"NUL in a form-field name",
         std::string("url\r\nu\0rl\r\n", 11),
         {2, "url", "the control character NUL is not allowed here"}},
        {"TAB in a region", "local\r\n\tx\r\n", {2, "local", "the control character TAB is not allowed here"}},
        {"DEL in a name", "dvnam\r\nx\x7F\r\n", {2, "dvnam", "the control character DEL is not allowed here"}},
        {"escape in a fragment, on the fragment's second line",
         "select\r\n\"a=1\n\x1B\"\r\n",
         {3, "select", "the control character 0x1B is not allowed here"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = catalogRowsFromCsv(c.csv);
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.fault(), c.fault) << rows.fault().text();
    }
    // text() adds ", column X" only when a column is named.
    EXPECT_EQ((CsvFault{2, "dvnam", "why"}).text(), "line 2, column dvnam: why");
    EXPECT_EQ((CsvFault{1, "", "why"}).text(), "line 1: why");
}

// The header is matched without regard to case (HIDDEN), and rows come back in catalogFields()
// order rather than the CSV's column order. Every row has one value per catalogue field, and
// columns the CSV lacks are left blank.
TEST(CatalogCsv, BuildsTableRowsInFieldOrderAndRoundTripsThroughATable) {
    const std::string csv =
        "HIDDEN,dvact,dvnam\r\n"
        "\"a=1\r\nb=\t2\",http://x.example/add?q=1,\xE7\x94\xB2\r\n"  // 甲
        ",,plain\r\n";
    auto rows = catalogRowsFromCsv(csv);
    ASSERT_TRUE(rows) << rows.fault().text();
    ASSERT_EQ(rows->size(), 2u);
    const auto& fields = catalogFields();
    ASSERT_EQ((*rows)[0].size(), fields.size());
    auto at = [&](const std::vector<std::string>& row, std::string_view name) {
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (asciiLower(fields[f].name) == name) return row[f];
        return std::string("<no field>");
    };
    // Names are converted from UTF-8 to code page 936, dvact is stored in its substituteAddress
    // form, and fragments keep their CR LF and TAB.
    EXPECT_EQ(at((*rows)[0], "dvnam"), "\xBC\xD7");  // 甲 in code page 936
    EXPECT_EQ(at((*rows)[0], "hidden"), "a=1\r\nb=\t2");
    EXPECT_EQ(at((*rows)[0], "dvact"), substituteAddress("http://x.example/add?q=1"));
    EXPECT_EQ(at((*rows)[1], "local"), "");

    test::TempDir dir;
    const TableKeys keys{"target key for tests", "status key for tests"};
    // Round trip: the rows are written as a table, opened, exported to CSV and imported again, and
    // the second import must give back exactly the same rows.
    ASSERT_TRUE(writeCatalogTable(dir.path(), CatalogId::Cn, *rows, keys));
    auto catalog = Catalog::open(dir.path(), CatalogId::Cn, keys);
    ASSERT_TRUE(catalog) << catalog.error().message;
    auto exported = catalogToCsv(*catalog);
    ASSERT_TRUE(exported) << exported.error().message;
    auto again = catalogRowsFromCsv(*exported);
    ASSERT_TRUE(again) << again.fault().text();
    EXPECT_EQ(*again, *rows);
}

}  // namespace
}  // namespace pomwix
