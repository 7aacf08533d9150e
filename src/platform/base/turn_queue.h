// TurnQueue: the one way the user-interface thread runs work later. Every queue of such work (the tasks that
// wait for the outermost call to return, a page's pending scripts and due timers, the frames that wait for
// their first page, the pages and style sheets that have arrived for a page) keeps this rule, and only here:
//
//     A turn runs what was queued when it began, in order, within its budget (one item at least), and
//     leaves the rest, with whatever the turn itself queued, for the next turn.
//
// Between two turns the thread's message loop turns, so work that queues itself again (a page that reloads
// itself, a frame whose page adds a frame, a timer that sets itself at once) runs once a turn, and input,
// painting and the close of a window come in between; and no turn, whatever its items do, outlasts its
// budget by more than one item.
//
//     platform::TurnQueue<Load> loads;
//     loads.Push(load);
//     ...
//     loads.RunTurn(platform::TurnBudget::For(50ms), [](Load& load) { ... });
//     if (!loads.Empty()) ... ask the loop for another turn ...
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

namespace platform {

// How long a turn may run. Several queues may share one budget, so that a pass over them all is bounded.
class TurnBudget {
public:
    // Everything that was queued when the turn began.
    static TurnBudget Whole() { return TurnBudget(std::nullopt); }
    // What fits in `time` from now.
    static TurnBudget For(std::chrono::steady_clock::duration time) {
        return TurnBudget(std::chrono::steady_clock::now() + time);
    }

    bool Spent() const { return ends_ && std::chrono::steady_clock::now() >= *ends_; }

private:
    explicit TurnBudget(std::optional<std::chrono::steady_clock::time_point> ends) : ends_(ends) {}

    std::optional<std::chrono::steady_clock::time_point> ends_;
};

template <typename Item>
class TurnQueue {
public:
    void Push(Item item) { items_.push_back(std::move(item)); }
    bool Empty() const { return items_.empty(); }
    size_t Size() const { return items_.size(); }
    const std::deque<Item>& Items() const { return items_; }
    // Takes every item out, for the caller to let go of once its own state is right again.
    std::deque<Item> TakeAll() { return std::exchange(items_, {}); }

    // Runs a turn: `run` (Item&) on each item queued as it begins, in order, until the budget is spent. The
    // items it did not reach stay first, before those queued meanwhile, on every road out (an item that
    // throws included). Answers how many ran. The queue must outlive the turn; a turn may run inside another
    // (an item's work that dispatches messages), and takes only what the outer one left queued.
    template <typename Run>
    size_t RunTurn(const TurnBudget& budget, Run&& run) {
        Turn turn(items_);
        size_t ran = 0;
        while (!turn.items.empty() && (ran == 0 || !budget.Spent())) {
            Item item = std::move(turn.items.front());
            turn.items.pop_front();
            ++ran;
            run(item);
        }
        return ran;
    }

private:
    // The items of a turn, taken out as it begins and put back before what it queued as it ends.
    struct Turn {
        explicit Turn(std::deque<Item>& queue) : queue(queue), items(std::exchange(queue, {})) {}
        ~Turn() {
            if (items.empty()) return;
            items.insert(items.end(), std::make_move_iterator(queue.begin()),
                         std::make_move_iterator(queue.end()));
            queue = std::move(items);
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        std::deque<Item>& queue;
        std::deque<Item> items;
    };

    std::deque<Item> items_;
};

}  // namespace platform
