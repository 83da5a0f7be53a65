// The request builder: form encoding, the bodies of a table of target records, the agent and
// proxy draws, and the exact requests that reach a loopback server.
#include <gtest/gtest.h>

#include <set>

#include "submit/curl_http_client.h"
#include "submit/request_builder.h"
#include "support/loopback_server.h"
#include "support/manual_event_loop.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;

// Code page 936 and Big5 bytes used below.
const std::string kGbChinaSite = "\xD6\xD0\xB9\xFA\xCD\xF8\xD5\xBE";    // 中国网站
// Neither Big5 constant is stored in the profile. The Taiwan and Hong Kong cases expect the
// builder to produce these bytes from the code page 936 title.
const std::string kBig5ChinaSite = "\xA4\xA4\xB0\xEA\xBA\xF4\xAF\xB8";  // 中國網站
const std::string kLocalChina = "\xD6\xD0\xB9\xFA";                     // 中国
const std::string kLocalMainland = "\xB4\xF3\xC2\xBD";                  // 大陆
const std::string kLocalTaiwan = "\xCC\xA8\xCD\xE5";                    // 台湾
const std::string kLocalHongKong = "\xCF\xE3\xB8\xDB";                  // 香港

// Every field gets a distinct value, so each field in an expected body can be traced to its
// source. The description holds CRLF to check that line breaks are encoded, and the title and
// keywords are code page 936 bytes.
SiteProfile sampleProfile() {
    SiteProfile p;
    p.url = "http://www.site.example/";
    p.urltitle = kGbChinaSite;
    p.descript = "line one\r\nline two";
    p.k1 = kGbChinaSite + " k";
    p.engurl = "http://en.site.example/";
    p.engurltitle = "My Site";
    p.engdescript = "English desc";
    p.engk1 = "shop,books";
    p.names = "Li Lei";
    p.email = "li@site.example";
    p.phone = "010-1234";
    p.fax = "010-5678";
    p.company = "Site Co.";
    p.country = "China";
    p.zip = "100000";
    p.stats = "Beijing";
    p.city = "Haidian";
    p.address = "No. 1 Road";
    p.firstname = "Lei";
    p.lastname = "Li";
    return p;
}

// Sets the record's fields from name/value pairs, in order. The builder looks a target's form
// field names up under these keys.
TargetRecord record(std::initializer_list<std::pair<std::string, std::string>> fields) {
    TargetRecord r;
    for (const auto& [name, value] : fields) r.set(name, value);
    return r;
}

// Only the body is compared. The agent "A " and kDefaultPassword stay fixed, and the keyword
// snapshot comes from the same profile.
std::string build(const TargetRecord& r, int catalog, const SiteProfile& p = sampleProfile()) {
    return buildRequest(r, catalog, p, makeKeywordSnapshot(p), "A ", kDefaultPassword).body;
}

TEST(FormEncode, EncodesEveryByteButLettersAndDigits) {
    // Every byte other than ASCII letters and digits becomes %XX in upper-case hex, and a blank
    // becomes '+', so even '-', '_', '.', '*' and '~' are escaped. Empty input gives empty output.
    const std::pair<std::string, std::string> cases[] = {
        {"a b-c", "a+b%2Dc"},
        {"line\r\nnext", "line%0D%0Anext"},
        {"-_.*~!'()", "%2D%5F%2E%2A%7E%21%27%28%29"},
        {"AZaz09", "AZaz09"},
        {"http://x.example/?a=1&b=2", "http%3A%2F%2Fx%2Eexample%2F%3Fa%3D1%26b%3D2"},
        {kLocalChina, "%D6%D0%B9%FA"},
        {std::string("\x00\xFF", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(formEncode(in), out) << in;
}

TEST(BuildRequest, BodiesFromATableOfRecords) {
    // In each record, a field's value is the form name sent in the body, and a blank or missing
    // name leaves that profile text out. The url part is the one exception: it defaults to the
    // name "url". The local field picks the texts. Chinese regions send the Chinese address and
    // code page 936 texts, Taiwan gets Big5 texts, mixed regions take Big5 for the title but GB
    // keywords, and any other region gets the English address and texts.
    const SiteProfile p = sampleProfile();
    // Names are trimmed on both sides, and the comment field is always sent empty. The contact
    // case inserts its fields in scrambled order, yet the body lists them in one fixed order with
    // the given password, so the order comes from the builder. Fragments such as checkbox and
    // select are appended unencoded with blanks removed around names and values. Catalog 2 sends a
    // title even with blank names and keeps leading blanks on some names; in that catalog, keyword
    // and phone are dropped while select and hidden are still appended.
    struct Case {
        std::string name;
        TargetRecord rec;
        int catalog;
        std::string body;
    } cases[] = {
        {"all names blank: url part only", record({{"local", ""}}), 0, "url=http%3A%2F%2Fen%2Esite%2Eexample%2F"},
        {"Chinese target: Chinese texts as typed",
         record({{"local", " " + kLocalChina + " "},
                 {"url", " siteurl "},
                 {"title", "t"},
                 {"desc", "d"},
                 {"keyword", "k"}}),
         0,
         "siteurl=http%3A%2F%2Fwww%2Esite%2Eexample%2F&t=%D6%D0%B9%FA%CD%F8%D5%BE"
         "&d=line+one%0D%0Aline+two&k=%D6%D0%B9%FA%CD%F8%D5%BE+k"},
        {"mainland is Chinese too", record({{"local", kLocalMainland}, {"keyword", "k"}}), 1,
         "url=http%3A%2F%2Fwww%2Esite%2Eexample%2F&k=%D6%D0%B9%FA%CD%F8%D5%BE+k"},
        {"Taiwan: Big5 title, description and keywords",
         record({{"local", kLocalTaiwan}, {"title", "t"}, {"desc", "d"}, {"keyword", "k"}}), 0,
         "url=http%3A%2F%2Fwww%2Esite%2Eexample%2F&t=%A4%A4%B0%EA%BA%F4%AF%B8"
         "&d=line+one%0D%0Aline+two&k=%A4%A4%B0%EA%BA%F4%AF%B8+k"},
        {"China and Hong Kong: GB keywords, Big5 title",
         record({{"local", kLocalChina + "/" + kLocalHongKong}, {"title", "t"}, {"keyword", "k"}}), 0,
         "url=http%3A%2F%2Fwww%2Esite%2Eexample%2F&t=%A4%A4%B0%EA%BA%F4%AF%B8&k=%D6%D0%B9%FA%CD%F8%D5%BE+k"},
        {"China and Taiwan: Chinese address and GB keywords, Big5 title and description",
         record({{"local", kLocalChina + kLocalTaiwan}, {"title", "t"}, {"desc", "d"}, {"keyword", "k"}}), 0,
         "url=http%3A%2F%2Fwww%2Esite%2Eexample%2F&t=%A4%A4%B0%EA%BA%F4%AF%B8"
         "&d=line+one%0D%0Aline+two&k=%D6%D0%B9%FA%CD%F8%D5%BE+k"},
        {"other region: English texts",
         record({{"local", "USA"}, {"title", "t"}, {"desc", "d"}, {"keyword", "k"}, {"keywordtp", "COMMA"}}), 1,
         "url=http%3A%2F%2Fen%2Esite%2Eexample%2F&t=My+Site&d=English+desc&k=shop%2Cbooks"},
        {"comment is sent empty", record({{"comment", " c "}}), 0, "url=http%3A%2F%2Fen%2Esite%2Eexample%2F&c="},
        {"contact fields in their order with the password",
         record({{"company", "co"},
                 {"city", "ci"},
                 {"password", "pw"},
                 {"fax", "fx"},
                 {"phone", "ph"},
                 {"zip", "z"},
                 {"state", "st"},
                 {"lastname", "ln"},
                 {"firstname", "fn"},
                 {"address", "ad"},
                 {"country", "cn"},
                 {"name", "nm"},
                 {"email", "em"}}),
         1,
         "url=http%3A%2F%2Fen%2Esite%2Eexample%2F&em=li%40site%2Eexample&nm=Li+Lei&cn=China&ad=No%2E+1+Road"
         "&fn=Lei&ln=Li&st=Beijing&z=100000&ph=010%2D1234&fx=010%2D5678&pw=470913&ci=Haidian&co=Site+Co%2E"},
        {"fragments appended unencoded, cleaned",
         record({{"checkbox", " agree=yes "},
                 {"radio", " kind=1 "},
                 {"select", "a= 1&b= 2&c=  3  "},
                 {"hidden", "x  =1&y =2 "}}),
         0, "url=http%3A%2F%2Fen%2Esite%2Eexample%2F&agree=yes&kind=1&a=1&b=2&c= 3&x=1&y=2"},
        {"blank fragments are absent", record({{"select", "   "}, {"hidden", ""}, {"checkbox", " "}}), 0,
         "url=http%3A%2F%2Fen%2Esite%2Eexample%2F"},
        {"FFA with blank names", record({{"local", kLocalTaiwan}}), 2,
         "url=http%3A%2F%2Fen%2Esite%2Eexample%2F&title=My+Site"},
        {"FFA names keep leading blanks, other fields ignored",
         record({{"url", " u "},
                 {"title", " t "},
                 {"email", " e "},
                 {"desc", " d "},
                 {"name", "n "},
                 {"keyword", "k"},
                 {"phone", "ph"},
                 {"select", "s= 1"},
                 {"hidden", "h =2"}}),
         2,
         "u=http%3A%2F%2Fen%2Esite%2Eexample%2F&t=My+Site& e=li%40site%2Eexample& d=English+desc&n=Li+Lei"
         "&s=1&h=2"},
    };
    // Each case's name is printed on failure, which identifies the failing row of the table.
    for (const auto& c : cases) EXPECT_EQ(build(c.rec, c.catalog, p), c.body) << c.name;
}

TEST(BuildRequest, MethodAddressRefererAndAgent) {
    const SiteProfile p = sampleProfile();
    const auto snapshot = makeKeywordSnapshot(p);
    // The method text is trimmed and compared without regard to case. Anything other than post,
    // including empty and "postx", gives GET.
    for (const auto& [method, expected] :
         std::initializer_list<std::pair<std::string, HttpMethod>>{{" post ", HttpMethod::Post},
                                                                   {"POST", HttpMethod::Post},
                                                                   {"Post", HttpMethod::Post},
                                                                   {"", HttpMethod::Get},
                                                                   {"GET", HttpMethod::Get},
                                                                   {"postx", HttpMethod::Get}}) {
        // dvact and dvref pass through substituteAddress and come out trimmed as the request's url
        // and referer. The agent is passed on unchanged, trailing blank included.
        const auto r = buildRequest(record({{"method", method},
                                            {"dvact", substituteAddress("  http://t.example/add.cgi  ")},
                                            {"dvref", substituteAddress(" http://t.example/add.html ")}}),
                                    0, p, snapshot, "Agent ", "pw");
        EXPECT_EQ(r.method, expected) << method;
        EXPECT_EQ(r.url, "http://t.example/add.cgi");
        EXPECT_EQ(r.referer, "http://t.example/add.html");
        EXPECT_EQ(r.agent, "Agent ");
    }
}

TEST(BuildRequest, GetCarriesTheFormDataAsQuery) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://t.example/add.cgi", "http://t.example/add.cgi?url=x"},
        {"http://t.example/add.cgi?lang=en", "http://t.example/add.cgi?lang=en&url=x"},
        {"http://t.example/add.cgi?", "http://t.example/add.cgi?url=x"},
        {"http://t.example/add.cgi#top", "http://t.example/add.cgi?url=x#top"},
    };
    // GET appends the body as a query: after '&' when a query already exists, with no extra
    // separator after a bare '?', and before any '#' fragment. POST leaves the address as given.
    for (const auto& [address, requested] : cases) {
        // The fields in order are method, url, referer, agent and body.
        BuiltRequest r{HttpMethod::Get, address, "", "", "url=x"};
        EXPECT_EQ(requestAddress(r), requested);
        r.method = HttpMethod::Post;
        EXPECT_EQ(requestAddress(r), address);
    }
}

TEST(AgentList, TwentyFourAgentsEachEndingInOneBlank) {
    ASSERT_EQ(kAgentList.size(), 24u);
    EXPECT_EQ(kAgentList[0], "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) ");
    EXPECT_EQ(kAgentList[23], "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2) ");
    // Each agent ends in exactly one blank: the last character is a blank and the one before it is
    // not.
    for (auto a : kAgentList) {
        EXPECT_EQ(a.back(), ' ');
        EXPECT_NE(a[a.size() - 2], ' ');
    }
    // All 24 agents are distinct.
    EXPECT_EQ(std::set<std::string_view>(kAgentList.begin(), kAgentList.end()).size(), 24u);
}

TEST(RequestDraws, EveryLineCanBeDrawnAndOneLineAlwaysWins) {
    RequestDraws draws(42);
    const auto agents = defaultAgentList();
    std::set<std::string> seen;
    // With seed 42, 2000 draws reach all 24 agents. A one-entry list always returns its entry, and
    // an empty list returns an empty string for both agent and proxy draws.
    for (int i = 0; i < 2000; ++i) seen.insert(draws.agent(agents));
    EXPECT_EQ(seen.size(), 24u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(draws.agent({"only "}), "only ");
    EXPECT_EQ(draws.agent({}), "");
    EXPECT_EQ(draws.proxyLine({}), "");

    // The same seed gives the same sequence of agent then proxy draws.
    RequestDraws a(7), b(7);
    const std::vector<std::string> proxies{"10.0.0.1:8080", "10.0.0.2:3128", "10.0.0.3:80"};
    // Two objects with the same seed, each drawing an agent then a proxy in turn, stay in step for
    // 50 rounds. The draws therefore depend only on the seed and the order of calls.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(a.agent(agents), b.agent(agents));
        EXPECT_EQ(a.proxyLine(proxies), b.proxyLine(proxies));
    }
}

// A client that only records what it was given.
class RecordingClient final : public HttpClient {
public:
    // Starting and flow control do nothing. The test reads only the base HttpClient fields that
    // applyRequest and applyProxy set.
    void startGet() override {}
    void startPost() override {}
    void abort() override {}
    void pause() override {}
    void resume() override {}
};

TEST(ApplyRequest, FillsTheClientAndTheProxy) {
    RecordingClient c;
    // applyRequest copies the url, the referer into reference, the agent, and the body into
    // sendStream, and turns noCache on.
    applyRequest(BuiltRequest{HttpMethod::Post, "http://t/a", "http://t/r", "Ag ", "url=1"}, c);
    EXPECT_EQ(c.url, "http://t/a");
    EXPECT_EQ(c.reference, "http://t/r");
    EXPECT_EQ(c.agent, "Ag ");
    EXPECT_TRUE(c.noCache);
    EXPECT_EQ(c.sendStream, "url=1");

    // applyProxy splits host and port at the colon. A line with no colon clears the proxy, which
    // leaves the connection direct.
    applyProxy("10.0.0.1:8080", c);
    EXPECT_EQ(c.proxy, "10.0.0.1");
    EXPECT_EQ(c.proxyPort, "8080");
    applyProxy("no-colon", c);
    EXPECT_EQ(c.proxy, "");
}

// Built requests sent by the real client: the bytes a target receives.
TEST(BuiltRequestOnTheWire, GetAndPostReachTheServerExactly) {
    // The server answers every request with 200 "ok" and keeps each raw request for the checks
    // after the loop.
    test::LoopbackServer server(
        [](const test::ReceivedRequest&, test::LoopbackServer&) { return test::httpResponse(200, "ok"); });
    // The real client runs on a manual event loop, so each case drives the loop with runUntil
    // until the done callback has set a status, for at most 10 seconds.
    ManualEventLoop loop;
    HttpTransport transport(loop);
    CurlHttpClientFactory factory(transport);
    const SiteProfile p = sampleProfile();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::string body = "u=http%3A%2F%2Fen%2Esite%2Eexample%2F&t=My+Site";

    struct Case {
        std::string method, action, wire;
    } cases[] = {
        {"GET", "/add.cgi", "GET /add.cgi?" + body + " HTTP/1.0\r\n"},
        {"get", "/add.cgi?lang=en", "GET /add.cgi?lang=en&" + body + " HTTP/1.0\r\n"},
        {"POST", "/add.cgi?lang=en", "POST /add.cgi?lang=en HTTP/1.0\r\n"},
    };
    for (const auto& c : cases) {
        const auto rec = record({{"method", c.method},
                                 {"dvact", substituteAddress(server.url(c.action))},
                                 {"dvref", substituteAddress("http://t.example/form.html")},
                                 {"url", "u"},
                                 {"title", "t"}});
        // Catalog 1 with the url and title names "u" and "t" yields the body spelt out above. The
        // User-Agent header expected below must carry kAgentList[11] byte for byte.
        const BuiltRequest built = buildRequest(rec, 1, p, makeKeywordSnapshot(p), kAgentList[11], kDefaultPassword);
        auto client = factory.create();
        applyRequest(built, *client);
        int status = 0;
        client->onRequestDone = [&](HttpClient& cl) { status = cl.statusCode; };
        // The built method selects startPost or startGet.
        built.method == HttpMethod::Post ? client->startPost() : client->startGet();
        ASSERT_TRUE(loop.runUntil([&] { return status != 0; }, 10s));
        EXPECT_EQ(status, 200);
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    const std::string headers = "Host: " + host + "\r\n" +
                                "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98) \r\n"
                                "Referer: http://t.example/form.html\r\n"
                                "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                                "Pragma: no-cache\r\n";
    EXPECT_EQ(seen[0].raw, cases[0].wire + headers + "\r\n");
    EXPECT_EQ(seen[1].raw, cases[1].wire + headers + "\r\n");
    // Only the POST carries the body, with the form content type and a Content-Length equal to the
    // body's byte count.
    EXPECT_EQ(seen[2].raw, cases[2].wire + headers +
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Every agent reaches the server byte for byte, its closing blank included.
TEST(BuiltRequestOnTheWire, EveryAgentIsSentWithItsTrailingBlank) {
    test::LoopbackServer server(
        [](const test::ReceivedRequest&, test::LoopbackServer&) { return test::httpResponse(200, "ok"); });
    ManualEventLoop loop;
    HttpTransport transport(loop);
    CurlHttpClientFactory factory(transport);
    int done = 0;
    std::vector<std::unique_ptr<HttpClient>> clients;
    // All 24 clients are started before the loop runs, so their requests are in flight together;
    // done counts callbacks until every one has ended.
    for (const auto agent : kAgentList) {
        auto client = factory.create();
        client->url = server.url("/a");
        client->agent = std::string(agent);
        client->onRequestDone = [&](HttpClient&) { ++done; };
        client->startGet();
        clients.push_back(std::move(client));
    }
    ASSERT_TRUE(loop.runUntil([&] { return done == 24; }, 20s));
    std::multiset<std::string> sent, expected;
    // Compared as multisets because the arrival order is not fixed. Each value is cut from after
    // the 14-character CRLF-plus-"User-Agent: " prefix up to the next CRLF, so a trailing blank
    // survives.
    for (const auto& r : server.requests()) {
        const std::size_t at = r.head.find("\r\nUser-Agent: ");
        ASSERT_NE(at, std::string::npos);
        const std::size_t from = at + 14;
        sent.insert(r.head.substr(from, r.head.find("\r\n", from) - from));
    }
    for (const auto agent : kAgentList) expected.insert(std::string(agent));
    EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace pomwix
