// Which page drives the dialog: one page at a time holds a lease, an id of its own that it
// keeps in its memory only (so a duplicated tab, which copies the page's storage, does not get
// it). The page renews it while open and gives it back when closed; a new page may take the
// dialog over once the lease was given back or was not renewed for a while (the old page is
// gone). A page whose lease was taken over is refused from then on.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace fennrake_host::live {

class PageLease {
  public:
    // How long a lease lasts without being renewed (the page renews it every 2 s).
    static constexpr std::chrono::seconds kLifetime{8};

    // A new lease for the page asking, or nullopt while another page holds one.
    std::optional<std::string> claim();
    // True when `id` is the lease in force; it is renewed.
    bool renew(const std::string& id);
    // Gives the lease back; false when `id` is not the lease in force.
    bool release(const std::string& id);

  private:
    bool holds(const std::string& id) const;

    std::mutex mutex_;
    std::string id_;  // empty while no page holds the dialog
    std::chrono::steady_clock::time_point renewed_;
};

}  // namespace fennrake_host::live
