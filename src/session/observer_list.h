// A list of observers whose subscriptions end with their receiver: subscribe() hands back a
// Subscription that the receiver keeps as a member, and destroying it (or the list) ends the
// link, so a notification never reaches a destroyed receiver. Loop thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

namespace pomwix {

// Ends one subscription when destroyed or reset. Movable, not copyable. Safe to outlive the list.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::move(other.end_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (end_) std::exchange(end_, nullptr)();
    }
    bool active() const { return static_cast<bool>(end_); }

private:
    template <class>
    friend class ObserverList;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    std::function<void()> end_;
};

template <class Observer>
class ObserverList {
public:
    [[nodiscard]] Subscription subscribe(Observer& observer) {
        state_->observers.push_back(&observer);
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, &observer] {
            if (auto state = weak.lock()) {
                auto& list = state->observers;
                // Removal during a notification leaves a hole that notify() skips.
                std::replace(list.begin(), list.end(), &observer, static_cast<Observer*>(nullptr));
                if (state->depth == 0) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
            }
        });
    }

    // Calls `fn(observer)` for every observer subscribed when the call began and still subscribed
    // when its turn comes. Observers may unsubscribe (themselves or others) from inside `fn`.
    template <class Fn>
    void notify(Fn&& fn) {
        auto state = state_;  // the list may be destroyed by an observer
        ++state->depth;
        const std::size_t count = state->observers.size();
        for (std::size_t i = 0; i < count && i < state->observers.size(); ++i)
            if (Observer* o = state->observers[i]) fn(*o);
        if (--state->depth == 0)
            state->observers.erase(std::remove(state->observers.begin(), state->observers.end(), nullptr),
                                   state->observers.end());
    }

    bool empty() const {
        return std::none_of(state_->observers.begin(), state_->observers.end(), [](Observer* o) { return o; });
    }

private:
    struct State {
        std::vector<Observer*> observers;
        int depth = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pomwix
