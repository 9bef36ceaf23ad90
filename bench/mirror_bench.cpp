/*
 * Times two lookups of mirror partners over one shared bone rig and records how they compare. Both
 * cases go through the same run function, which takes the lookup as a function pointer, so they
 * differ only in that pointer, the label and the iteration count. The fixture is built on first
 * use and kept, with the host's call counters reset before each measured call. Whichever case runs
 * first also makes one untimed pass that fills the shared facts, which stay unmeasured until then.
 */
#include "bench/mirror_bench.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bench/measure.h"
#include "bench/rig.h"
#include "limits/mirror.h"
#include "module/fault_seam.h"
#include "module/host.h"
#include "sim/host.h"

namespace bench {

namespace {

using Lookup = bool (*)(const HostItems*, const HostObjects*, const ItemId*, ItemId*, size_t,
                        int32_t);

// 2,000 bones of one object in mirror pairs, all selected: every bone is an input and a
// candidate. Built once; the lookups change nothing.
struct MirrorFixture {
    sim::Scene scene;
    std::unique_ptr<sim::Host> host;
    const HostItems* items = nullptr;
    const HostObjects* objects = nullptr;
    std::vector<ItemId> input;
};

MirrorFixture& mirrorFixture() {
    static std::unique_ptr<MirrorFixture> fixture;
    if (fixture == nullptr) {
        fixture = std::make_unique<MirrorFixture>();
        RigShape shape;
        shape.items = kMirrorBones;
        shape.keysPerChannel = 1;
        // As many bones per object as there are items, so a single object owns the whole rig and
        // one owner's candidates cover every input.
        shape.bonesPerObject = kMirrorBones;
        buildRig(fixture->scene, shape);
        fixture->host = std::make_unique<sim::Host>(fixture->scene);
        fixture->host->makeCurrent();
        const GlobalLookup lookup = fixture->host->globalLookup();
        fixture->items = fennrake::lookupService<HostItems>(lookup, FENNRAKE_SERVICE_ITEMS);
        fixture->objects = fennrake::lookupService<HostObjects>(lookup, FENNRAKE_SERVICE_OBJECTS);
        fixture->input = fixture->scene.selection;
    }
    return *fixture;
}

// A copy of the host's item table whose itemName counts the calls per item.
struct NameCounter {
    static inline const HostItems* real = nullptr;
    static inline std::unordered_map<ItemId, int64_t> calls;
    static const char* itemName(ItemId item) {
        ++calls[item];
        return real->itemName(item);
    }
};

// Follows the host's chain until item 0, which ends it; a first candidate of 0 gives a count of 0.
int64_t countCandidates(const HostItems* items, ItemId firstCandidate) {
    int64_t n = 0;
    for (ItemId c = firstCandidate; c != 0; c = items->itemAfter(c)) {
        ++n;
    }
    return n;
}

MirrorFacts& facts() {
    static MirrorFacts f;
    return f;
}

void countNameCalls(MirrorFixture& fixture) {
    MirrorFacts& f = facts();
    if (f.measured || fixture.items == nullptr || fixture.objects == nullptr) {
        return;
    }
    // Only this copy gets the counting entry, so the host's own table, which the timed runs use,
    // stays unchanged.
    HostItems counting = *fixture.items;
    NameCounter::real = fixture.items;
    NameCounter::calls.clear();
    counting.itemName = &NameCounter::itemName;
    const size_t n = fixture.input.size();
    std::vector<ItemId> indexed(n, 0);
    std::vector<ItemId> walked(n, 0);
    fixture.host->calls = {};
    fennrake::findMirrorPartners(&counting, fixture.objects, fixture.input.data(), indexed.data(),
                                 n, 0);
    // Read before the walk below, which uses the same host and would add its own name calls to
    // this counter.
    f.nameCalls = static_cast<int64_t>(fixture.host->calls.names);
    for (const auto& [item, calls] : NameCounter::calls) {
        f.mostNameCallsPerItem = std::max(f.mostNameCallsPerItem, calls);
    }
    fennrake::findMirrorPartnersByWalk(fixture.items, fixture.objects, fixture.input.data(),
                                       walked.data(), n, 0);
    f.inputs = static_cast<int64_t>(n);
    const ItemId owner = fennrake::boneOwner(fixture.input.front());
    f.candidates = countCandidates(fixture.items, fixture.items->firstItemOfKind(3, owner));
    // A partner of 0 means none was found, so the predicate counts the nonzero ids.
    f.partnersFound = std::count_if(indexed.begin(), indexed.end(), [](ItemId p) { return p; });
    f.sameAsWalk = indexed == walked;
    // Set last, so later runs return early and the facts are gathered once.
    f.measured = true;
}

// `long call`: the plain walk takes seconds, so it gets the few iterations of the big sizes.
void registerLookup(const char* id, const char* label, Lookup lookup, bool longCall) {
    Measurement spec;
    spec.command = label;
    // The index picks the iterations in registerCase: 2 gives the walk 9 runs, 0 gives the indexed
    // lookup 30.
    spec.sizeIndex = longCall ? 2 : 0;
    spec.unit = "item";
    spec.work = kMirrorBones;
    spec.items = kMirrorBones;
    spec.keysPerChannel = 1;
    const std::string key = std::string("mirror.") + id + "/" + std::to_string(kMirrorBones);
    registerCase(key, spec, [lookup]() {
        RunFigures figures;
        MirrorFixture& fixture = mirrorFixture();
        if (fixture.items == nullptr || fixture.objects == nullptr) {
            figures.error = "the substitute host lacks the item or object service";
            return figures;
        }
        countNameCalls(fixture);
        // Fresh zeros for each run, so a slot the lookup leaves unwritten shows up below as a
        // missing partner instead of keeping an earlier answer.
        std::vector<ItemId> partners(fixture.input.size(), 0);
        fixture.host->makeCurrent();
        // Clears what the counting pass and earlier runs added, so hostCalls holds the calls of
        // this run alone.
        fixture.host->calls = {};
        fennrakeSetAllocationFailure(0, 0);
        const bool ok = timeRun(figures, [&] {
            return lookup(fixture.items, fixture.objects, fixture.input.data(), partners.data(),
                          partners.size(), 0);
        });
        figures.pluginPeakBytes = fennrakeAllocationPeakBytes();
        figures.hostCalls = static_cast<double>(fixture.host->calls.total);
        if (!ok) {
            figures.error = "the lookup ran out of memory";
        } else if (std::find(partners.begin(), partners.end(), ItemId{0}) != partners.end()) {
            figures.error = "a bone's partner was not found";
        } else if (!fixture.host->violations().empty()) {
            figures.error = "host violation: " + fixture.host->violations().front();
        }
        return figures;
    });
}

}  // namespace

const MirrorFacts& mirrorFacts() {
    return facts();
}

void registerMirrorBenchmarks() {
    registerLookup("findMirrorPartners", "findMirrorPartners", &fennrake::findMirrorPartners,
                   false);
    registerLookup("findMirrorPartnersByWalk", "findMirrorPartnersByWalk",
                   &fennrake::findMirrorPartnersByWalk, true);
}

}  // namespace bench
