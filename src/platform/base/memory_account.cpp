/*
 * Counts bytes against a budget and, where there is one, against a shared pool. A MemoryCharge
 * holds one store's part and passes each change to its account, which passes it on to its pool, so
 * all the counts move together. Asking changes no count; Take asks first and then adds, while
 * Force adds without asking.
 */
#include "platform/base/memory_account.h"

#include <algorithm>
#include <utility>

namespace platform {

MemoryAccount::MemoryAccount(size_t budget, std::shared_ptr<MemoryAccount> pool)
    : budget_(budget), pool_(std::move(pool)) {}

bool MemoryAccount::Admits(size_t bytes) const {
    // The first test guards the unsigned subtraction: with 100 used of 80, the difference would
    // wrap round to a huge allowance.
    return used_ <= budget_ && bytes <= budget_ - used_ && (!pool_ || pool_->Admits(bytes));
}

bool MemoryAccount::Allows(size_t bytes) {
    if (Admits(bytes)) return true;
    Refuse();
    return false;
}

void MemoryAccount::Add(size_t bytes) {
    used_ += bytes;
    if (pool_) pool_->Add(bytes);
}

void MemoryAccount::Remove(size_t bytes) {
    used_ -= std::min(used_, bytes);
    if (pool_) pool_->Remove(bytes);
    // A page that gives back a little and asks again is told of once; one that let go of half is anew.
    if (used_ <= budget_ / 2) told_ = false;
}

void MemoryAccount::Refuse() {
    if (told_) return;
    // Set before the call, so a handler that causes another refusal is not entered again.
    told_ = true;
    if (refused_) refused_(*this);
}

MemoryCharge::MemoryCharge(MemoryCharge&& other) noexcept
    : account_(std::move(other.account_)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept {
    if (this != &other) {
        // The old bytes must go back before account_ is replaced, or the wrong account would be
        // credited.
        Give(bytes_);
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool MemoryCharge::Take(size_t bytes) {
    if (account_ && !account_->Allows(bytes)) return false;
    Force(bytes);
    return true;
}

void MemoryCharge::Force(size_t bytes) {
    bytes_ += bytes;
    if (account_) account_->Add(bytes);
}

void MemoryCharge::Give(size_t bytes) {
    bytes = std::min(bytes, bytes_);
    bytes_ -= bytes;
    if (account_) account_->Remove(bytes);
}

bool MemoryCharge::Replace(size_t from, size_t to) {
    // Shrinking is never refused.
    if (to <= from) {
        Give(from - to);
        return true;
    }
    return Take(to - from);
}

}  // namespace platform
