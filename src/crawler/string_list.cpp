/*
 * Orders and looks up crawler strings with ASCII letters folded. compareFoldAscii is the one
 * ordering behind find, contains, sort and FoldedStringSet::sorted. The bisections in find and
 * contains are only sound on a list in that order. A list filled by setText, add or insert at
 * arbitrary positions must therefore go through sort() first.
 */
#include "crawler/string_list.h"

#include <algorithm>

namespace pomwix {

namespace {
// Only a..z change, so bytes of 0x80 and above keep their value.
inline unsigned char foldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
}  // namespace

int compareFoldAscii(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char y = foldAscii(static_cast<unsigned char>(b[i]));
        // Comparing as unsigned char puts bytes of 0x80 and above after every ASCII byte.
        if (x != y) return x < y ? -1 : 1;
    }
    // Equal up to the shorter length means the shorter one is a prefix and sorts first: "AB" <
    // "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void StringList::setText(std::string_view text) {
    items_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Dropping one CR before the LF makes CR LF lines match LF lines. A text ending in LF
        // gives no empty last line, because start then equals the size.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        items_.emplace_back(line);
        start = end + 1;
    }
}

bool StringList::find(std::string_view key, int& index, bool addIfMissing, int& insertPos) {
    int low = 0;
    int high = count() - 1;
    insertPos = 0;
    // insertPos follows the last probe: m+1 after an item below key, m after one above. With
    // ["A","C"] and key "b", m=0 sets 1, then m=1 sets 1 again, so "b" goes between them.
    while (low <= high) {
        const int m = (low + high) / 2;
        const int c = compareFoldAscii(items_[static_cast<std::size_t>(m)], key);
        if (c == 0) {
            index = m;
            insertPos = -1;
            return true;
        }
        if (c < 0) {
            low = m + 1;
            insertPos = m + 1;
        } else {
            high = m - 1;
            insertPos = m;
        }
    }
    index = -1;
    // The new item shifts later ones up by one; index stays -1 even when the key was added.
    if (addIfMissing) insert(insertPos, std::string(key));
    return false;
}

bool StringList::contains(std::string_view key) const {
    return std::binary_search(items_.begin(), items_.end(), key,
                              [](std::string_view a, std::string_view b) { return compareFoldAscii(a, b) < 0; });
}

void StringList::sort() {
    // Empty strings go before sorting; the stable sort keeps fold-equal entries such as "abc" and
    // "ABC" in their earlier order.
    std::erase_if(items_, [](const std::string& s) { return s.empty(); });
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::string& a, const std::string& b) { return compareFoldAscii(a, b) < 0; });
}

std::vector<std::string> FoldedStringSet::sorted() const {
    std::vector<std::string> out(items_.begin(), items_.end());
    // An unstable sort is enough here: the set never holds two fold-equal strings, so no two
    // compare as 0.
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return compareFoldAscii(a, b) < 0; });
    return out;
}

}  // namespace pomwix
