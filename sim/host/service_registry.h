// The service registry: what the lookup function handed to the module answers for a name.
//
// The host's own services are registered with a provider (a table, or a record refreshed from
// the scene first, or the "Product Info" number); tables from outside (the panel and menu
// services) with addTable. A name made missing answers null whatever is registered for it; the
// host's own services come before tables added under the same name.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

namespace sim {

class ServiceRegistry {
  public:
    using Provider = std::function<void*()>;

    void addOwn(const std::string& name, Provider provider);
    void addTable(const std::string& name, void* table);
    void setMissing(const std::string& name, bool missing);

    // What the lookup answers for the name; null for a missing or unknown service.
    void* find(const std::string& name) const;

  private:
    std::map<std::string, Provider> own_;
    std::map<std::string, void*> added_;
    std::set<std::string> missing_;
};

}  // namespace sim
