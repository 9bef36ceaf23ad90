// The service registry behind the host's lookup function.
#include "sim/host/service_registry.h"

namespace sim {

// Lookups go through the names made missing, then the host's own, then the added tables;
// registering a name again replaces its earlier entry of the same sort.
void ServiceRegistry::addOwn(const std::string& name, Provider provider) {
    own_[name] = std::move(provider);
}

void ServiceRegistry::addTable(const std::string& name, void* table) {
    added_[name] = table;
}

void ServiceRegistry::setMissing(const std::string& name, bool missing) {
    if (missing) {
        missing_.insert(name);
    } else {
        missing_.erase(name);
    }
}

void* ServiceRegistry::find(const std::string& name) const {
    if (missing_.count(name) != 0)
        return nullptr;
    // The provider runs anew on each such lookup, and its answer stands even when null.
    if (auto own = own_.find(name); own != own_.end())
        return own->second();
    auto added = added_.find(name);
    return added != added_.end() ? added->second : nullptr;
}

}  // namespace sim
