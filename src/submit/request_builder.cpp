/*
 * Turns one target record and the site profile into an HTTP request. buildRequest reads the
 * record's method, action and referer addresses and builds an FFA body for catalogue 2 or an
 * engine body otherwise, where each input the record names receives the matching profile value,
 * form-encoded. requestAddress puts a GET body into the query string, and applyRequest and
 * applyProxy copy the request and a proxy line onto an HttpClient. RequestDraws picks agents and
 * proxy lines at random from given lists.
 */
#include "submit/request_builder.h"

#include <chrono>

#include "platform/ascii.h"
#include "profile/big5.h"

namespace pomwix {
namespace {

// Region words of the `local` field, code page 936 bytes.
constexpr std::string_view kChina = "\xD6\xD0\xB9\xFA";     // 中国
constexpr std::string_view kMainland = "\xB4\xF3\xC2\xBD";  // 大陆
constexpr std::string_view kTaiwan = "\xCC\xA8\xCD\xE5";    // 台湾
constexpr std::string_view kHongKong = "\xCF\xE3\xB8\xDB";  // 香港

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// `select`: after each "=", one following blank goes (a run of blanks loses only its first).
std::string cleanAfterEquals(std::string s) {
    // Walks from the second-to-last index down to 0 so an erase at i + 1 never shifts a position
    // still to be checked; strings shorter than 2 stay unchanged. E.g. "a=  b" becomes "a= b".
    for (std::size_t i = s.size() >= 2 ? s.size() - 1 : 0; i-- > 0;)
        if (s[i] == '=' && s[i + 1] == ' ') s.erase(i + 1, 1);
    return s;
}

// `hidden`: every blank directly before "=" goes, walking backwards, so whole runs disappear.
std::string cleanBeforeEquals(std::string s) {
    // After erasing i - 1 the "=" sits at i - 1, the next index checked, so runs collapse: "a  =b"
    // becomes "a =b", then "a=b". The size check guards the index once the string has shrunk.
    for (std::size_t i = s.size(); i-- > 1;)
        if (i < s.size() && s[i] == '=' && s[i - 1] == ' ') s.erase(i - 1, 1);
    return s;
}

// "&name=E(value)" for a field that names an input, when the name is present.
void appendField(std::string& body, const std::string& name, std::string_view value) {
    // A record without this input name adds nothing; the name goes in as written and only the
    // value is form-encoded.
    if (name.empty()) return;
    body += '&';
    body += name;
    body += '=';
    body += formEncode(value);
}

void appendFragments(std::string& body, const TargetRecord& record) {
    // The fragments are tested trimmed but appended right-trimmed, keeping leading blanks, and go
    // in without form encoding as ready-made name=value text.
    if (!record.trimmed("select").empty()) body += "&" + cleanAfterEquals(record.trimmedRight("select"));
    if (!record.trimmed("hidden").empty()) body += "&" + cleanBeforeEquals(record.trimmedRight("hidden"));
}

std::string engineBody(const TargetRecord& record, const SiteProfile& p, const KeywordSnapshot& keywords,
                       std::string_view password) {
    // A mainland word selects the Chinese site and k1, a Taiwan or Hong Kong word the Chinese site
    // and the Big5 keyword, anything else, an empty local included, the English site.
    const std::string local = record.trimmed("local");
    const bool traditional = contains(local, kTaiwan) || contains(local, kHongKong);
    std::string address, title, description, keyword;
    // The mainland test comes first, so a region naming both mainland and Taiwan or Hong Kong
    // takes k1, yet traditional stays true and title and description are still converted to Big5.
    if (contains(local, kChina) || contains(local, kMainland)) {
        address = p.url, title = p.urltitle, description = p.descript, keyword = keywords.k1;
    } else if (traditional) {
        address = p.url, title = p.urltitle, description = p.descript, keyword = keywords.k1Big5;
    } else {
        address = p.engurl, title = p.engurltitle, description = p.engdescript, keyword = keywords.engk1;
    }
    if (traditional) {
        title = GBToBig5(title);
        description = GBToBig5(description);
    }

    std::string urlName = record.trimmed("url");
    // The address field has no leading "&" and uses the name "url" when the record names none, so
    // every engine body starts with the site address.
    std::string body = (urlName.empty() ? std::string("url") : urlName) + "=" + formEncode(address);
    appendField(body, record.trimmed("title"), title);
    appendField(body, record.trimmed("desc"), description);
    if (const std::string comment = record.trimmed("comment"); !comment.empty()) body += "&" + comment + "=";
    // `keywordtp` ("COMMA" or another value) gets the same keyword text either way.
    appendField(body, record.trimmed("keyword"), keyword);
    // Each pair maps a record column naming a form input to its profile value; the password entry
    // takes the caller's password. Fields appear in this order, each only when the record names
    // it.
    const std::pair<std::string_view, const std::string*> contacts[] = {
        {"email", &p.email},         {"name", &p.names},        {"country", &p.country}, {"address", &p.address},
        {"firstname", &p.firstname}, {"lastname", &p.lastname}, {"state", &p.stats},     {"zip", &p.zip},
        {"phone", &p.phone},         {"fax", &p.fax},           {"password", nullptr},   {"city", &p.city},
        {"company", &p.company},
    };
    for (const auto& [field, value] : contacts)
        appendField(body, record.trimmed(field), value ? std::string_view(*value) : password);
    if (const std::string checkbox = record.trimmed("checkbox"); !checkbox.empty()) body += "&" + checkbox;
    if (const std::string radio = record.trimmed("radio"); !radio.empty()) body += "&" + radio;
    appendFragments(body, record);
    return body;
}

// FFA bodies always use the English address and title, under "url" and "title" when the record
// gives no names; no keyword, region or Big5 handling applies.
std::string ffaBody(const TargetRecord& record, const SiteProfile& p) {
    const std::string urlName = record.trimmed("url");
    const std::string titleName = record.trimmed("title");
    std::string body = (urlName.empty() ? std::string("url") : urlName) + "=" + formEncode(p.engurl);
    body += "&" + (titleName.empty() ? std::string("title") : titleName) + "=" + formEncode(p.engurltitle);
    // These names keep their leading blanks; only trailing ones go.
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"email", &p.email}, {"desc", &p.engdescript}, {"name", &p.names}};
    for (const auto& [field, value] : fields)
        if (!record.trimmed(field).empty()) appendField(body, record.trimmedRight(field), *value);
    appendFragments(body, record);
    return body;
}

}  // namespace

// Every entry ends in a blank, which goes out as part of User-Agent since the client sends the
// agent byte for byte.
const std::array<std::string_view, 24> kAgentList = {
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) ",
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322) ",
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.13) Gecko/20080311 Firefox/2.0.0.13 ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET CLR 2.0.50727) ",
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 2.0.50727) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; InfoPath.1) ",
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.0.7) Gecko/20060909 Firefox/1.5.0.7 ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET) ",
    "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; QQDownload 1.7) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) "
    ") ",
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 1.1.4322) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0) ",
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1; .NET CLR 2.0.50727; Media Center PC 5.0; .NET CLR "
    "3.0.04506) ",
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 1.1.4322; .NET CLR 2.0.50727) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Maxthon) ",
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) ) ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; MAXTHON 2.0) ",
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1; .NET CLR 2.0.50727; Media Center PC 5.0; .NET CLR "
    "3.0.04506; InfoPath.2) ",
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1) Gecko/20061010 Firefox/2.0 ",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2) ",
};

std::vector<std::string> defaultAgentList() { return {kAgentList.begin(), kAgentList.end()}; }

// Spaces become "+", ASCII letters and digits stay, every other byte, "-", "." and "_" included,
// becomes upper-case %XX: "a b&" gives "a+b%26". The reserve covers three output bytes per input
// byte.
std::string formEncode(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == ' ') {
            out += '+';
        } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

KeywordSnapshot makeKeywordSnapshot(const SiteProfile& profile) {
    return KeywordSnapshot{profile.k1, profile.engk1, GBToBig5(profile.k1)};
}

BuiltRequest buildRequest(const TargetRecord& record, int catalog, const SiteProfile& profile,
                          const KeywordSnapshot& keywords, std::string_view agent, std::string_view password) {
    BuiltRequest r;
    // The method compares case-insensitively after trimming; any other value, an empty one
    // included, means GET.
    r.method = asciiUpper(record.trimmed("method")) == "POST" ? HttpMethod::Post : HttpMethod::Get;
    r.url = record.address("dvact");
    r.referer = record.address("dvref");
    r.agent = std::string(agent);
    r.body = catalog == 2 ? ffaBody(record, profile) : engineBody(record, profile, keywords, password);
    return r;
}

std::string requestAddress(const BuiltRequest& request) {
    // A POST carries its body in sendStream and an empty body adds nothing, so both return the
    // address unchanged.
    if (request.method == HttpMethod::Post || request.body.empty()) return request.url;
    const std::size_t hash = request.url.find('#');
    std::string base = request.url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : request.url.substr(hash);
    if (base.find('?') == std::string::npos)
        base += '?';
    else if (base.back() != '?' && base.back() != '&')
        base += '&';
    return base + request.body + fragment;
}

void applyRequest(const BuiltRequest& request, HttpClient& client) {
    // Tag and proxy are left to the caller and applyProxy; receiveStream is cleared so a reused
    // client starts empty, and a GET sends no body.
    client.url = requestAddress(request);
    client.reference = request.referer;
    client.agent = request.agent;
    client.noCache = true;
    client.sendStream = request.method == HttpMethod::Post ? request.body : std::string();
    client.receiveStream.clear();
}

void applyProxy(std::string_view proxyLine, HttpClient& client) {
    const ProxyEntry entry = splitProxyLine(proxyLine);
    client.proxy = entry.host;
    // Without a host the port is cleared too, giving a direct connection; a host with no port gets
    // 80 in the client.
    client.proxyPort = entry.host.empty() ? std::string() : entry.port;
}

RequestDraws::RequestDraws(std::uint64_t seed) : rng_(seed) {}

RequestDraws RequestDraws::fromClock() {
    return RequestDraws(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

std::size_t RequestDraws::index(std::size_t n) {
    // n == 0 returns 0 without drawing; the callers below check for empty lists first, so that
    // value never indexes.
    if (n == 0) return 0;
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
}

std::string RequestDraws::agent(const std::vector<std::string>& agents) {
    // An empty list yields an empty agent, which the client leaves out of the request.
    return agents.empty() ? std::string() : agents[index(agents.size())];
}

std::string RequestDraws::proxyLine(const std::vector<std::string>& lines) {
    return lines.empty() ? std::string() : lines[index(lines.size())];
}

}  // namespace pomwix
