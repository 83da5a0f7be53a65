#include "profile/proxy_list.h"

#include <system_error>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "profile/project_file.h"

namespace pomwix {

// "没有代理服务器文件!\r请点右侧问号获得帮助"
const std::string_view kNoProxyFileText =
    "\xC3\xBB\xD3\xD0\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xC4\xBC\xFE!\x0D"
    "\xC7\xEB\xB5\xE3\xD3\xD2\xB2\xE0\xCE\xCA\xBA\xC5\xBB\xF1\xB5\xC3\xB0\xEF\xD6\xFA";
// "代理服务器文件中没有代理服务器!\r请点右侧问号获得帮助"
const std::string_view kEmptyProxyFileText =
    "\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xC4\xBC\xFE\xD6\xD0\xC3\xBB\xD3\xD0\xB4\xFA\xC0\xED\xB7\xFE"
    "\xCE\xF1\xC6\xF7!\x0D"
    "\xC7\xEB\xB5\xE3\xD3\xD2\xB2\xE0\xCE\xCA\xBA\xC5\xBB\xF1\xB5\xC3\xB0\xEF\xD6\xFA";

std::filesystem::path defaultProxyFilePath() { return defaultWorkDir() / kProxyFileName; }

// The proxy list is held like a memo, so its lines follow the same rule as a description's.
std::vector<std::string> splitProxyLines(std::string_view bytes) { return descriptionLines(bytes); }

ProxyEntry splitProxyLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return ProxyEntry{std::string(), std::string(line)};
    return ProxyEntry{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

namespace {

bool isPortNumber(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The UTF-8 form of a code page 936 text of the program for an error message, one line.
std::string messageText(std::string_view gbk) {
    std::string text = gbkToUtf8Lossy(gbk);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

Result<std::vector<std::string>> loadProxyFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec)
        return makeError(ErrorCode::NotFound, messageText(kNoProxyFileText) + " (" + path.string() + ")");
    auto bytes = readFile(path);
    if (!bytes) return makeError(ErrorCode::Io, "Cannot open file " + path.string());

    std::vector<std::string> lines = splitProxyLines(*bytes);
    if (lines.empty())
        return makeError(ErrorCode::InvalidInput, messageText(kEmptyProxyFileText) + " (" + path.string() + ")");

    // An empty line is a direct request; any other line must name a proxy whose port can work, so
    // that no request of a run goes to an address that cannot answer.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const ProxyEntry entry = splitProxyLine(lines[i]);
        if (!isPortNumber(entry.port))
            return makeError(ErrorCode::InvalidInput, path.string() + " 第 " + std::to_string(i + 1) + " 行 \"" +
                                                          gbkToUtf8Lossy(lines[i]) +
                                                          "\": 端口必须是 1 到 65535 之间的数字 (格式 主机:端口)");
    }
    return lines;
}

}  // namespace pomwix
