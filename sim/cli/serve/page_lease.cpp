/*
 * Hands out the lease, renews it and takes it back under one mutex. Age is checked only in
 * claim(), so a page that renews late keeps its lease unless another page has claimed it
 * meanwhile.
 */
#include "sim/cli/serve/page_lease.h"

#include "sim/cli/serve/http_guard.h"

namespace fennrake_host::live {

std::optional<std::string> PageLease::claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!id_.empty() && now - renewed_ < kLifetime) {
        return std::nullopt;
    }
    id_ = randomToken();
    renewed_ = now;
    return id_;
}

// The caller must hold mutex_. The empty check keeps an empty id from matching a lease given back.
bool PageLease::holds(const std::string& id) const {
    return !id_.empty() && sameSecret(id, id_);
}

bool PageLease::renew(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!holds(id)) {
        return false;
    }
    renewed_ = std::chrono::steady_clock::now();
    return true;
}

bool PageLease::release(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!holds(id)) {
        return false;
    }
    id_.clear();
    return true;
}

}  // namespace fennrake_host::live
