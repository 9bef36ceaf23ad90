// The --help texts of fennrake-host. README's batch section says the same.
#pragma once

namespace fennrake_host {

// A macro and not a constant because the compiler joins only neighbouring string literals, and a
// const char* cannot be joined to them. It closes the overview and the texts of run and batch, so
// a change here shows in all three. Each line but the last needs its closing backslash, with
// nothing after it. The interruption statuses follow InterruptRelay::exitStatus(), 128 + the
// signal's number: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives
// 129.
#define FENNRAKE_EXIT_STATUSES                                                                 \
    "Exit status:\n"                                                                           \
    "  0  success: the command did its work; the outputs are written\n"                        \
    "  1  the module itself went wrong: its command returned an error code, or asked the\n"    \
    "     host for something Layout does not allow (listed in the report)\n"                   \
    "  2  bad input: arguments, module, scene, dialog script, run file or an output path\n"    \
    "     (also a script step that cannot be carried out); nothing ran to the end\n"           \
    "  3  the module refused or found nothing to do (its message is shown on standard\n"       \
    "     error, decoded, with an English gloss): no valid key in the range, out of memory\n"  \
    "  4  the dialog was cancelled, or the module rejected its choices (its warning shown)\n"  \
    "  5  an output could not be written (a full disk, ...), or --out would replace a scene\n" \
    "     another run holds or another program changed since it was read; every target is\n"   \
    "     left as it was\n"                                                                    \
    "  130, 143, 129  interrupted (SIGINT or Ctrl+C, SIGTERM, SIGHUP): temporary files\n"      \
    "     removed; one line says whether anything was written\n"                               \
    "--out and --plot are written only with status 0; --dialog-svg whenever the script\n"      \
    "confirmed the dialog (with 3 or 4 too: it shows what was confirmed). Errors and notes\n"  \
    "go to standard error, each line beginning \"fennrake-host: \".\n"

// Has one entry per command, so a new command needs a line here besides its function and its own
// help text. The usage lines are shortened: list, for one, also takes --quiet, which only its own
// text shows. The demo's full text is kept in demo.cpp, not among the constants below. Being
// inline, each constant is one object however many source files include the header. The space
// before the macro's name at the end matters: written directly after the closing quote, the name
// would be read as a suffix of the literal and not be expanded.
inline constexpr const char* kOverview =
    "usage: fennrake-host COMMAND [ARGUMENTS]\n"
    "\n"
    "Runs the commands of a Layout module on scene files, without Layout.\n"
    "\n"
    "  list MODULE [--report json]      the module's servers: class, name and tags\n"
    "  run MODULE --scene SCENE --command NAME [options]\n"
    "                                   run one command on a scene and report what changed\n"
    "  batch MODULE --scene SCENE --steps RUNFILE [options]\n"
    "                                   run the commands of a run file on one scene in order\n"
    "  batch MODULE --steps RUNFILE SCENE... (--out-dir DIR | --in-place) [--jobs N]\n"
    "                                   the same on many scenes, several at once\n"
    "  check SCENE [--report json]      check a scene file (exit status 0 or 2)\n"
    "  items SCENE [--report json]      the items as the module sees them: kind, name, id\n"
    "  convert IN OUT                   a scene file in the format of OUT's extension\n"
    "                                   (.lws or .json)\n"
    "  diff SCENE_A SCENE_B [--report json]\n"
    "                                   what differs between two scenes (exit status 0 the\n"
    "                                   same, 1 different, 2 trouble)\n"
    "  demo [--module PATH] [--plot PATH] [--force]\n"
    "                                   the example rig through every command\n"
    "  plot SCENE ITEM[,ITEM...] CHANNEL [CHANNEL...] --out FILE.svg [--before SCENE]\n"
    "       [--from F --to F]           channels' curves as SVG, before and after\n"
    "  serve MODULE --scene SCENE [--select NAME]... [--port N]\n"
    "                                   the Tallimorph dialog live in a browser, recorded as\n"
    "                                   a dialog script\n"
    "  help [COMMAND]                   this text, or a command's (as COMMAND --help)\n"
    "  --version                        the program's version\n"
    "\n"
    "Scenes are JSON (docs/scene-format.md) or Layout's .lws files (LWSC 3 to 5), told apart\n"
    "by their content; --out writes the input's format unless its name ends in the other's\n"
    "extension (.lws, .json). A .lws file is written back with only its changed lines\n"
    "changed.\n"
    "\n"
    "Options may be written --name VALUE or --name=VALUE; \"--\" ends the options; -o is\n"
    "--out, -q --quiet, -h --help. A file given as - is standard input (a scene, a script\n"
    "or a run file) or standard output (an output). A module named without a folder\n"
    "(Fennrake.p) is looked for in the current folder first. --report json gives one JSON\n"
    "document for every outcome, bad input included (docs/reports.md).\n"
    "\n" FENNRAKE_EXIT_STATUSES;

// Follows the convention of the usage lines below too: what stands in square brackets may be left
// out, what stands bare is required, and capitals mark a value the user fills in. The list of exit
// statuses is not appended, so a reader finds it through the overview.
inline constexpr const char* kListHelp =
    "usage: fennrake-host list MODULE [--report json] [--quiet]\n"
    "\n"
    "Loads a module file and prints its descriptor and every server it offers: the server\n"
    "class, the name and the tags (code and text).\n";

inline constexpr const char* kRunHelp =
    "usage: fennrake-host run MODULE --scene SCENE --command NAME [--select NAME]...\n"
    "                         [--time SECONDS | --frame N] [--build N] [--dialog SCRIPT]\n"
    "                         [--dialog-svg FILE.svg] [--out SCENE_OUT] [--force]\n"
    "                         [--report json|text] [--quiet]\n"
    "\n"
    "Loads the scene, selects the named items in that order, runs the command and prints the\n"
    "keys and limits that changed (item, channel, time, before -> after; rotations in\n"
    "degrees), the commands Layout received (refused ones marked), the messages shown, the\n"
    "result and the outcome.\n"
    "\n"
    "  --scene SCENE     the scene file: JSON or Layout's .lws (docs/scene-format.md)\n"
    "  --command NAME    a server name of the module, e.g. Tallimorph or Reset_Position\n"
    "  --select NAMES    items to select, in selection order (default: the scene's own\n"
    "                    selection): repeated, or comma-separated (--select Arm_L,Arm_R);\n"
    "                    a comma in a name is written \\, and a backslash \\\\. Where a\n"
    "                    name is not enough: KIND:NAME (bone:Arm_L; object, bone, light,\n"
    "                    camera), OWNER/BONE, or the item's id (id:0x40010001). A text\n"
    "                    that fits two items, or an item named twice, is refused\n"
    "  --time SECONDS    the current time (default: the scene's)\n"
    "  --frame N         the current time as a frame: N / frame rate\n"
    "  --build N         the host build number to report (0 to 4095; default: the scene's)\n"
    "  --dialog SCRIPT   a dialog script that drives the Tallimorph dialog\n"
    "                    (docs/dialog-scripts.md); without one the dialog is cancelled\n"
    "  --dialog-svg FILE.svg\n"
    "                    draw the dialog as it stood when the script confirmed it\n"
    "  --out SCENE_OUT   write the changed scene there (may be the --scene file itself)\n"
    "  --force           replace read-only output files too (they stay read-only)\n"
    "  --report json|text\n"
    "                    the report as one JSON document (docs/reports.md), for every\n"
    "                    outcome, bad input included; or as text (the default)\n"
    "  --quiet, -q       no report; errors still go to standard error (with --report\n"
    "                    json: the document only)\n"
    "\n"
    "Every output path is checked before the run: its folder must exist and be writable, and\n"
    "it must not be a folder or a device; - is standard output (the report then goes to\n"
    "standard error); a read-only file only with --force. Each file is written in full beside\n"
    "its target, then all are put in their places: a symbolic link is written through, the\n"
    "file's permissions are kept, and on any failure every old file is left (or put back)\n"
    "as it was. A file with other names (hard links) gets the new contents under this name\n"
    "only (a note says so). With --out naming the --scene file the scene is locked for the\n"
    "run: a second run on it meanwhile is refused (status 5).\n"
    "\n" FENNRAKE_EXIT_STATUSES;

// Covers two forms that differ in where the scene is given: with --scene there is one scene and an
// optional --out, while scenes named after MODULE require either --out-dir or --in-place. In the
// second form each scene is a child process, which is why a failure stays with its scene and why
// the module's settings do not carry over from one to the next; within one scene the steps share a
// single loaded module. The final status is the largest number, not the first failure: scenes that
// end with 0, 3 and 5 give 5, and an interrupted one with 130 outranks the statuses 0 to 5.
inline constexpr const char* kBatchHelp =
    "usage: fennrake-host batch MODULE --scene SCENE --steps RUNFILE [--build N]\n"
    "                           [--out SCENE_OUT] [--force] [--report json|text] [--quiet]\n"
    "       fennrake-host batch MODULE --steps RUNFILE SCENE... [--scene-list FILE]\n"
    "                           (--out-dir DIR | --in-place) [--jobs N] [--build N]\n"
    "                           [--force] [--report json|text] [--quiet]\n"
    "\n"
    "Applies the commands of a run file to one loaded scene, in order, and writes the result\n"
    "once. A run file has one step per line ('#' starts a comment):\n"
    "\n"
    "  COMMAND [--select NAMES]... [--frame N | --time SECONDS] [--dialog SCRIPT]\n"
    "\n"
    "with the options of `run` (words with spaces in double quotes; a relative SCRIPT path\n"
    "is read from the run file's folder). A step without --select selects what the scene\n"
    "file selects; one without --frame or --time runs at the scene's current time. Every\n"
    "step is checked before the first runs. The run stops at the first step that does not do\n"
    "its work, names it (RUNFILE: line N) and writes nothing; its exit status is that step's.\n"
    "The scene is written with its own selection and current time.\n"
    "\n"
    "  --scene, --build, --out, --force, --report, --quiet   as for `run`\n"
    "\n"
    "With scenes named after MODULE (and in --scene-list FILE, one path a line), each scene\n"
    "gets the same steps as a run of it alone with --scene, in a process of its own (the\n"
    "module starts with its settings fresh for every scene), and is written whole or left as\n"
    "it was; a scene that fails does not stop the others. One line per scene as it ends, in\n"
    "the order they end (with --report json one JSON object a line, then {\"summary\": ...}),\n"
    "then a summary. The exit status is the highest of the scenes'.\n"
    "\n"
    "  --out-dir DIR   write each scene into DIR under its own file name\n"
    "  --in-place      write each scene over its own file\n"
    "  --jobs N        scenes run at once (default: one per processor)\n"
    "\n" FENNRAKE_EXIT_STATUSES;

// States its two exit statuses itself instead of appending the shared list, since the others there
// do not apply to a command that loads no module and writes no output. The error line is promised
// to be the one run gives, so both have to read scenes in the same way. Look-alike names are only
// a warning: they are different names to the program, and a scene that holds them can still be
// run, so a script that tests the status alone will not notice them.
inline constexpr const char* kCheckHelp =
    "usage: fennrake-host check SCENE [--report json] [--quiet]\n"
    "\n"
    "Reads a scene file as `run` does and says whether it is sound: exit status 0 (with a\n"
    "line that counts its items), or 2 with the same one-line error `run` gives. It warns\n"
    "(on standard error, exit status still 0) of item names that Layout shows the same but\n"
    "that differ: in Unicode normalisation (NFC beside NFD) or by characters that draw\n"
    "nothing (zero-width spaces, direction marks), naming both.\n";

// The names listed are meant to be passed on to --select, so the numbering described here is part
// of what users type: two objects both loaded from Wheel.lwo appear as "Wheel (1)" and "Wheel
// (2)". Bones may share a name in another way, under different owners, and then need the
// OWNER/BONE form that the JSON report gives. The tabs between the three fields let a script split
// a line even when a name contains spaces. The usage line offers no --quiet, as the list is all
// the command produces.
inline constexpr const char* kItemsHelp =
    "usage: fennrake-host items SCENE [--report json]\n"
    "\n"
    "Lists the scene's items in host order, one line each: the kind, the name the module is\n"
    "given (the name --select takes) and the item id, separated by tabs. For a .lws file the\n"
    "names are Layout's: a loaded object by its file name without folder and extension, and\n"
    "items of one kind that share a name numbered \" (1)\", \" (2)\", ... With --report json:\n"
    "one object per item, with the bone's owner, the name --select needs where it differs\n"
    "(OWNER/BONE) and the id the .lws file wrote (fileId).\n";

// Matches convertCommand(), which asks for the format of OUT twice with opposite fallbacks and
// refuses the name when the answers differ: b.json gives JSON both times, b.txt gives JSON once
// and .lws once. Standard output is refused as well, because "-" has no extension to go by. The
// refusal with status 2 comes from formatting the scene once into a sink that discards everything,
// before the real writing starts. The note is printed only when a .lws scene goes to JSON, and
// --quiet drops it together with the closing line. There is no --report here, unlike most other
// commands.
inline constexpr const char* kConvertHelp =
    "usage: fennrake-host convert IN OUT [--force] [--quiet]\n"
    "\n"
    "Reads the scene IN (JSON or .lws, told by its content) and writes it to OUT in the\n"
    "format its extension names: .lws or .json. A .lws file converted to .lws is written byte\n"
    "for byte. A scene that holds what the .lws format has no place for (an alternate name,\n"
    "curve parameters 0 and 1, a host fault, ...) or names Layout would number is refused\n"
    "with exit status 2, and nothing is written.\n"
    "\n"
    "A .lws file converted to JSON keeps what the commands work on (items, keys, locks,\n"
    "limits, frames), not its plug-in blocks and other lines: a note on standard error says\n"
    "so, and a .lws file made from that JSON is a new file, not the one read. Run the commands\n"
    "on the .lws file itself to keep every line of it.\n"
    "\n"
    "  --force   replace a read-only OUT too (it stays read-only)\n"
    "  --quiet   no closing line and no note\n";

// Gives status 1 a meaning of its own: here it says that the scenes differ, while in the shared
// list it stands for an error in the module. That is why the list is not appended, and why a
// caller must not treat each nonzero status of this command as trouble. Matching by name means
// that an item renamed between the two files counts as one item missing from each side, not as a
// change. The order of the arguments sets the direction: swapping the scenes swaps the before and
// after values.
inline constexpr const char* kDiffHelp =
    "usage: fennrake-host diff SCENE_A SCENE_B [--report json] [--quiet]\n"
    "\n"
    "Prints the keys and limits that differ from SCENE_A to SCENE_B (item, channel, frame,\n"
    "before, after), as `run` reports a run's changes; items are matched by name (OWNER/BONE\n"
    "for a bone whose name is shared), and items in only one scene are named; then every\n"
    "other field of the files that differs (frame rate, current time, preview range,\n"
    "selection, item order, locks, bone initial vectors, ...). Exit status as diff(1): 0 the\n"
    "same, 1 different, 2 for a scene that cannot be read.\n";

// --out stands outside the brackets and is required, as the drawing has no default target. Both
// ends of the range count, so --from 10 --to 20 spans 21 frames. The default range is found as in
// the demo's writePlot(): it starts from the scene's preview range and grows to reach the
// outermost keys, so a preview of 0 to 30 with a key at frame 45 is drawn from 0 to 45. The
// channel names are separate words while the items are joined by commas, which is how the command
// line keeps the two lists apart.
inline constexpr const char* kPlotHelp =
    "usage: fennrake-host plot SCENE ITEM[,ITEM...] CHANNEL [CHANNEL...] --out FILE.svg\n"
    "                          [--before SCENE_BEFORE] [--from F --to F] [--force]\n"
    "\n"
    "Draws channels (X Y Z H P B SX SY SZ) of items as the host evaluates them, one labelled\n"
    "curve each, with their keys marked; rotations in degrees. With --before, the same\n"
    "channels of another scene (the state before a run) are drawn dashed beside them. The\n"
    "range is in frames, both ends included; by default the preview range widened to take\n"
    "in every key. --out is checked before the drawing and written as `run` writes its\n"
    "outputs (- is standard output). ITEM[,ITEM...] names items as --select of `run` does.\n";

// Takes the same scene, selection and time options as run because a recorded script gives the same
// scene only when it is replayed from the same starting state. There is no --dialog: the choices
// come from the page and become the script. With the default port 0 the system picks a free port,
// so the address is known only once the server listens and has to be read from what the command
// prints. Single quotes around the command names spare the escapes that double quotes would need
// here.
inline constexpr const char* kServeHelp =
    "usage: fennrake-host serve MODULE --scene SCENE [--select NAME]... [--port N]\n"
    "                           [--time SECONDS | --frame N]\n"
    "\n"
    "Serves a page on 127.0.0.1 on which the module's Tallimorph dialog runs live: every\n"
    "click, text, key and context-menu choice goes to the module as a step of a dialog\n"
    "script, and the page offers that script, the report of the run, plots of the changed\n"
    "channels and the changed scene. Replaying the script with 'fennrake-host run' (the page\n"
    "shows the command line) gives the same scene. Prints the page's address with a secret\n"
    "token; only that address, with that token, is answered. Stop with Ctrl+C. Native Linux\n"
    "builds only.\n"
    "\n"
    "  --scene, --select, --time, --frame   as for 'fennrake-host run'\n"
    "  --port N          the port to listen on (default 0: a free one, printed)\n";

}  // namespace fennrake_host
