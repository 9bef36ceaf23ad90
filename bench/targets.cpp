/*
 * Turns the figures gathered by the benchmark cases into a table of cases and a list of PASS/FAIL
 * judgements. A section looks up stored measurements by text key, or takes a record of facts,
 * forms a ratio or a bound, prints it beside its limit and passes the outcome through verdict().
 * The judging sections share one Tally, from which printTargets() takes its closing line and its
 * result. The keys spelled here must agree with those the cases are stored under, and the cases
 * must have run before printing, since one with no runs counts as absent.
 */
#include "bench/targets.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench/batch_bench.h"
#include "bench/keying_bench.h"
#include "bench/measure.h"
#include "bench/mirror_bench.h"
#include "bench/scene_file_bench.h"
#include "keying/modes.h"
#include "keying/primitives.h"

namespace bench {

namespace {

// Growth allowed for ten times the work: 11 times the time (10% above linear, room for the
// host's O(log n) key index and for cache effects, not for a quadratic step).
constexpr double kLinearSlack = 1.1;
// The host calls a command makes must grow with the work alone. 3% allows for the calls made
// once per run or per channel (service lookups, the ends of a range), which weigh differently
// on channels of 11 and of 111 keys.
constexpr double kCallSlack = 1.03;
// A lower bound, unlike the growth and memory limits: the walk's time divided by the indexed time
// must reach it, so raising the number makes the target stricter.
constexpr double kMirrorSpeedup = 50.0;
// Upper bound on the module's fastest time divided by that of the direct calls. It is applied to
// the largest size alone; the smaller sizes are printed for information.
constexpr double kCopyOverBaseline = 2.0;
// What a sequence copy may hold per target item: its CopyTarget and room for a list of item
// ids or two; and a fixed allowance for the small working blocks of a run.
constexpr double kPerItemBytes = sizeof(fennrake::CopyTarget) + 2 * sizeof(ItemId);
constexpr double kFixedBytes = 1024;
// A batch over many scenes on every processor: at least this share of one processor's speed
// per processor; the batch process may grow this much for ten times the scenes (it keeps
// their paths); its largest process is one scene's run, this much above the same run alone.
constexpr double kBatchShare = 0.8;
// With 1,000 scenes set against 100, this leaves about 1,165 bytes for each of the 900 extra
// scenes: enough for a path and its bookkeeping, not for keeping scene contents.
constexpr double kBatchGrowthBytes = 1024.0 * 1024.0;
constexpr double kBatchLargest = 1.25;

// Counts judgements, not printed lines or sections: a growth line adds two, one for time and one
// for calls. A section can add to `missing` after it has already added a pass or a fail.
struct Tally {
    int pass = 0;
    int fail = 0;
    int missing = 0;
};

// Has a side effect besides choosing the word: the outcome is counted on the call. Call it once
// per judgement, and keep the returned text if it is needed again, or the totals at the end go
// wrong.
const char* verdict(bool ok, Tally& tally) {
    // The conditional yields the chosen counter itself, not a copy, so the increment lands in
    // `tally`.
    ++(ok ? tally.pass : tally.fail);
    return ok ? "PASS" : "FAIL";
}

// An unknown key and a case that was entered but has no runs both give null, so callers need one
// test before they divide by the figures. The pointer leads into the stored measurements and is
// not owned by the caller.
const Measurement* find(const std::string& key) {
    const auto it = measurements().find(key);
    return it == measurements().end() || it->second.runs == 0 ? nullptr : &it->second;
}

// Every command's cases by size: the keying modes and the end-to-end commands.
std::map<std::string, std::map<int, const Measurement*>> commandsBySize() {
    // The inner map is ordered by size index, which lets printLinearGrowth() find the next larger
    // size by asking for index + 1.
    std::map<std::string, std::map<int, const Measurement*>> table;
    for (const auto& [key, m] : measurements()) {
        // rfind with position 0 can match at the very start alone, so this is a prefix test. It
        // keeps out the "footprint.", "baseline.", "mirror." and "scenefile." cases, which are not
        // steps of one command's size series.
        const bool command = key.rfind("mode.", 0) == 0 || key.rfind("command.", 0) == 0;
        if (command && m.runs > 0) {
            // Grouping goes by the command's name, not by the key. Two cases with the same command
            // and size index would share this slot, and the one visited later would stay.
            table[m.command][m.sizeIndex] = &m;
        }
    }
    return table;
}

// Compares neighbouring sizes of one command and judges time and host calls separately, so a
// command can pass one and fail the other.
void printLinearGrowth(std::FILE* out, Tally& tally) {
    std::fprintf(out,
                 "\nLinear growth: at 10x the work, time at most %.0fx (fastest runs); host "
                 "calls at most %.2fx\n",
                 10 * kLinearSlack, 10 * kCallSlack);
    std::fprintf(out, "  %-28s %-19s %7s %7s %7s %10s %10s  %-5s %s\n", "command", "work (units)",
                 "work x", "time x", "calls x", "per unit", "per unit", "time", "calls");
    for (const auto& [command, sizes] : commandsBySize()) {
        for (const auto& [size, small] : sizes) {
            // Sizes 0, 1 and 2 give the pairs 0-1 and 1-2; the largest has no successor and ends
            // the series without a line of its own.
            const auto next = sizes.find(size + 1);
            if (next == sizes.end()) {
                continue;
            }
            const Measurement* big = next->second;
            // The ratio of work is measured rather than taken as 10, because a step between sizes
            // need not be exactly tenfold. For a work ratio of 9.8 the limits become 10.78 for
            // time and about 10.09 for calls, while the heading quotes those for 10.
            const double workRatio = big->work / small->work;
            const double timeRatio = big->bestSeconds / small->bestSeconds;
            const double callRatio = big->hostCalls / small->hostCalls;
            char works[40];
            std::snprintf(works, sizeof works, "%.3g -> %.3g", small->work, big->work);
            // Both verdicts are taken before printing, so their order in the tally does not depend
            // on the order in which the arguments of fprintf are evaluated.
            const char* timeVerdict = verdict(timeRatio <= kLinearSlack * workRatio, tally);
            const char* callVerdict = verdict(callRatio <= kCallSlack * workRatio, tally);
            std::fprintf(out, "  %-28s %-19s %7.2f %7.2f %7.2f %8.1fns %8.1fns  %-5s %s\n",
                         command.c_str(), works, workRatio, timeRatio, callRatio,
                         small->bestPerUnit() * 1e9, big->bestPerUnit() * 1e9, timeVerdict,
                         callVerdict);
        }
    }
}

// The middle size's work (1,000 items selected) in a scene of 1,000 and of 10,000 items: how
// much of the cost per unit comes from the scene's size alone (the host's memory) rather than
// from the work.
void printFootprint(std::FILE* out) {
    // Each row pairs the same selection in two scene sizes, so the selected work stays equal while
    // the scene grows. `big` names the case with all 10,000 items selected and may be null, which
    // leaves out the closing bracket. A key that matches no stored case makes its row disappear,
    // so renaming a case means changing it here too.
    const struct {
        const char* label;
        const char* inSmallScene;
        const char* inBigScene;
        const char* big;
    } rows[] = {
        {"1: Set Value", "footprint.SetValue/1000x11", "mode.SetValue/1000of10000x11",
         "mode.SetValue/10000x11"},
        {"3: Copy Sequence", "mode.CopySequence/1000x11", "footprint.CopySequence/1000of10000x11",
         nullptr},
        {"Reset_Position", "footprint.Reset_Position/1000x11", "command.Reset_Position/1000",
         "command.Reset_Position/10000"},
    };
    bool header = false;
    // These lines are informative: no limit is applied and the tally is not touched, so an absent
    // case does not affect the result of the run.
    for (const auto& row : rows) {
        const Measurement* small = find(row.inSmallScene);
        const Measurement* large = find(row.inBigScene);
        if (small == nullptr || large == nullptr) {
            continue;
        }
        // The heading waits for the first row that has both cases, so a filtered run without them
        // prints no empty block.
        if (!header) {
            std::fprintf(out, "  scene size alone (1,000 items selected, per unit):\n");
            header = true;
        }
        const Measurement* big = row.big != nullptr ? find(row.big) : nullptr;
        std::fprintf(out, "    %-34s %8.1fns in 1,000 items, %8.1fns in 10,000 items", row.label,
                     small->bestPerUnit() * 1e9, large->bestPerUnit() * 1e9);
        if (big != nullptr) {
            std::fprintf(out, " (10,000 selected: %.1fns)", big->bestPerUnit() * 1e9);
        }
        std::fprintf(out, "\n");
    }
}

void printMirror(std::FILE* out, Tally& tally) {
    std::fprintf(out, "\nMirror lookup, %d bones selected among %d candidates\n", kMirrorBones,
                 kMirrorBones);
    // Built from the same constant as the heading, so changing the number of bones moves the
    // lookup keys along with it.
    const std::string suffix = std::string("/") + std::to_string(kMirrorBones);
    const Measurement* indexed = find(std::string("mirror.findMirrorPartners") + suffix);
    const Measurement* walk = find(std::string("mirror.findMirrorPartnersByWalk") + suffix);
    if (indexed == nullptr || walk == nullptr) {
        std::fprintf(out, "  not measured\n");
        ++tally.missing;
        return;
    }
    // The slower method is on top, so bigger is better: a walk of 100 ms against 1.6 ms indexed
    // gives 62.5 and passes, against 2.5 ms it gives 40 and fails.
    const double speedup = walk->bestSeconds / indexed->bestSeconds;
    std::fprintf(out, "  indexed %.3f ms, walk %.3f ms: %.0fx faster (at least %.0fx)  %s\n",
                 indexed->bestSeconds * 1e3, walk->bestSeconds * 1e3, speedup, kMirrorSpeedup,
                 verdict(speedup >= kMirrorSpeedup, tally));
    const MirrorFacts& f = mirrorFacts();
    // The counts of name calls are kept apart from the timings. If they are absent, the speed
    // judgement above still stands, and the two checks below are entered as one missing target.
    if (!f.measured) {
        std::fprintf(out, "  name calls not counted\n");
        ++tally.missing;
        return;
    }
    // Every bone is both an input and a candidate: its name may be asked once in each role.
    const bool onceEach = f.mostNameCallsPerItem <= 2 && f.nameCalls <= f.inputs + f.candidates;
    // The total and the maximum per item catch different things. With 1,000 inputs and 1,000
    // candidates the total may reach 2,000, so one bone asked three times would hide in it; the
    // limit of 2 per item exposes that bone.
    std::fprintf(out,
                 "  name calls %lld for %lld inputs + %lld candidates, at most %lld per item "
                 "(once as input, once as candidate)  %s\n",
                 static_cast<long long>(f.nameCalls), static_cast<long long>(f.inputs),
                 static_cast<long long>(f.candidates),
                 static_cast<long long>(f.mostNameCallsPerItem), verdict(onceEach, tally));
    // Agreement with the walk is not enough, as both could miss the same partners. The line can
    // therefore say "yes" and still end in FAIL when fewer partners than inputs were found.
    std::fprintf(out, "  partners found %lld of %lld, same as the walk: %s  %s\n",
                 static_cast<long long>(f.partnersFound), static_cast<long long>(f.inputs),
                 f.sameAsWalk ? "yes" : "no",
                 verdict(f.sameAsWalk && f.partnersFound == f.inputs, tally));
}

// One measurement carries both sides of the comparison: its plain fields describe the direct
// calls, its paired fields the module's runs made in alternation with them.
void printCopyBaseline(std::FILE* out, Tally& tally) {
    std::fprintf(out,
                 "\n\"3: Copy Sequence\" against the same host calls made directly (run in "
                 "alternation, fastest of each)\n");
    const Measurement* judged = nullptr;
    for (int size = 0; size < 3; ++size) {
        const Measurement* direct =
            find(std::string("baseline.CopySequenceDirect/") + rigName(rangeModeShape(size)));
        // A paired time of zero or less means there is no module time to compare. The size is then
        // skipped, and it counts as missing only if it is the judged one, through `judged` staying
        // null.
        if (direct == nullptr || direct->pairedBestSeconds <= 0.0) {
            continue;
        }
        const double ratio = direct->pairedBestSeconds / direct->bestSeconds;
        const bool isJudged = size == 2;  // the target is set for 10^6 keys
        if (isJudged) {
            judged = direct;
        }
        // verdict() is reached for the judged size alone, because the conditional evaluates just
        // the branch it picks; the "(info)" lines leave the tally as it was. A module time of 50
        // ms against 20 ms direct is 2.5: a FAIL at the largest size, a remark at the others.
        std::fprintf(out,
                     "  %.3g keys: module %.1f ms, direct %.1f ms, ratio %.2f (at most %.0f); "
                     "host calls/key %.2f vs %.2f  %s\n",
                     direct->work, direct->pairedBestSeconds * 1e3, direct->bestSeconds * 1e3,
                     ratio, kCopyOverBaseline, direct->pairedHostCalls / direct->work,
                     direct->hostCalls / direct->work,
                     isJudged ? verdict(ratio <= kCopyOverBaseline, tally) : "(info)");
    }
    if (judged == nullptr) {
        std::fprintf(out, "  10^6 keys not measured\n");
        ++tally.missing;
    }
}

// "Tallimorph" in each mode at its biggest size (10^5 selected items): the time per host call
// against the time per host call of the same host's calls made directly (the baseline of "3:
// Copy Sequence", 10^6 keys): what the dialog and the mode add to the host's own work.
constexpr double kCallCostOverDirect = 1.3;

// Dividing by host calls makes modes that call the host a different number of times comparable
// with one another and with the baseline, which copies sequences instead of running this command.
void printModeCallCost(std::FILE* out, Tally& tally) {
    std::fprintf(out,
                 "\n\"Tallimorph\" at 10^5 selected items: time per host call against the "
                 "direct host calls of the \"3: Copy Sequence\" baseline (at most %.1fx)\n",
                 kCallCostOverDirect);
    const Measurement* direct =
        find(std::string("baseline.CopySequenceDirect/") + rigName(rangeModeShape(2)));
    std::vector<const Measurement*> modes;
    for (const auto& [key, m] : measurements()) {
        // The prefix gathers the variants of the command without listing them, so a new one whose
        // key begins this way is judged as well.
        if (key.rfind("command.Tallimorph", 0) == 0 && m.sizeIndex == 2 && m.runs > 0) {
            modes.push_back(&m);
        }
    }
    if (modes.empty()) {
        return;
    }
    // Checked before dividing: a baseline without host calls has no time per call. This counts as
    // one missing target, however many modes were waiting for it.
    if (direct == nullptr || direct->hostCalls <= 0.0) {
        std::fprintf(out, "  the direct baseline: not measured\n");
        ++tally.missing;
        return;
    }
    // Example: 2 s over 10^7 direct calls is 200 ns a call. A mode at 250 ns has the ratio 1.25
    // and passes; at 270 ns it is 1.35 and fails.
    const double directPerCall = direct->bestSeconds / direct->hostCalls;
    for (const Measurement* m : modes) {
        const double perCall = m->bestSeconds / m->hostCalls;
        const double ratio = perCall / directPerCall;
        std::fprintf(
            out, "  %-34s %6.1f ns per call (%5.1f calls an item), direct %5.1f ns: %.2fx  %s\n",
            m->command.c_str(), perCall * 1e9, m->hostCalls / m->work, directPerCall * 1e9, ratio,
            verdict(ratio <= kCallCostOverDirect, tally));
    }
}

// The bound has room for the records of one channel, whatever the number of channels. A copy that
// gathered several channels before writing them would go over it once the keys are numerous enough
// to outweigh the fixed allowance.
void printCopyMemory(std::FILE* out, Tally& tally) {
    std::fprintf(out,
                 "\nSequence copy memory: peak at most one channel's records + key list + "
                 "%.0f B per target item + %.0f B\n",
                 kPerItemBytes, kFixedBytes);
    std::vector<const Measurement*> cases;
    for (const auto& entry : measurements()) {
        const Measurement& m = entry.second;
        // The long-channel case is judged by the same formula, with the channel term outweighing
        // the item term as keys per channel grow.
        if ((m.command == "3: Copy Sequence" || m.command == kLongChannelCopy) && m.runs > 0) {
            cases.push_back(&m);
        }
    }
    if (cases.empty()) {
        std::fprintf(out, "  not measured\n");
        ++tally.missing;
        return;
    }
    for (const Measurement* m : cases) {
        const double k = m->keysPerChannel;
        // Worked out in double, as is the rest of the bound, so large key counts cannot overflow
        // an int. For 11 keys it is 11 records and 12 handles.
        const double channel = k * sizeof(fennrake::KeyRecord) + (k + 1) * sizeof(KeyHandle);
        // One of the items is the source and needs no target entry: 1,000 items give 999 targets.
        const double perItems = (m->items - 1) * kPerItemBytes;
        const double bound = channel + perItems + kFixedBytes;
        const double peak = static_cast<double>(m->pluginPeakBytes);
        // A negative peak stands for no figure, which bytesText() shows as "-". Without the test
        // for it, such a value would lie below the bound and pass.
        std::fprintf(out,
                     "  %5d items x %5d keys: peak %10.0f B, bound %10.0f B (channel %.0f, "
                     "items %.0f)  %s\n",
                     m->items, m->keysPerChannel, peak, bound, channel, perItems,
                     verdict(m->pluginPeakBytes >= 0 && peak <= bound, tally));
    }
}

// Scene files: the 38.7 MiB rig against the floor and Python's json module, memory and size,
// byte-identical rewriting; the rig of few keys at 10^5 and 10^6 bones; and the whole run of
// fennrake-host at ten times the scene.
constexpr double kOverFloor = 1.3;
// A tenth of Python's time at most, so the run has to be at least ten times as fast.
constexpr double kOverPython = 0.1;
// Used for the JSON rig and for both bone-growth files. The .lws check has its own 4, in its text
// and in its test, so it does not follow a change here.
constexpr double kPeakOverFile = 4.0;

// Each group of facts has its own `measured` flag, and an absent group adds one to the missing
// count without stopping the groups after it.
void printSceneFiles(std::FILE* out, Tally& tally) {
    std::fprintf(out, "\nScene files (fennrake-host run ... --command Reset_Position --out)\n");
    const double mb = 1024.0 * 1024.0;
    const SceneFileFacts& f = sceneFileFacts();
    if (!f.measured) {
        std::fprintf(out, "  the 4,000-bone rig: not measured\n");
        ++tally.missing;
    } else {
        std::fprintf(out,
                     "  rig of %.1f MiB, median of %d rounds: read, run and write %.3f s; "
                     "fennrake-floor %.3f s: %.2fx of it (at most %.1fx)  %s\n",
                     f.fileBytes / mb, f.rounds, f.hostSeconds, f.floorSeconds, f.overFloor,
                     kOverFloor, verdict(f.overFloor <= kOverFloor, tally));
        std::fprintf(out,
                     "  the same against %s json.load + json.dump to a file %.3f s: %.3f of it "
                     "(at most %.1f)  %s\n",
                     f.python.c_str(), f.pythonSeconds, f.overPython, kOverPython,
                     verdict(f.overPython <= kOverPython, tally));
        // Relative to the file, so the limit follows the rig: a file of 38.7 MiB allows a peak of
        // 154.8 MiB.
        const double memory = static_cast<double>(f.hostPeakBytes) / f.fileBytes;
        std::fprintf(out, "  peak resident size %.1f MiB: %.2fx the file (at most %.0fx)  %s\n",
                     f.hostPeakBytes / mb, memory, kPeakOverFile,
                     verdict(memory <= kPeakOverFile, tally));
        // The limit of 1.5 stands both in the printed text and in the comparison below; change
        // them together.
        const double size = static_cast<double>(f.writtenBytes) / f.compactBytes;
        std::fprintf(out,
                     "  written %.1f MiB, Python's compact dump without defaults %.1f MiB: %.2fx "
                     "(at most 1.5x)  %s\n",
                     f.writtenBytes / mb, f.compactBytes / mb, size, verdict(size <= 1.5, tally));
        std::fprintf(out, "  the written scene run again: byte-identical %s  %s\n",
                     f.rewrittenIdentical ? "yes" : "no", verdict(f.rewrittenIdentical, tally));
    }
    const LwsFileFacts& l = lwsFileFacts();
    if (!l.measured) {
        std::fprintf(out, "  the rig as .lws: not measured\n");
        ++tally.missing;
    } else {
        // This is the median of the ratios taken round by round, so it need not equal the quotient
        // of the two times printed beside it.
        const double speed = l.overJson;
        std::fprintf(out,
                     "  rig as .lws, %.1f MB: read, run and write %.3f s; the JSON rig in the "
                     "same rounds %.3f s: %.2fx, median of the rounds' ratios (at most 1)  %s\n",
                     l.fileBytes / mb, l.lwsSeconds, l.jsonSeconds, speed,
                     verdict(speed <= 1.0, tally));
        const double memory = static_cast<double>(l.peakBytes) / l.fileBytes;
        std::fprintf(out, "  .lws peak resident size %.1f MB: %.2fx the file (at most 4x)  %s\n",
                     l.peakBytes / mb, memory, verdict(memory <= 4.0, tally));
        // Two properties share one judgement: rewriting the written file and converting .lws to
        // .lws must both reproduce the bytes, and a difference in either fails the line.
        std::fprintf(out,
                     "  the written .lws run again, and the .lws converted to .lws: "
                     "byte-identical %s  %s\n",
                     l.rewrittenIdentical && l.convertedIdentical ? "yes" : "no",
                     verdict(l.rewrittenIdentical && l.convertedIdentical, tally));
    }
    const BoneGrowthFacts& g = boneGrowthFacts();
    if (!g.measured) {
        std::fprintf(out, "  2 keys a channel, 10^5 and 10^6 bones: not measured\n");
        ++tally.missing;
    } else {
        // Memory is judged at both sizes against the respective file, so a peak that grows faster
        // than the file shows up at 10^6 bones even if 10^5 passes.
        const double smallMemory = static_cast<double>(g.smallPeakBytes) / g.smallFileBytes;
        const double bigMemory = static_cast<double>(g.bigPeakBytes) / g.bigFileBytes;
        std::fprintf(out,
                     "  2 keys a channel, 10^5 bones (%.1f MiB): peak %.1f MiB, %.2fx the file "
                     "(at most %.0fx)  %s\n",
                     g.smallFileBytes / mb, g.smallPeakBytes / mb, smallMemory, kPeakOverFile,
                     verdict(smallMemory <= kPeakOverFile, tally));
        std::fprintf(out,
                     "  2 keys a channel, 10^6 bones (%.1f MiB): peak %.1f MiB, %.2fx the file "
                     "(at most %.0fx)  %s\n",
                     g.bigFileBytes / mb, g.bigPeakBytes / mb, bigMemory, kPeakOverFile,
                     verdict(bigMemory <= kPeakOverFile, tally));
        std::fprintf(out,
                     "  2 keys a channel, 10^5 -> 10^6 bones, median of %d rounds: %.3f s -> "
                     "%.3f s, %.2fx (at most %.0fx)  %s\n",
                     g.rounds, g.smallSeconds, g.bigSeconds, g.growth, 10 * kLinearSlack,
                     verdict(g.growth <= 10 * kLinearSlack, tally));
    }
    // The names are the middle part of the keys, as in "scenefile.bones/10000". If one series is
    // absent the loop goes on, so the other is still judged.
    for (const char* what : {"bones", "selection"}) {
        const std::string prefix = std::string("scenefile.") + what + "/";
        const Measurement* small = find(prefix + "10000");
        const Measurement* big = find(prefix + "100000");
        if (small == nullptr || big == nullptr) {
            std::fprintf(out, "  %s 10^4 -> 10^5: not measured\n", what);
            ++tally.missing;
            continue;
        }
        // The work is taken as exactly tenfold here, so the limit is fixed at 11: 0.5 s growing to
        // 5.4 s is 10.8 and passes, to 5.6 s is 11.2 and fails.
        const double ratio = big->bestSeconds / small->bestSeconds;
        std::fprintf(out, "  %-9s 10^4 -> 10^5: %.3f s -> %.3f s, %.2fx (at most %.0fx)  %s\n",
                     what, small->bestSeconds, big->bestSeconds, ratio, 10 * kLinearSlack,
                     verdict(ratio <= 10 * kLinearSlack, tally));
    }
}

// fennrake-host batch over 1,000 scenes: every processor against one, and its memory against
// the number of scenes.
void printBatch(std::FILE* out, Tally& tally) {
    const BatchFacts& f = batchFacts();
    std::fprintf(out,
                 "\nBatch over %d scenes, one step (fennrake-host batch ... --out-dir, --jobs 1 "
                 "against --jobs %u)\n",
                 f.scenes, f.cores);
    if (!f.measured) {
        // The reason is added after a colon when the batch benchmark left one; otherwise the line
        // ends after "not measured".
        std::fprintf(out, "  not measured%s%s\n", f.error.empty() ? "" : ": ", f.error.c_str());
        ++tally.missing;
        return;
    }
    const double mb = 1024.0 * 1024.0;
    std::fprintf(out, "  scenes of %.0f KB; rounds (1 job / %u jobs):", f.sceneBytes / 1024.0,
                 f.cores);
    // The two lists are read in step, one entry per round, so the list for all jobs must be at
    // least as long as the list for one job.
    for (size_t i = 0; i < f.oneJobSeconds.size(); ++i) {
        std::fprintf(out, "%s %.2f s / %.2f s", i ? "," : "", f.oneJobSeconds[i],
                     f.allJobsSeconds[i]);
    }
    // The speedup asked for grows with the machine: 8 processors need 6.4x, 2 need 1.6x.
    const double target = kBatchShare * f.cores;
    std::fprintf(out, "\n  median speedup %.2fx (at least %.1f x %u = %.1fx)  %s\n",
                 f.medianSpeedup, kBatchShare, f.cores, target,
                 verdict(f.medianSpeedup >= target, tally));
    // An absolute difference, not a ratio, because the base size of the process would hide growth
    // per scene. The smaller run is labelled as a tenth of the scenes, so the benchmark has to use
    // that same share.
    const double growth = static_cast<double>(f.parentPeakManyBytes - f.parentPeakFewBytes);
    std::fprintf(out,
                 "  the batch process's own peak: %.1f MiB over %d scenes, %.1f MiB over %d "
                 "(at most %.0f MiB more)  %s\n",
                 f.parentPeakFewBytes / mb, f.scenes / 10, f.parentPeakManyBytes / mb, f.scenes,
                 kBatchGrowthBytes / mb, verdict(growth <= kBatchGrowthBytes, tally));
    // A scene that peaks at 20 MiB alone may reach 25 MiB within the batch. More than that means a
    // process holds more than its one scene needs.
    const double largest = static_cast<double>(f.largestProcessBytes) / f.oneSceneBytes;
    std::fprintf(out,
                 "  largest process of the run %.1f MiB, one scene's run alone %.1f MiB: %.2fx "
                 "(at most %.2fx)  %s\n",
                 f.largestProcessBytes / mb, f.oneSceneBytes / mb, largest, kBatchLargest,
                 verdict(largest <= kBatchLargest, tally));
}

// The unit changes at ten of the next one, so rounding to whole numbers keeps at least two digits:
// 10,239 bytes are printed as bytes, 10,240 as "10 KiB". A negative count means no figure and
// becomes "-".
std::string bytesText(int64_t bytes) {
    char text[32];
    if (bytes < 0) {
        std::snprintf(text, sizeof text, "-");
    } else if (bytes < 10 * 1024) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else if (bytes < 10 * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024.0));
    }
    return text;
}

}  // namespace

void printFigures(std::FILE* out) {
    std::fprintf(out, "\n==== Figures (fastest run of each case) ====\n");
    std::fprintf(out, "  %-40s %-16s %10s %10s %12s %12s %10s\n", "case", "rig", "work", "time",
                 "per unit", "calls/unit", "plug-in peak");
    // Holds pointers into the stored measurements instead of copies, so these must not be changed
    // while the table is printed.
    std::vector<const Measurement*> inOrder;
    for (const auto& entry : measurements()) {
        if (entry.second.runs > 0) {
            inOrder.push_back(&entry.second);
        }
    }
    // The store is walked in its own order, so the lines are put back in the sequence given by
    // `order`. The sort is not stable: cases sharing a number may come out either way round.
    std::sort(inOrder.begin(), inOrder.end(),
              [](const Measurement* a, const Measurement* b) { return a->order < b->order; });
    for (const Measurement* mp : inOrder) {
        const Measurement& m = *mp;
        char rig[40];
        // Filled in for every case but printed only when there are keys per channel; a case
        // without a rig shows "-" in that column.
        std::snprintf(rig, sizeof rig, "%d x %d", m.items, m.keysPerChannel);
        char perUnit[32];
        std::snprintf(perUnit, sizeof perUnit, "%.0f ns/%s", m.bestPerUnit() * 1e9, m.unit.c_str());
        std::fprintf(out, "  %-40s %-16s %10.0f %8.2fms %12s %12.2f %10s\n", m.command.c_str(),
                     m.keysPerChannel > 0 ? rig : "-", m.work, m.bestSeconds * 1e3, perUnit,
                     m.hostCalls / m.work, bytesText(m.pluginPeakBytes).c_str());
    }
    // This covers the whole process, benchmark buffers included, so it cannot be compared with the
    // plug-in peaks in the column above.
    std::fprintf(out, "  process peak resident size: %s (with the 64 MiB cache-eviction buffer)\n",
                 bytesText(processMaxRssBytes()).c_str());
}

// The sections share no state but the tally, so their order affects the layout and not the result.
bool printTargets(std::FILE* out, bool everyCase) {
    Tally tally;
    std::fprintf(out, "\n==== Targets ====\n");
    printLinearGrowth(out, tally);
    printFootprint(out);
    printMirror(out, tally);
    printCopyBaseline(out, tally);
    printCopyMemory(out, tally);
    printModeCallCost(out, tally);
    printSceneFiles(out, tally);
    printBatch(out, tally);
    std::fprintf(out, "\n%d passed, %d failed, %d not measured\n", tally.pass, tally.fail,
                 tally.missing);
    // A filtered run in which nothing was measured has no failures and returns true; the same
    // tally with `everyCase` returns false.
    return tally.fail == 0 && (!everyCase || tally.missing == 0);
}

}  // namespace bench
