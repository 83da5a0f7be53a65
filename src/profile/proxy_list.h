// The proxy list: one proxy per line of a text file in the work folder ("proxy.txt"), drawn at
// random for each request while multi-proxy mode is on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace pomwix {

inline constexpr std::string_view kProxyFileName = "proxy.txt";
// The proxy file that switching multi-proxy mode on loads: proxy.txt in the default work folder.
std::filesystem::path defaultProxyFilePath();

struct ProxyEntry {
    std::string host;  // empty: the request goes out directly
    std::string port;
};

// The texts of the information boxes of the proxy switch, code page 936 bytes ("\r" breaks the
// line in the box): no proxy file, and a proxy file that holds no line.
extern const std::string_view kNoProxyFileText;
extern const std::string_view kEmptyProxyFileText;

// The lines of a proxy file: they end at CR LF, lone LF or lone CR; a last line without a line end
// counts; lines are kept as they are (no trimming); an empty line is an (empty) entry.
std::vector<std::string> splitProxyLines(std::string_view bytes);

// Host before the first colon, port the whole text after it; without a colon the host is empty
// (a direct request) and the whole line is the port.
ProxyEntry splitProxyLine(std::string_view line);

// Loads the proxy file for multi-proxy mode. Errors (messages in UTF-8, naming the file):
// NotFound when the file does not exist; InvalidInput when it holds no line, or when a line with a
// host has a port that is not a number from 1 to 65535 (the message names the line number);
// Io when the file cannot be read ("Cannot open file <path>").
Result<std::vector<std::string>> loadProxyFile(const std::filesystem::path& path);

}  // namespace pomwix
