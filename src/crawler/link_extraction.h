// Link extraction by text patterns, as the crawler does it: no HTML tree. A page is normalised,
// fourteen upper-case patterns are marked in place with small code bytes, unclosed elements are
// closed, and one pass collects the value after each attribute marker. Pure functions of their
// input; loop thread only where they call back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pomwix {

class UrlParts;

// Marker codes written into the text by MarkTags (all below 32, which Normalize removes).
inline constexpr char kMarkHref = 4;       // a link value follows (HREF, or a window-opening call)
inline constexpr char kMarkValue = 5;      // a VALUE attribute follows
inline constexpr char kMarkSrc = 6;        // a SRC attribute follows
inline constexpr char kMarkBaseHref = 7;   // a BASE HREF value follows
inline constexpr char kMarkOpen = 14;      // an element that can hold links opens
inline constexpr char kMarkClose = 16;     // such an element closes

// Drops control bytes (a line feed becomes a space when `newlineToSpace`), turns double quote,
// apostrophe and comma into spaces when `quotesToSpace`, and drops a space after "=" or before
// a space or "=" of the input.
std::string Normalize(std::string_view text, bool quotesToSpace, bool newlineToSpace);

// Marks every pattern occurrence by writing its code over the pattern's last byte. True when
// anything was marked.
bool MarkTags(std::string& text);

// Closes an element left open when the next one opens.
void BalanceMarkers(std::string& text);

// Walks the marked text and hands each acceptable value and its code to `linkAction`; stops at
// once when `stopTest` holds. A BASE HREF value re-parses `pageParser`, so that later links of
// the page resolve against it.
void ParseLinks(std::string_view text, UrlParts& pageParser, const std::function<bool()>& stopTest,
                const std::function<void(const std::string& value, char code)>& linkAction);

// The address of a link value on the page of `pageParser`. `type` becomes "mail" for a mail link
// and is otherwise left as it came. An empty address means the link is refused.
std::string ResolveLink(const UrlParts& pageParser, std::string_view value, std::string& type);

struct UrlClass {
    std::string type;    // "htm", "unknown", "mail" is never given here, or a known extension
    std::string scheme;  // lower case, "http" when the address names none
};
UrlClass ClassifyUrl(std::string_view address);

// The fixed set of extensions kept as a link type, sorted; and a lookup (exact, case-sensitive).
const std::vector<std::string_view>& KnownExtensions();
bool isKnownExtension(std::string_view ext);

// One head tag found by HeadScan: its type ("TITLE", "META", "LINK", ...) and up to three
// attribute names (upper case) with their values.
struct HeadTag {
    std::string tagType;
    std::string attrib[3];
    std::string value[3];
};
// Reports the title and every four-letter tag of the document's head.
void HeadScan(std::string_view document, const std::function<void(const HeadTag&)>& onTag);

}  // namespace pomwix
