// The submission request builder: for one target record and the site profile, the one HTTP
// request that submits the site to that target (method, address, Referer, User-Agent and the
// form-encoded data), plus the random draws of agent and proxy that go with each request.
//
// Profile texts and record fields are code page 936 bytes; Taiwan and Hong Kong targets get
// title, description and keywords in Big5. Pure functions, no state between requests.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "submit/http_client.h"
#include "profile/proxy_list.h"
#include "profile/site_profile.h"
#include "submit/target_record.h"

namespace pomwix {

// The password sent to targets that ask for one. A setting; this is its default.
inline const std::string kDefaultPassword = "470913";

// The browser identification strings, one drawn per request. Each ends with one blank, which is
// part of the header value.
extern const std::array<std::string_view, 24> kAgentList;
std::vector<std::string> defaultAgentList();

// The form encoding: blank -> "+", 0-9 A-Z a-z unchanged, every other byte "%XX" (upper case).
// Works on bytes, so a two-byte Chinese character becomes two escapes.
std::string formEncode(std::string_view bytes);

// Taken once when a run starts: the keywords as typed, and the Chinese ones in Big5.
struct KeywordSnapshot {
    std::string k1;
    std::string engk1;
    std::string k1Big5;
};
KeywordSnapshot makeKeywordSnapshot(const SiteProfile& profile);

struct BuiltRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;  // the form's address, as stored (without the form data)
    std::string referer;
    std::string agent;
    std::string body;  // the form data; the body of a POST, the query of a GET
};

// Builds the request for `record` of catalogue `catalog` (2: FFA pages).
BuiltRequest buildRequest(const TargetRecord& record, int catalog, const SiteProfile& profile,
                          const KeywordSnapshot& keywords, std::string_view agent, std::string_view password);

// The address actually requested: for a GET the form data follows as the query, after "?" or,
// when the address already holds a "?", after "&" (any "#fragment" stays last); for a POST the
// address alone.
std::string requestAddress(const BuiltRequest& request);

// Puts the request onto a fresh client: address, Referer, User-Agent, no-cache, and for a POST
// the body in the send stream. The proxy is set apart (applyProxy). Start it with startGet() or
// startPost() according to request.method.
void applyRequest(const BuiltRequest& request, HttpClient& client);
// A proxy-list line on the client: host before the first ":", port after it; no ":" means a
// direct connection.
void applyProxy(std::string_view proxyLine, HttpClient& client);

// The per-run random draws: for each request first the agent, then (with multi-proxy mode) the
// proxy, each uniform over its list. Seeded from the clock when a run starts; tests pass a seed.
class RequestDraws {
public:
    explicit RequestDraws(std::uint64_t seed);
    static RequestDraws fromClock();

    // Uniform in [0, n); 0 when n is 0.
    std::size_t index(std::size_t n);
    // A line of `agents`; empty when the list is empty.
    std::string agent(const std::vector<std::string>& agents);
    // A line of the proxy list; empty (a direct connection) when the list is empty.
    std::string proxyLine(const std::vector<std::string>& lines);

private:
    std::mt19937_64 rng_;
};

}  // namespace pomwix
