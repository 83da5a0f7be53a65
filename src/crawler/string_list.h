// The crawler's sorted string list (the filter lists) and its hashed set (visited and host sets).
// Order and equality fold ASCII letters only ("a".."z" compare as "A".."Z"); every other byte
// compares by its value, so two addresses that differ in a non-ASCII letter stay distinct.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pomwix {

// <0, 0, >0 under the list's ordering; a string sorts after every one of its prefixes.
int compareFoldAscii(std::string_view a, std::string_view b);

class StringList {
public:
    StringList() = default;
    explicit StringList(std::size_t capacity) { items_.reserve(capacity); }

    int count() const { return static_cast<int>(items_.size()); }
    const std::string& at(int i) const { return items_[static_cast<std::size_t>(i)]; }
    void insert(int i, std::string s) { items_.insert(items_.begin() + i, std::move(s)); }
    void remove(int i) { items_.erase(items_.begin() + i); }
    void clear() { items_.clear(); }
    void add(std::string s) { items_.push_back(std::move(s)); }
    // Replaces the contents by the lines of `text` (LF or CR LF), unsorted.
    void setText(std::string_view text);

    // Bisection search. Found: true, index = its position, insertPos = -1. Not found: false,
    // index = -1, insertPos = where `key` keeps the order (0 on an empty list); with
    // `addIfMissing` the key is inserted there.
    bool find(std::string_view key, int& index, bool addIfMissing, int& insertPos);
    bool contains(std::string_view key) const;
    // Removes every empty string, then sorts ascending.
    void sort();

    const std::vector<std::string>& items() const { return items_; }

private:
    std::vector<std::string> items_;
};

// A set of strings under the list's equality (ASCII letters folded), looked up in O(1) by a hash
// of the folded key: the crawler's visited and host sets. sorted() gives the list's order for
// whoever walks it.
class FoldedStringSet {
public:
    FoldedStringSet() = default;
    explicit FoldedStringSet(std::size_t capacity) { items_.reserve(capacity); }

    // True when `key` was new (it is kept then).
    bool insert(std::string_view key) {
        if (items_.find(key) != items_.end()) return false;
        items_.emplace(key);
        return true;
    }
    bool contains(std::string_view key) const { return items_.find(key) != items_.end(); }
    std::size_t size() const { return items_.size(); }
    void clear() { items_.clear(); }
    std::vector<std::string> sorted() const;

private:
    struct FoldHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
            for (const char c : s) {
                const auto b = static_cast<unsigned char>(c);
                h ^= (b >= 'a' && b <= 'z') ? b - 32 : b;
                h *= 1099511628211ull;
            }
            return static_cast<std::size_t>(h);
        }
    };
    struct FoldEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept {
            return a.size() == b.size() && compareFoldAscii(a, b) == 0;
        }
    };
    std::unordered_set<std::string, FoldHash, FoldEqual> items_;
};

}  // namespace pomwix
