// The crawl queue: addresses waiting to be downloaded, oldest first, with their data.
#pragma once

#include <deque>
#include <string>
#include <utility>

namespace pomwix {

struct QueuedUrl {
    std::string Referer;  // the page the address was found on; the start page refers to itself
    int Depth = 1;        // 1 for the start page, the finding page's depth + 1 for a link
    int RetryCount = 0;   // failed attempts already made
};

class CrawlQueue {
public:
    void Add(std::string address, QueuedUrl data) { entries_.emplace_back(std::move(address), std::move(data)); }
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::string& Strings(int i) const { return entries_[static_cast<std::size_t>(i)].first; }
    const QueuedUrl& Objects(int i) const { return entries_[static_cast<std::size_t>(i)].second; }
    void Delete(int i) { entries_.erase(entries_.begin() + i); }
    void Clear() { entries_.clear(); }

private:
    // A deque: entries are taken from the front and appended at the back.
    std::deque<std::pair<std::string, QueuedUrl>> entries_;
};

}  // namespace pomwix
