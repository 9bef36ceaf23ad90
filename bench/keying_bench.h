// The keying modes on rigs, white-box: a KeyingContext filled from the substitute host's tables
// the way the keying command fills it, the settings of a confirmed dialog, then runKeyingMode.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/measure.h"
#include "bench/rig.h"
#include "keying/context.h"
#include "keying/settings.h"
#include "sim/host.h"

namespace bench {

struct KeyingFixture {
    sim::Scene scene;
    std::unique_ptr<sim::Host> host;
    fennrake::KeyingContext context{};
    fennrake::Selection selection;
};

// The settings the modes of these benchmarks run with: every slot a target, X, H and B
// reversed (a mirror), limits applied, curve "Default".
fennrake::KeyingSettings benchmarkSettings(fennrake::KeyingMode mode, const RigShape& shape);

// Builds the rig, a host over it, and fills the context as the keying command does after a
// confirmed dialog (services, frame rate, build, limits reader, selection, current values of
// the last item, then the dialog's targets, reverse toggles, shape and entered values).
// `settings` become the module's keying settings.
std::unique_ptr<KeyingFixture> makeKeyingFixture(const RigShape& shape,
                                                 const fennrake::KeyingSettings& settings);

// Runs the settings' mode once on a fixture and returns the timed figures; `error` is set when
// the run did not do the work measured (out of memory, nothing found, host violations).
RunFigures runKeyingOnce(KeyingFixture& fixture);

// The rig sizes of the modes: about 10^4, 10^5 and 10^6 keys handled.
RigShape rangeModeShape(int sizeIndex);
RigShape singleFrameModeShape(int sizeIndex);

// Keys one run of the mode handles on the rig (read and written for the range modes, written
// for the single-frame ones).
double keysHandled(fennrake::KeyingMode mode, const RigShape& shape);

// The rig of the long-channel sequence copy (memory case): 10 items x 10,000 keys/channel.
RigShape longChannelShape();
inline constexpr const char* kLongChannelCopy = "3: Copy Sequence, long channels";

// The middle size's work in a scene as big as the big size's.
inline constexpr const char* kSetValueFootprint = "1: Set Value, in a 10x smaller scene";
inline constexpr const char* kCopySequenceFootprint = "3: Copy Sequence, in a 10x scene";

void registerKeyingBenchmarks();

}  // namespace bench
