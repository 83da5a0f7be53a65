#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/codepage.h"
#include "profile/proxy_list.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using test::TempDir;

TEST(ProxyList, LinesEndAtCrLfLfOrCr) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a:1", {"a:1"}},
        {"a:1\r\nb:2\r\n", {"a:1", "b:2"}},
        {"a:1\nb:2\rc:3\r\nd:4", {"a:1", "b:2", "c:3", "d:4"}},
        {"\r\n", {""}},
        {"a:1\r\n\r\nb:2", {"a:1", "", "b:2"}},
        {"a:1\n\r", {"a:1", ""}},
        {" a:1 \t\r\n", {" a:1 \t"}},  // kept untrimmed
    };
    for (const auto& c : cases) EXPECT_EQ(splitProxyLines(c.bytes), c.lines) << c.bytes;
}

TEST(ProxyList, HostAndPortSplitAtTheFirstColon) {
    struct Case {
        std::string line;
        std::string host;
        std::string port;
    };
    const Case cases[] = {
        {"10.0.0.1:80", "10.0.0.1", "80"},
        {"10.0.0.1", "", "10.0.0.1"},
        {"", "", ""},
        {"proxy.example:8080:x", "proxy.example", "8080:x"},
        {":3128", "", "3128"},
        {"host:", "host", ""},
    };
    for (const auto& c : cases) {
        const ProxyEntry e = splitProxyLine(c.line);
        EXPECT_EQ(e.host, c.host) << c.line;
        EXPECT_EQ(e.port, c.port) << c.line;
    }
}

class ProxyFile : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& bytes) {
        const auto path = dir_ / "proxy.txt";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TempDir dir_;
};

TEST_F(ProxyFile, LoadsEveryLineInOrder) {
    auto lines = loadProxyFile(write("10.0.0.1:80\r\n\r\nproxy.example:3128"));
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    EXPECT_EQ(*lines, (std::vector<std::string>{"10.0.0.1:80", "", "proxy.example:3128"}));
}

TEST_F(ProxyFile, RefusesWhatCannotWork) {
    struct Case {
        std::string bytes;
        ErrorCode code;
        std::string inMessage;
    };
    const Case cases[] = {
        {"", ErrorCode::InvalidInput, "代理服务器文件中没有代理服务器!"},
        {"a:80\r\nb:http\r\n", ErrorCode::InvalidInput, "第 2 行"},
        {"a:80\nb:80 \n", ErrorCode::InvalidInput, "第 2 行"},
        {"a:0", ErrorCode::InvalidInput, "第 1 行"},
        {"a:65536", ErrorCode::InvalidInput, "第 1 行"},
        {"a:\r\n", ErrorCode::InvalidInput, "第 1 行"},
        {"a:80\r\n10.0.0.1\r\n", ErrorCode::InvalidInput, "第 2 行"},
    };
    for (const auto& c : cases) {
        auto lines = loadProxyFile(write(c.bytes));
        ASSERT_FALSE(lines.ok()) << c.bytes;
        EXPECT_EQ(lines.error().code, c.code) << c.bytes;
        EXPECT_NE(lines.error().message.find(c.inMessage), std::string::npos) << lines.error().message;
    }
}

TEST_F(ProxyFile, MissingFileAndFolderAreReported) {
    auto missing = loadProxyFile(dir_ / "proxy.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_NE(missing.error().message.find("没有代理服务器文件!"), std::string::npos) << missing.error().message;
    EXPECT_NE(missing.error().message.find((dir_ / "proxy.txt").string()), std::string::npos);

    std::filesystem::create_directory(dir_ / "folder");
    auto folder = loadProxyFile(dir_ / "folder");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, ErrorCode::Io);
    EXPECT_EQ(folder.error().message, "Cannot open file " + (dir_ / "folder").string());
}

TEST(ProxyList, MessageBoxTexts) {
    EXPECT_EQ(gbkToUtf8(kNoProxyFileText).value(), "没有代理服务器文件!\r请点右侧问号获得帮助");
    EXPECT_EQ(gbkToUtf8(kEmptyProxyFileText).value(), "代理服务器文件中没有代理服务器!\r请点右侧问号获得帮助");
}

}  // namespace
}  // namespace pomwix
