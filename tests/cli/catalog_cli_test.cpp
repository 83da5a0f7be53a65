/*
 * Runs the pomwix-cli executable as a child process against temporary data folders and checks its
 * exact standard output, standard error and exit status for catalogue import, export and list, and
 * for status. The cli helper puts --data-dir ahead of the arguments and points the seeding
 * variable at the build's data. expectOneLineError pins the error contract: exit 2, nothing on
 * standard output, and exactly one line on standard error. Some tests also open the tables
 * directly through Catalog and StatusTable, to check what a command stored or to damage the stored
 * bytes and see how the command reports it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "profile/hidden_text.h"
#include "submit/catalog.h"
#include "support/run_process.h"

// The process environment, handed to posix_spawn below so that the child inherits it.
extern char** environ;

namespace pomwix {
namespace {

namespace fs = std::filesystem;
using test::cliPath;
using test::runProcess;
using test::TempDir;

// The sample CSV files live in the data folder under the parent of the test source folder.
fs::path sampleCsv(const std::string& name) { return test::testSourceDir().parent_path() / "data" / name; }

test::ProcessResult cli(const fs::path& dataDir, std::vector<std::string> args) {
    // Every call names its data folder explicitly, ahead of the command's own arguments.
    args.insert(args.begin(), {"--data-dir", dataDir.string()});
    // Seeding reads the build's catalogues, never an installed copy elsewhere on the machine.
    return runProcess(cliPath(), args, {}, {{"POMWIX_INSTALL_DATA_DIR", test::buildDataDir().string()}});
}

void expectOneLineError(const test::ProcessResult& r, const std::string& part) {
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // The first line break must be the last byte, so the error text is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

TEST(CatalogCli, ImportThenListGivesTheExactLines) {
    TempDir dir;
    // All three catalogues are imported by their short names; a successful import prints nothing.
    for (const auto& [id, file] : {std::pair{"cn", "cn-engine.csv"}, {"eng", "eng-engine.csv"}, {"ffa", "ffa.csv"}}) {
        auto r = cli(dir.path(), {"catalog", "import", "--catalog", id, sampleCsv(file).string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
    auto cn = cli(dir.path(), {"catalog", "list", "--catalog", "cn"});
    ASSERT_EQ(cn.exitCode, 0) << cn.err;
    EXPECT_EQ(cn.out,
              "(1)甲网站目录\t中国\n"
              "(2)乙搜索引擎\t中国大陆\n"
              "(3)丙分类目录\t台湾\n"
              "(4)丁网址导航\t香港\n"
              "(5)戊站点大全\t中国台湾\n"
              "(6)己日文目录\t日本\n"
              "(7)庚综合目录\t\n");
    // The catalogue name is accepted in upper case as well.
    auto ffa = cli(dir.path(), {"catalog", "list", "--catalog", "FFA"});
    ASSERT_EQ(ffa.exitCode, 0) << ffa.err;
    EXPECT_EQ(ffa.out,
              "(1)FFA Link Page One\t美国/加拿大\n"
              "(2)FFA Link Page Two\t美国/加拿大\n"
              "(3)FFA Link Page Three\t美国/加拿大\n");

    // The build's tables, seeded into an empty data folder, list the same.
    TempDir fresh;
    auto seeded = cli(fresh.path(), {"catalog", "list", "--catalog", "cn"});
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err;
    EXPECT_EQ(seeded.out, cn.out);
    // Listing a catalogue does not create the status table.
    EXPECT_FALSE(fs::exists(fresh / "submission.dbf"));
}

TEST(CatalogCli, ExportIsTheInverseOfImport) {
    TempDir a, b;
    // Header names come in mixed case. The rows hold a comma inside quotes, doubled quotes, a line
    // break inside a quoted field, a blank line, and leading blanks and tabs.
    const std::string csv =
        "DVNAM,dvact,local,select\r\n"
        "\"Quoted, with comma\",http://x.example/p?q=1&t=2,\xE4\xB8\xAD\xE5\x9B\xBD,\"a= 1\"\r\n"
        "\"a \"\"name\"\"\",,,\"multi\nline\"\n"
        "\n"
        "  leading,https://w.example/,,\ttab after\t\n";
    ASSERT_TRUE(writeFileAtomic(a / "in.csv", csv));
    ASSERT_EQ(cli(a.path(), {"catalog", "import", "--catalog", "eng", (a / "in.csv").string()}).exitCode, 0);
    auto exported = cli(a.path(), {"catalog", "export", "--catalog", "eng", (a / "out.csv").string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    auto text = readFile(a / "out.csv");
    ASSERT_TRUE(text);
    // The export header gives every column in lower case and in its own order, not in the order or
    // case the import used.
    EXPECT_EQ(text->substr(0, text->find("\r\n")),
              "dvnam,local,dvact,dvref,method,keywordtp,url,title,desc,keyword,comment,email,name,firstname,"
              "lastname,company,address,city,state,zip,country,phone,fax,password,select,hidden,checkbox,radio");
    // Fields follow that order, so local now comes before dvact, and the empty dvref follows it.
    EXPECT_NE(text->find("\"Quoted, with comma\",\xE4\xB8\xAD\xE5\x9B\xBD,http://x.example/p?q=1&t=2,,"),
              std::string::npos);
    EXPECT_NE(text->find("\"a \"\"name\"\"\""), std::string::npos);
    EXPECT_NE(text->find("\"multi\nline\""), std::string::npos);  // a fragment field may hold a line break

    // Addresses are stored substituted.
    auto catalog = Catalog::open(a.path(), CatalogId::Eng, tableKeys(HiddenTextSettings::defaults()));
    ASSERT_TRUE(catalog);
    // Three records, not four: the blank line between the second and third rows yields none.
    EXPECT_EQ(catalog->recordCount(), 3);
    // The stored dvact holds the substituted text; trimmed drops the padding before the
    // comparison.
    EXPECT_EQ(catalog->record(1)->trimmed("dvact"), substituteAddress("http://x.example/p?q=1&t=2"));
    // Leading blanks are stored as given.
    EXPECT_EQ(catalog->record(3)->raw("dvnam").substr(0, 9), "  leading");
    // Only the blank padding is dropped on export: a trailing tab is part of the value.
    EXPECT_EQ(catalog->record(3)->raw("select").substr(0, 12), "\ttab after\t ");
    EXPECT_NE(text->find(",\ttab after\t,"), std::string::npos);

    // The list trims the name at both ends.
    EXPECT_EQ(cli(a.path(), {"catalog", "list", "--catalog", "eng"}).out,
              "(1)Quoted, with comma\t\xE4\xB8\xAD\xE5\x9B\xBD\n(2)a \"name\"\t\n(3)leading\t\n");

    // A second folder imports the export and then exports again without a path, which writes to
    // standard output; those bytes must match the first export.
    ASSERT_EQ(cli(b.path(), {"catalog", "import", "--catalog", "eng", (a / "out.csv").string()}).exitCode, 0);
    auto again = cli(b.path(), {"catalog", "export", "--catalog", "eng"});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, *text);
    auto other = Catalog::open(b.path(), CatalogId::Eng, tableKeys(HiddenTextSettings::defaults()));
    ASSERT_TRUE(other);
    // The records of both folders hold the same fields with the same raw, padded texts.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(other->record(n)->fields(), catalog->record(n)->fields()) << n;
}

TEST(CatalogCli, ImportErrorsNameTheLineAndWriteNothing) {
    struct Case {
        const char* name;
        std::string csv;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown column", "dvnam,bogus\r\nx,y\r\n", "line 1: unknown column \"bogus\""},
        {"duplicate column", "dvnam,DVNAM\r\n", "line 1: column \"DVNAM\" appears twice"},
        {"text outside code page 936", "dvnam\r\nok\r\n\xF0\x9F\x98\x80\r\n",
         "line 3, column dvnam: text that code page 936 cannot hold"},
        {"invalid UTF-8", "dvnam\r\n\xFF\xFE\r\n", "line 2, column dvnam"},
        {"too many fields", "dvnam,local\r\na,b\r\na,b,c\r\n", "line 3: 3 fields where the header has 2"},
        {"too few fields", "select,local\r\n\"two\nlines\",b\r\nc\r\n", "line 4: 1 fields where the header has 2"},
        {"unclosed quote", "dvnam\r\n\"open\r\n", "line 2: a quoted field is not closed"},
        {"stray quote", "dvnam\r\nab\"c\r\n", "line 2: a quote inside an unquoted field"},
        {"text after a quoted field", "dvnam\r\n\"ab\"c\r\n", "line 2: text after the closing quote"},
        {"too wide", "method\r\n" + std::string(11, 'P') + "\r\n",
         "line 2, column method: 11 bytes exceed the field's width of 10"},
        {"empty file", "", "header row is missing"},
    };
    // Each case runs in a fresh folder, so the absence of cn-engine.dbf afterwards shows that the
    // refused import wrote nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(writeFileAtomic(dir / "in.csv", c.csv));
        auto r = cli(dir.path(), {"catalog", "import", "--catalog", "cn", (dir / "in.csv").string()});
        expectOneLineError(r, c.message);
        EXPECT_FALSE(fs::exists(dir / "cn-engine.dbf"));
    }

    // A failed import leaves an existing table as it was.
    TempDir dir;
    ASSERT_TRUE(writeFileAtomic(dir / "good.csv", "dvnam\r\nkept\r\n"));
    ASSERT_TRUE(writeFileAtomic(dir / "bad.csv", "dvnam\r\n\"broken\r\n"));
    ASSERT_EQ(cli(dir.path(), {"catalog", "import", "--catalog", "ffa", (dir / "good.csv").string()}).exitCode, 0);
    // The table's bytes after the good import, to be compared after the failed one.
    const std::string before = *readFile(dir / "ffa.dbf");
    expectOneLineError(cli(dir.path(), {"catalog", "import", "--catalog", "ffa", (dir / "bad.csv").string()}),
                       "line 2");
    EXPECT_EQ(*readFile(dir / "ffa.dbf"), before);
}

TEST(CatalogCli, StatusPrintsTheStoredRunExactly) {
    TempDir dir;
    // A folder without a status table reports empty range fields and no failures.
    auto none = cli(dir.path(), {"status", "--catalog", "cn"});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "first: \nend: \nfailed:\n");
    EXPECT_FALSE(fs::exists(dir / "submission.dbf"));  // looking creates nothing

    {
        auto status = StatusTable::open(dir.path(), tableKeys(HiddenTextSettings::defaults()));
        ASSERT_TRUE(status) << status.error().message;
        // The failure list is stored with CR LF after each number, as StoredRun keeps it.
        ASSERT_TRUE(status->record(CatalogId::Eng, StoredRun{"7\r\n3\r\n", "1", "20"}));
    }
    auto eng = cli(dir.path(), {"status", "--catalog", "eng"});
    ASSERT_EQ(eng.exitCode, 0) << eng.err;
    // Status prints the stored list one number per line, in stored order rather than sorted.
    EXPECT_EQ(eng.out, "first: 1\nend: 20\nfailed:\n7\n3\n");
    auto cn = cli(dir.path(), {"status", "--catalog", "cn"});
    // Recording the eng run leaves the cn fields empty.
    EXPECT_EQ(cn.out, "first: \nend: \nfailed:\n");

    // Through the environment variable instead of --data-dir.
    auto env = runProcess(cliPath(), {"status", "--catalog", "eng"}, {}, {{"POMWIX_DATA_DIR", dir.path().string()}});
    EXPECT_EQ(env.out, eng.out);
}

TEST(CatalogCli, BadArgumentsAndDamagedTablesExitTwoWithOneLine) {
    TempDir dir;
    // Each refusal exits 2 with one line that names the bad argument or file.
    expectOneLineError(cli(dir.path(), {"catalog", "list", "--catalog", "xx"}), "unknown catalogue \"xx\"");
    expectOneLineError(cli(dir.path(), {"catalog", "import", "--catalog", "cn", (dir / "absent.csv").string()}),
                       "absent.csv");
    // A status table that does not parse as a table is reported by its file name.
    ASSERT_TRUE(writeFileAtomic(dir / "submission.dbf", "not a table at all, just text that is long enough"));
    expectOneLineError(cli(dir.path(), {"status", "--catalog", "cn"}), "submission.dbf");
    // A command group given without its subcommand also exits 2.
    EXPECT_EQ(cli(dir.path(), {"catalog"}).exitCode, 2);
}

TEST(CatalogCli, TruncatedCatalogueListsWhatIsPresentWithAWarning) {
    TempDir dir;
    ASSERT_EQ(cli(dir.path(), {"catalog", "import", "--catalog", "ffa", sampleCsv("ffa.csv").string()}).exitCode, 0);
    std::string bytes = *readFile(dir / "ffa.dbf");
    // The record length is the 16-bit little-endian value at bytes 10 and 11 of the table's
    // header.
    const std::size_t recordLength = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    bytes.resize(bytes.size() - 1 - recordLength);  // the end mark and the last record are gone
    ASSERT_TRUE(writeFileAtomic(dir / "ffa.dbf", bytes));
    auto r = cli(dir.path(), {"catalog", "list", "--catalog", "ffa"});
    // A truncated table still lists its whole records and exits 0; the warning goes to standard
    // error.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "(1)FFA Link Page One\t美国/加拿大\n(2)FFA Link Page Two\t美国/加拿大\n");
    EXPECT_NE(r.err.find("warning: table " + (dir / "ffa.dbf").string() + " is damaged"), std::string::npos) << r.err;
    // Listing does not rewrite the damaged table.
    EXPECT_EQ(*readFile(dir / "ffa.dbf"), bytes);
}

TEST(CatalogCli, DashMeansStandardInputAndOutput) {
    TempDir dir;
    const std::string csv = "dvnam,local\r\nfrom stdin,x\r\n";
    auto imported =
        runProcess(cliPath(), {"--data-dir", dir.path().string(), "catalog", "import", "--catalog", "ffa", "-"}, csv);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // No file named "-" is created by the import.
    EXPECT_FALSE(fs::exists(dir / "-"));
    auto dash = cli(dir.path(), {"catalog", "export", "--catalog", "ffa", "-"});
    ASSERT_EQ(dash.exitCode, 0) << dash.err;
    // Export to "-" and export with no path both write the same text to standard output.
    EXPECT_EQ(dash.out, cli(dir.path(), {"catalog", "export", "--catalog", "ffa"}).out);
    // The imported row is padded with empty fields for every column the CSV lacked.
    EXPECT_NE(dash.out.find("\r\nfrom stdin,x,"), std::string::npos) << dash.out;
    EXPECT_FALSE(fs::exists(dir / "-"));
}

TEST(CatalogCli, ExportThroughASymbolicLinkReplacesItsTarget) {
    TempDir dir;
    ASSERT_EQ(cli(dir.path(), {"catalog", "import", "--catalog", "ffa", sampleCsv("ffa.csv").string()}).exitCode, 0);
    fs::create_directory(dir / "kept");
    ASSERT_TRUE(writeFileAtomic(dir / "kept" / "ffa.csv", "old"));
    // link.csv is a symbolic link to kept/ffa.csv, which holds old text.
    fs::create_symlink(dir / "kept" / "ffa.csv", dir / "link.csv");
    auto r = cli(dir.path(), {"catalog", "export", "--catalog", "ffa", (dir / "link.csv").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The link stays a link, and its target now holds the export.
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_EQ(*readFile(dir / "kept" / "ffa.csv"), cli(dir.path(), {"catalog", "export", "--catalog", "ffa"}).out);
}

// Runs pomwix-cli with standard output on `out` (a device such as /dev/full); standard error kept.
test::ProcessResult runWithStdout(const fs::path& out, const fs::path& errFile, std::vector<std::string> args) {
    // The program path becomes argv[0] and is also the file that is spawned.
    args.insert(args.begin(), cliPath());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 opens the given device write-only without creating it; descriptor 2 goes to a
    // fresh file so that the error text can be read back.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    test::ProcessResult r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, for example 137 for signal 9.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = readFile(errFile).value();
    return r;
}

TEST(CatalogCli, StandardOutputThatCannotBeWrittenExitsOneWithTheReason) {
    // Every write to /dev/full fails with ENOSPC; without that device the test is skipped.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    ASSERT_EQ(cli(dir.path(), {"catalog", "import", "--catalog", "cn", sampleCsv("cn-engine.csv").string()}).exitCode,
              0);
    // Export, list and status each write to standard output, so each must exit 1 with the same
    // reason line.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"catalog", "export", "--catalog", "cn"},
                                                    std::vector<std::string>{"catalog", "list", "--catalog", "cn"},
                                                    std::vector<std::string>{"status", "--catalog", "cn"}}) {
        SCOPED_TRACE(command[1]);
        std::vector<std::string> args = {"--data-dir", dir.path().string()};
        args.insert(args.end(), command.begin(), command.end());
        auto r = runWithStdout("/dev/full", dir / "err.txt", args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "pomwix-cli: cannot write standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
    }
}

TEST(CatalogCli, UnknownSubcommandsAreNamed) {
    TempDir dir;
    // An unknown subcommand of catalog is named together with the valid ones.
    expectOneLineError(cli(dir.path(), {"catalog", "bogus", "--catalog", "cn"}),
                       "unknown command \"bogus\" of catalog (import, export, list)");
    expectOneLineError(cli(dir.path(), {"no-such-command"}), "unknown command \"no-such-command\"");
}

TEST(CatalogCli, ControlCharactersAreRefusedAtImportWithLineAndColumn) {
    TempDir dir;
    ASSERT_TRUE(writeFileAtomic(dir / "in.csv", "dvnam,hidden\r\nok,\"a=1\nb=2\"\r\n\"two\r\nlines\",x\r\n"));
    auto r = cli(dir.path(), {"catalog", "import", "--catalog", "cn", (dir / "in.csv").string()});
    expectOneLineError(r, "in.csv: line 4, column dvnam: the control character CR (a line break) is not allowed here");
    EXPECT_FALSE(fs::exists(dir / "cn-engine.dbf"));
}

TEST(CatalogCli, ADataFolderThatIsAFileIsOneErrorWithOneExitStatusInEveryCommand) {
    TempDir dir;
    // The data folder path points at an ordinary file.
    ASSERT_TRUE(writeFileAtomic(dir / "data", "a file"));
    ASSERT_TRUE(writeFileAtomic(dir / "in.csv", "dvnam\r\nx\r\n"));
    // Every command, reset and submit included, gives the same error for such a folder.
    const std::vector<std::vector<std::string>> commands = {
        {"catalog", "import", "--catalog", "cn", (dir / "in.csv").string()},
        {"catalog", "export", "--catalog", "cn"},
        {"catalog", "list", "--catalog", "cn"},
        {"status", "--catalog", "cn"},
        {"status", "--reset", "--all"},
        {"submit", "--catalog", "cn", "--profile", (dir / "in.csv").string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        auto r = cli(dir / "data", command);
        // Exit status 3 sets this error apart from the argument errors, which exit 2.
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "pomwix-cli: the data folder " + (dir / "data").string() + " is not a folder\n");
    }
}

TEST(CatalogCli, ADamagedStatusTableIsRefusedWithTheWayOutAndResetStartsAfresh) {
    TempDir dir;
    {
        auto status = StatusTable::open(dir.path(), tableKeys(HiddenTextSettings::defaults()));
        ASSERT_TRUE(status);
        ASSERT_TRUE(status->record(CatalogId::Eng, StoredRun{"7\r\n3\r\n", "1", "20"}));
    }
    // The memo's first bytes zeroed in place (its end mark kept): they decipher to garbage.
    std::string memo = *readFile(dir / "submission.dbt");
    // The size check ensures that bytes 512 to 514 exist before they are overwritten.
    ASSERT_GT(memo.size(), 512u);
    std::fill(memo.begin() + 512, memo.begin() + 515, '\0');
    ASSERT_TRUE(writeFileAtomic(dir / "submission.dbt", memo));
    auto r = cli(dir.path(), {"status", "--catalog", "eng"});
    // The error names the status table, the failure-list field and the line that failed, and also
    // names the reset command as the way out.
    expectOneLineError(r, "damaged status table " + (dir / "submission.dbf").string() +
                              ": line 1 of the failure list ENGFAIL is not a record number");
    EXPECT_NE(r.err.find("pomwix-cli status --reset --catalog eng"), std::string::npos) << r.err;
    // The refused read leaves the memo file as it was.
    EXPECT_EQ(*readFile(dir / "submission.dbt"), memo);

    // Reset moves both table files aside under names that begin with the file's own name and
    // ".damaged-", and reports each one.
    auto reset = cli(dir.path(), {"status", "--reset", "--catalog", "eng"});
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_NE(reset.out.find("moved aside: " + (dir / "submission.dbf.damaged-").string()), std::string::npos)
        << reset.out;
    EXPECT_NE(reset.out.find("moved aside: " + (dir / "submission.dbt.damaged-").string()), std::string::npos);
    auto after = cli(dir.path(), {"status", "--catalog", "eng"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    // After the reset, the eng catalogue reads like a fresh one.
    EXPECT_EQ(after.out, "first: \nend: \nfailed:\n");
    // --all on its own, without --reset, is refused.
    expectOneLineError(cli(dir.path(), {"status", "--all"}), "--all goes with --reset");
}

}  // namespace
}  // namespace pomwix
