// An account of the memory that outside input makes the client hold, in bytes: what a page fills outside
// its script heap (its elements with their attributes and texts, the text script writes into it, its
// style sheets, the items of its controls). Each store takes from the account before it holds more and
// gives back what it lets go, through a MemoryCharge it keeps; past the account's budget a store refuses
// what would take more, and stays as it was. An account may draw from a pool shared with others as well
// (the windows that pages open), so that what each may hold does not multiply by their number.
//
//     auto account = std::make_shared<MemoryAccount>(size_t{128} << 20);
//     MemoryCharge held(account);
//     if (!held.Take(bytes)) return E_OUTOFMEMORY;   // held gives them back when it goes
//
// Only the user-interface thread uses an account; it takes no locks.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class MemoryAccount {
public:
    // Called when the account refuses bytes: what the owner tells of it (a trace line) is told once until
    // the account holds no more than half its budget again.
    using RefusalHandler = std::function<void(const MemoryAccount&)>;

    explicit MemoryAccount(size_t budget, std::shared_ptr<MemoryAccount> pool = nullptr);
    MemoryAccount(const MemoryAccount&) = delete;
    MemoryAccount& operator=(const MemoryAccount&) = delete;

    size_t Budget() const { return budget_; }
    // A smaller budget than what is held refuses more until enough has been given back.
    void SetBudget(size_t budget) { budget_ = budget; }
    size_t Used() const { return used_; }
    // Whether `bytes` more fit the budget, and the pool's.
    bool Admits(size_t bytes) const;
    // The same for a store that asks before it makes what it would hold: a refusal is told as a Take's.
    bool Allows(size_t bytes);
    void SetRefusalHandler(RefusalHandler handler) { refused_ = std::move(handler); }

private:
    friend class MemoryCharge;
    void Add(size_t bytes);
    void Remove(size_t bytes);
    // Tells of a refusal, once for a run of them.
    void Refuse();

    size_t budget_;
    size_t used_ = 0;
    std::shared_ptr<MemoryAccount> pool_;
    RefusalHandler refused_;
    bool told_ = false;  // a refusal was told since the account last held half its budget
};

// The bytes one store holds, taken from an account for as long as it holds them. Without an account it
// counts them and refuses nothing.
class MemoryCharge {
public:
    MemoryCharge() = default;
    explicit MemoryCharge(std::shared_ptr<MemoryAccount> account) : account_(std::move(account)) {}
    ~MemoryCharge() { Give(bytes_); }
    MemoryCharge(MemoryCharge&& other) noexcept;
    MemoryCharge& operator=(MemoryCharge&& other) noexcept;
    MemoryCharge(const MemoryCharge&) = delete;
    MemoryCharge& operator=(const MemoryCharge&) = delete;

    // Takes `bytes` more when the account admits them; false, taking nothing, when it does not.
    bool Take(size_t bytes);
    // Takes `bytes` more whatever the account says: for what already exists by the time it is counted (an
    // object whose making cannot fail, when the road that makes it has asked first).
    void Force(size_t bytes);
    // Gives back `bytes` (at most what it holds).
    void Give(size_t bytes);
    // Holds `to` bytes in place of `from` of those it holds (a text that changed): false, holding what it
    // held, when the account does not admit the growth.
    bool Replace(size_t from, size_t to);
    size_t Bytes() const { return bytes_; }
    const std::shared_ptr<MemoryAccount>& Account() const { return account_; }

private:
    std::shared_ptr<MemoryAccount> account_;
    size_t bytes_ = 0;
};

// What a text of `chars` UTF-16 characters holds.
constexpr size_t TextBytes(size_t chars) { return 2 * chars; }

}  // namespace platform
