// The crawler's sorted string list: the visited set, the host set and the filter lists.
// Order and equality fold ASCII letters only ("a".."z" compare as "A".."Z"); every other byte
// compares by its value, so two addresses that differ in a non-ASCII letter stay distinct.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomwix {

// <0, 0, >0 under the list's ordering; a string sorts after every one of its prefixes.
int compareFoldAscii(std::string_view a, std::string_view b);

class StringList {
public:
    StringList() = default;
    explicit StringList(std::size_t capacity) { items_.reserve(capacity); }

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int i) const { return items_[static_cast<std::size_t>(i)]; }
    void Insert(int i, std::string s) { items_.insert(items_.begin() + i, std::move(s)); }
    void Delete(int i) { items_.erase(items_.begin() + i); }
    void Clear() { items_.clear(); }
    void Add(std::string s) { items_.push_back(std::move(s)); }
    // Replaces the contents by the lines of `text` (LF or CR LF), unsorted.
    void SetText(std::string_view text);

    // Bisection search. Found: true, index = its position, insertPos = -1. Not found: false,
    // index = -1, insertPos = where `key` keeps the order (0 on an empty list); with
    // `addIfMissing` the key is inserted there.
    bool Find(std::string_view key, int& index, bool addIfMissing, int& insertPos);
    bool Contains(std::string_view key) const;
    // Removes every empty string, then sorts ascending.
    void Sort();

    const std::vector<std::string>& items() const { return items_; }

private:
    std::vector<std::string> items_;
};

}  // namespace pomwix
