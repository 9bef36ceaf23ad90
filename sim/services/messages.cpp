// "Info Messages 2": the module's notices, errors and warnings, recorded byte for byte.
#include "sim/host/host_parts.h"

namespace sim {

namespace {

void show(Message::Kind kind, const char* operation, const char* text, const char* second) {
    HostParts* parts = enterCall();
    if (parts == nullptr)
        return;
    // Tested before the message is built, since a string can't be made from a null pointer. A null
    // second text is allowed and stays distinct from an empty one.
    if (text == nullptr) {
        parts->host.recordViolation(std::string(operation) + ": null text");
        return;
    }
    parts->messages.shown.push_back(
        {kind, text, second != nullptr ? std::optional<std::string>(second) : std::nullopt});
}

void showNotice(const char* text, const char* second) {
    show(Message::Kind::Notice, "showNotice", text, second);
}

void showError(const char* text, const char* second) {
    show(Message::Kind::Error, "showError", text, second);
}

void showWarning(const char* text, const char* second) {
    show(Message::Kind::Warning, "showWarning", text, second);
}

}  // namespace

MessageService::MessageService() {
    // Filled by position: the three functions share one signature, so a changed order would still
    // compile and record messages under the wrong kind.
    table = {&showNotice, &showError, &showWarning};
}

}  // namespace sim
