// The substitute host: hands a loaded module the same C tables and records that Layout does,
// carries out the commands the module sends on its scene, and records what crossed the
// boundary (command texts, messages, and any misuse of a handle by the module).
// docs/substitute-host.md maps its files: one per service below sim/services/, the shared
// registries below sim/host/, the panel and menu services below sim/panel/.
//
// Services: the nine services of the contract, one file each below sim/services/ ("Product
// Info" in product_info.cpp, item walks in item_info.cpp, ...), and any table registered with
// addService. The interface and scene records are refreshed from the scene at every lookup and
// after every accepted command; the selection they hand out is one 0-terminated list that the
// host updates in place (sim/host/selection_list.h).
//
// Handles (sim/host/handle_registry.h): channel groups, channels and envelopes are host-owned
// records, so a handle of the wrong kind or of an item no longer in the scene is recognised;
// key handles are checked with Envelope::contains. Every misuse (null, foreign or stale
// handle, unknown item, key parameter outside 0..9, null value pointer, transform code other
// than 1/5/6, or 1/5 for bone initial vectors) is recorded in violations() with the
// operation's name and answered with null or 0; nothing of the scene changes.
//
// Commands (runCommand, sim/host/layout_commands.h): "Refresh", "DynamicUpdate n",
// "SelectItem", "AddToSelection", "Limit<code>" and "<code>Limits a b". Anything else, or any
// malformed text, is recorded as refused and changes nothing. Every text is recorded in order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "module/host_contract.h"
#include "sim/scene.h"

namespace sim {

struct HostParts;
class ChangeJournal;

class CommandLog;

struct CommandEntry {
    std::string text;
    bool accepted = true;  // false: unknown or malformed command (refused, nothing changed)
};

struct Message {
    enum class Kind { Notice, Error, Warning };
    Kind kind;
    std::string text;                   // exact bytes
    std::optional<std::string> second;  // null second text: nullopt
};

// How many times the module called each kind of host operation (benchmarks read these).
struct CallCounts {
    uint64_t total = 0;
    uint64_t keyReads = 0;   // readKeyParam
    uint64_t keyWrites = 0;  // writeKeyParam
    uint64_t keyAdds = 0;
    uint64_t keyRemoves = 0;
    uint64_t keySearches = 0;  // keyAtTime, keyAfter, keyBefore
    uint64_t evaluations = 0;  // envelopeValueAt, channelValueAt
    uint64_t names = 0;        // itemName, objectAltName
};

class Host {
  public:
    explicit Host(Scene& scene);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Scene& scene() { return scene_; }

    // The lookup function handed to the module. Calls reach the host that is current
    // (the one running a command, see Module::run, or made current by makeCurrent).
    GlobalLookup globalLookup() const;
    CommandRecord* commandRecord();
    void makeCurrent();
    // Begins a command's run (Module::run does this): makes the host current and releases the
    // selection lists handed out during the previous run.
    void beginRun();

    // Makes a service look missing (globalLookup gives null for it).
    void setMissing(const std::string& serviceName, bool missing = true);
    // Registers an extra service table (the panel and menu services register themselves).
    void addService(const std::string& serviceName, void* table);

    // The command log in the order the texts were run, brought up to date from the compact
    // log by every call (read it again after running more commands).
    const std::vector<CommandEntry>& commands() const;
    std::vector<std::string> commandTexts() const;
    // The compact log itself, handed over (the host's log is empty afterwards): a report of
    // millions of commands keeps them in the log's few bytes per command.
    CommandLog takeCommandLog();
    const std::vector<Message>& messages() const;
    // Misuse by the module: a null or foreign handle passed to the host, and the like.
    const std::vector<std::string>& violations() const { return violations_; }
    void recordViolation(const std::string& what);
    void clearLogs();
    // Makes room in the command log for this many texts of this many bytes on average ahead
    // of a run, so that a benchmark does not time the log's own growth.
    void reserveCommandLog(size_t commands, size_t bytesPerCommand);
    // Notes in `journal` what every later write of keys or limits finds before it writes (null:
    // no longer). The journal must outlive the host's use of it.
    void keepChangesIn(ChangeJournal* journal);

    CallCounts calls;

  private:
    static void* lookup(const char* name, int32_t use);

    Scene& scene_;
    std::unique_ptr<HostParts> parts_;  // services, registries, logs (sim/host/host_parts.h)
    CommandRecord record_{};
    std::vector<std::string> violations_;
};

// A module file loaded from disk (dlopen, or LoadLibrary on Windows).
class Module {
  public:
    static std::unique_ptr<Module> load(const std::string& path, std::string* error = nullptr);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const ModuleDescriptor* descriptor() const { return descriptor_; }
    void* symbol(const char* name) const;
    // The server record of a command, or null.
    const ServerRecord* server(const std::string& name) const;
    // Activates the named command on the host; -1 when the module has no such command.
    int32_t run(const std::string& command, Host& host) const;

  private:
    Module() = default;
    void* handle_ = nullptr;
    const ModuleDescriptor* descriptor_ = nullptr;
};

// The module file the tests and tools load by default: $FENNRAKE_MODULE when set, otherwise
// Fennrake.p in the folder of the running program.
std::string defaultModulePath();
// The fault-injection build beside it (Fennrake-faults.p).
std::string faultModulePath();

}  // namespace sim
