// Runs a program with arguments and standard input, and collects its output and exit status.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pomwix::test {

struct ProcessResult {
    int exitCode = -1;  // the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// `env` entries are added to (or replace in) the inherited environment.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {}, const std::map<std::string, std::string>& env = {});

// The pomwix-cli binary of this build.
inline std::string cliPath() { return POMWIX_TEST_CLI; }
// The tests' source folder (fixtures, corpora) and the build's data folder (built catalogues).
inline std::filesystem::path testSourceDir() { return POMWIX_TEST_SRC_DIR; }
inline std::filesystem::path buildDataDir() { return POMWIX_TEST_BUILD_DATA_DIR; }

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace pomwix::test
