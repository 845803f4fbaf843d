#pragma once

// Several listeners on one structure, each detached by the token it was
// given.
//
// A structure (a tree, the upload list) keeps a TListeners<Events>, where
// Events is a struct of std::function members; Add returns a
// TListenerToken, and dropping the token (or calling Reset on it) detaches
// the listener, so an object that owns its token is never called after it
// has gone. Listeners may attach or detach others (or themselves) while
// being called: entries are only marked while a dispatch runs and swept
// afterwards. A token may outlive the structure.

#include <functional>
#include <memory>
#include <vector>

class TListenerToken
{
public:
    TListenerToken() = default;
    explicit TListenerToken(std::function<void()> detach) : detach_(std::move(detach)) {}
    TListenerToken(TListenerToken &&other) noexcept : detach_(std::move(other.detach_))
    {
        other.detach_ = nullptr;
    }
    TListenerToken &operator=(TListenerToken &&other) noexcept
    {
        if (this != &other) {
            Reset();
            detach_ = std::move(other.detach_);
            other.detach_ = nullptr;
        }
        return *this;
    }
    TListenerToken(const TListenerToken &) = delete;
    TListenerToken &operator=(const TListenerToken &) = delete;
    ~TListenerToken() { Reset(); }

    void Reset()
    {
        if (detach_) {
            auto detach = std::move(detach_);
            detach_ = nullptr;
            detach();
        }
    }
    bool Attached() const { return bool(detach_); }

private:
    std::function<void()> detach_;
};

template <typename Events>
class TListeners
{
public:
    TListeners() = default;
    TListeners(const TListeners &) = delete;
    TListeners &operator=(const TListeners &) = delete;

    [[nodiscard]] TListenerToken Add(Events events)
    {
        auto entry = std::make_unique<TEntry>();
        entry->Fns = std::move(events);
        TEntry *raw = entry.get();
        state_->Entries.push_back(std::move(entry));
        ++state_->Live;
        std::weak_ptr<TState> weak = state_;
        return TListenerToken([weak, raw] {
            if (auto state = weak.lock())
                state->Detach(raw);
        });
    }

    bool Empty() const { return state_->Live == 0; }

    // Whether some attached listener has set member: a caller can skip
    // working out the arguments of a call nobody would receive. Members are
    // set when a listener attaches, so this holds until one comes or goes.
    template <typename Member>
    bool Any(Member member) const
    {
        for (const auto &entry : state_->Entries) {
            if (entry->Live && entry->Fns.*member)
                return true;
        }
        return false;
    }

    // Calls member of every attached listener that has set it.
    template <typename Member, typename... Args>
    void Call(Member member, Args &&...args) const
    {
        TState &state = *state_;
        if (state.Live == 0)
            return;
        // Most events have no taker (a run follows removals only): they end
        // here, before the dispatch is set up, with nothing to hold or sweep.
        const size_t count = state.Entries.size();
        size_t first = 0;
        while (first < count && !(state.Entries[first]->Live && state.Entries[first]->Fns.*member))
            ++first;
        if (first == count)
            return;
        // Keeps the state alive should a listener destroy the structure.
        const std::shared_ptr<TState> hold = state_;
        ++state.Depth;
        for (size_t k = first; k < count; ++k) {
            TEntry *entry = state.Entries[k].get();
            if (!entry->Live)
                continue;
            const auto &fn = entry->Fns.*member;
            if (fn)
                fn(args...);
        }
        if (--state.Depth == 0)
            state.Sweep();
    }

private:
    struct TEntry
    {
        Events Fns;
        bool Live = true;
    };
    struct TState
    {
        std::vector<std::unique_ptr<TEntry>> Entries;
        int Live = 0;
        int Depth = 0;
        void Detach(TEntry *entry)
        {
            if (!entry->Live)
                return;
            entry->Live = false;
            --Live;
            if (Depth == 0)
                Sweep();
        }
        void Sweep()
        {
            std::erase_if(Entries, [](const std::unique_ptr<TEntry> &e) { return !e->Live; });
        }
    };
    std::shared_ptr<TState> state_ = std::make_shared<TState>();
};
