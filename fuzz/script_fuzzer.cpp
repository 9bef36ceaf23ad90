// Fuzzes the dialog-script reader: any text either parses or gives one error naming a line; a
// script that parses is written back as text (DialogScript::format), and that text parses to
// the same steps, and is written back the same again.
#include <cstdlib>
#include <string>

#include "sim/panel/dialog_script.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto script = sim::DialogScript::parse(text, &error);
    if (!script) {
        check(error.rfind("line ", 0) == 0 && error.find('\n') == std::string::npos);
        return 0;
    }
    const std::string printed = script->format();
    const auto again = sim::DialogScript::parse(printed, &error);
    check(again.has_value());
    check(again->steps.size() == script->steps.size());
    for (size_t i = 0; i < script->steps.size(); ++i) {
        sim::DialogStep expected = script->steps[i];
        expected.line = static_cast<int>(i) + 1;  // one step a line in the printed text
        check(again->steps[i] == expected);
    }
    check(again->format() == printed);
    return 0;
}
