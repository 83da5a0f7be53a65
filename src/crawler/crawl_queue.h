// The crawl queue: addresses waiting to be downloaded, oldest first, with their data.
#pragma once

#include <deque>
#include <string>
#include <utility>

namespace pomwix {

struct QueuedUrl {
    std::string referer;  // the page the address was found on; the start page refers to itself
    int depth = 1;        // 1 for the start page, the finding page's depth + 1 for a link
    int retryCount = 0;   // failed attempts already made
};

class CrawlQueue {
public:
    void add(std::string address, QueuedUrl data) { entries_.emplace_back(std::move(address), std::move(data)); }
    int count() const { return static_cast<int>(entries_.size()); }
    const std::string& at(int i) const { return entries_[static_cast<std::size_t>(i)].first; }
    const QueuedUrl& dataAt(int i) const { return entries_[static_cast<std::size_t>(i)].second; }
    // The oldest entry, moved out.
    std::pair<std::string, QueuedUrl> takeFirst() {
        auto entry = std::move(entries_.front());
        entries_.pop_front();
        return entry;
    }
    void remove(int i) { entries_.erase(entries_.begin() + i); }
    void clear() { entries_.clear(); }

private:
    // A deque: entries are taken from the front and appended at the back.
    std::deque<std::pair<std::string, QueuedUrl>> entries_;
};

}  // namespace pomwix
