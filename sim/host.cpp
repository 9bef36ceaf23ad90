// Host: the composition of the substitute host. It owns its parts (sim/host/host_parts.h),
// registers every service of the contract under its name, and keeps the logs that tests read.
// Each service answers in its own file below sim/services/; the command texts the module runs
// are carried out in sim/host/layout_commands.cpp.
#include "sim/host.h"

#include "sim/host/host_parts.h"
#include "sim/host/layout_commands.h"

namespace sim {

namespace {

// The parts of the host that lookup and enterCall reach, kept at file level because lookup is
// given no host argument. Not owned; null while no host is current.
HostParts* current = nullptr;

}  // namespace

HostParts* currentHostParts() {
    return current;
}

void setCurrentHostParts(HostParts* parts) {
    current = parts;
}

// Counts a call in total and, unless counter is null, in the field it points to: passing keyReads
// adds 1 to both total and keyReads. Without a current host nothing is counted and the result is
// null.
HostParts* enterCall(uint64_t CallCounts::*counter) {
    HostParts* parts = current;
    if (parts != nullptr) {
        ++parts->host.calls.total;
        if (counter != nullptr)
            ++(parts->host.calls.*counter);
    }
    return parts;
}

// Sets parts even when the item is refused, so a null item with non-null parts means checkedItem
// gave none, while null parts mean no host is current. A refused call is still counted.
Item* enterItemCall(HostParts*& parts, ItemId id, const char* operation,
                    uint64_t CallCounts::*counter) {
    parts = enterCall(counter);
    return parts != nullptr ? parts->handles.checkedItem(id, operation) : nullptr;
}

// Runs while Host is still being constructed: scene_ is declared before parts_ and is already
// bound, but record_ and violations_ do not exist yet and must not be touched here. The lambdas
// keep this, so the object has to stay at its address.
HostParts::HostParts(Host& owner) : host(owner), scene(owner.scene()), handles(owner) {
    // The interface and scene records are refreshed from the scene at every lookup.
    services.addOwn(FENNRAKE_SERVICE_PRODUCT, [this] { return productInfo(scene); });
    services.addOwn(FENNRAKE_SERVICE_INTERFACE, [this] {
        refreshState();
        return &interfaceInfo.record;
    });
    services.addOwn(FENNRAKE_SERVICE_SCENE, [this] {
        refreshState();
        return &sceneInfo.record;
    });
    services.addOwn(FENNRAKE_SERVICE_MESSAGES, [this] { return &messages.table; });
    services.addOwn(FENNRAKE_SERVICE_ENVELOPES, [this] { return &envelopes.table; });
    services.addOwn(FENNRAKE_SERVICE_CHANNELS, [this] { return &channelInfo.table; });
    services.addOwn(FENNRAKE_SERVICE_ITEMS, [this] { return &itemInfo.table; });
    services.addOwn(FENNRAKE_SERVICE_OBJECTS, [this] { return &objectInfo.table; });
    services.addOwn(FENNRAKE_SERVICE_BONES, [this] { return &boneInfo.table; });
}

void HostParts::refreshState(SelectionCheck check) {
    // The selection goes first because interfaceInfo is refreshed from it.
    selection.sync(scene.selection, check);
    interfaceInfo.refresh(scene, selection);
    sceneInfo.refresh(scene);
}

// ---- Host ----------------------------------------------------------------------------------

Host::Host(Scene& scene) : scene_(scene), parts_(std::make_unique<HostParts>(*this)) {
    record_.hostData = this;
    record_.runCommand = &runLayoutCommandEntry;
    parts_->refreshState();
}

Host::~Host() {
    // Another host may be current by now and must stay so; only a pointer to this host's own parts
    // would dangle.
    if (current == parts_.get())
        current = nullptr;
}

GlobalLookup Host::globalLookup() const {
    return &Host::lookup;
}

CommandRecord* Host::commandRecord() {
    return &record_;
}

void Host::makeCurrent() {
    current = parts_.get();
    parts_->refreshState();
}

void Host::beginRun() {
    makeCurrent();
    // makeCurrent has already synced the selection with the scene; the refresh after the release
    // fills the records again from the selection as it then stands.
    parts_->selection.releaseOutgrown();
    parts_->refreshState();
}

void Host::setMissing(const std::string& serviceName, bool missing) {
    parts_->services.setMissing(serviceName, missing);
}

void Host::addService(const std::string& serviceName, void* table) {
    parts_->services.addTable(serviceName, table);
}

const std::vector<CommandEntry>& Host::commands() const {
    return parts_->commandLog.entries();
}

CommandLog Host::takeCommandLog() {
    CommandLog log = std::move(parts_->commandLog);
    // A moved-from log has no guaranteed contents, so it is cleared before further commands are
    // logged.
    parts_->commandLog.clear();
    return log;
}

std::vector<std::string> Host::commandTexts() const {
    std::vector<std::string> texts;
    texts.reserve(parts_->commandLog.size());
    for (const CommandEntry& entry : commands())
        texts.push_back(entry.text);
    return texts;
}

const std::vector<Message>& Host::messages() const {
    return parts_->messages.shown;
}

void Host::recordViolation(const std::string& what) {
    violations_.push_back(what);
}

void Host::reserveCommandLog(size_t commands, size_t bytesPerCommand) {
    parts_->commandLog.reserve(commands, bytesPerCommand);
}

void Host::keepChangesIn(ChangeJournal* journal) {
    parts_->journal = journal;
}

void Host::clearLogs() {
    parts_->commandLog.clear();
    parts_->messages.shown.clear();
    violations_.clear();
    calls = CallCounts{};
}

void* Host::lookup(const char* name, int32_t) {
    HostParts* parts = current;
    // Without a host there is nowhere to record a violation, so this is answered before the name
    // is checked.
    if (parts == nullptr)
        return nullptr;
    if (name == nullptr) {
        parts->host.recordViolation("globalLookup: null service name");
        return nullptr;
    }
    return parts->services.find(name);
}

}  // namespace sim
