// Link extraction by text patterns, as the crawler does it: no HTML tree. A page's quoted
// addresses are protected, the page is normalised, fourteen upper-case patterns are marked in place with small code
// bytes, unclosed elements are closed, and one pass collects the value after each attribute marker. Pure functions of
// their input; loop thread only where they call back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pomwix {

struct UrlParts;

// Marker codes written into the text by markTags (all below 32, which normalize removes).
inline constexpr char kMarkHref = 4;      // a link value follows (HREF, or a window-opening call)
inline constexpr char kMarkValue = 5;     // a VALUE attribute follows
inline constexpr char kMarkSrc = 6;       // a SRC attribute follows
inline constexpr char kMarkBaseHref = 7;  // a BASE HREF value follows
inline constexpr char kMarkOpen = 14;     // an element that can hold links opens
inline constexpr char kMarkClose = 16;    // such an element closes

// Drops control bytes (a line feed becomes a space when `newlineToSpace`), turns double quote,
// apostrophe and comma into spaces when `quotesToSpace`, and drops a space after "=" or before
// a space or "=" of the input.
std::string normalize(std::string_view text, bool quotesToSpace, bool newlineToSpace);

// The page with every quoted HREF or SRC value made safe for normalize, which turns quotes and
// blanks into value ends: blanks around the value are dropped, and a blank, a quote of the other
// kind or a comma inside it is percent-escaped, so the whole quoted address survives. A value
// holding "(" (a script call) is left alone.
std::string escapeQuotedAddresses(std::string_view document);

// Marks every pattern occurrence (ASCII case ignored) by writing its code over the pattern's last
// byte; where two patterns end on one byte the later one of the table wins. One pass over the
// text. True when anything was marked.
bool markTags(std::string& text);

// Closes an element left open when the next one opens.
void balanceMarkers(std::string& text);

// Walks the marked text and hands each acceptable value and its code to `linkAction`; stops at
// once when `stopTest` holds. A BASE HREF value re-parses `pageParser`, so that later links of
// the page resolve against it.
void parseLinks(std::string_view text, UrlParts& pageParser, const std::function<bool()>& stopTest,
                const std::function<void(const std::string& value, char code)>& linkAction);

// The address of a link value on the page of `pageParser`. `type` becomes "mail" for a mail link
// and is otherwise left as it came. An empty address means the link is refused.
std::string resolveLink(const UrlParts& pageParser, std::string_view value, std::string& type);

struct UrlClass {
    std::string type;    // "htm", "unknown", "mail" is never given here, or a known extension
    std::string scheme;  // lower case, "http" when the address names none
};
UrlClass classifyUrl(std::string_view address);

// The fixed set of extensions kept as a link type, sorted; and a lookup (exact, case-sensitive).
const std::vector<std::string_view>& knownExtensions();
bool isKnownExtension(std::string_view ext);

// One head tag found by headScan: its type ("TITLE", "META", "LINK", ...) and up to three
// attribute names (upper case) with their values.
struct HeadTag {
    std::string tagType;
    std::string attrib[3];
    std::string value[3];
};
// Reports the title and every four-letter tag of the document's head.
void headScan(std::string_view document, const std::function<void(const HeadTag&)>& onTag);

}  // namespace pomwix
