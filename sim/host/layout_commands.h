// The Layout commands the host carries out on its scene (the command record's runCommand).
//
// "Refresh"; "DynamicUpdate n" (decimal int); "SelectItem HHHHHHHH" and "AddToSelection
// HHHHHHHH" (exactly eight hex digits of an item in the scene); "Limit<code>" (switches that
// limit of every selected item); "<code>Limits a b" (sets min a and max b on every selected
// item; rotation numbers in degrees, stored as a * pi / 180). Codes: X Y Z H P B SX SY SZ.
// Numbers are parsed without the locale and must be finite. Anything else, or any malformed
// text, is recorded as refused and changes nothing. Every text is recorded in order.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

struct HostParts;

// The runCommand entry of the command record: checks the call, carries the command out, logs
// it and refreshes the records the module reads. 1 for an accepted command, else 0.
int32_t runLayoutCommandEntry(void* hostData, const char* text);

// Carries out one command on the scene; false (and nothing changed) for a command the host
// does not know or cannot parse.
bool runLayoutCommand(HostParts& parts, std::string_view command);

}  // namespace sim
