// Loading a module file from disk and activating its commands, as Layout does.
#include <cstdlib>
#include <cstring>

#include "sim/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace sim {

namespace {

// Returns the library's handle, or null when it can't be loaded. The system's reason goes into
// `error` only when the caller passed one, so a null `error` is allowed throughout.
void* openLibrary(const std::string& path, std::string* error) {
#ifdef _WIN32
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr && error != nullptr) {
        *error = "LoadLibrary(" + path + ") failed with error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(handle);
#else
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // instead of stopping a later run. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        // dlerror() hands out its message once and clears it, so the pointer is kept and tested
        // instead of calling twice.
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen(" + path + ") failed";
    }
    return handle;
#endif
}

void closeLibrary(void* handle) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

void* findSymbol(void* handle, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

// The folder of the running program, with a trailing separator; empty when unknown.
std::string programFolder() {
#ifdef _WIN32
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that doesn't fit is cut and reported with the full buffer size, so that length counts
    // as unknown too.
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::string full(path, length);
    const size_t slash = full.find_last_of("\\/");
#else
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink() puts no zero at the end; the string is built from the length it returns.
    if (length <= 0)
        return {};
    std::string full(path, static_cast<size_t>(length));
    const size_t slash = full.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

// The environment variable wins over the file beside the program; one that is set but empty counts
// as not set.
std::string modulePath(const char* variable, const char* fileName) {
    const char* fromEnvironment = std::getenv(variable);
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0')
        return fromEnvironment;
    return programFolder() + fileName;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
    void* handle = openLibrary(path, error);
    if (handle == nullptr)
        return nullptr;
    auto* descriptor = static_cast<const ModuleDescriptor*>(findSymbol(handle, "_mod_descrip"));
    if (descriptor == nullptr) {
        if (error != nullptr)
            *error = path + " exports no _mod_descrip";
        // No Module owns the handle yet, so it has to be closed here.
        closeLibrary(handle);
        return nullptr;
    }
    std::unique_ptr<Module> module(new Module());
    module->handle_ = handle;
    module->descriptor_ = descriptor;
    return module;
}

// Unloads the library, so descriptors, server records and symbols obtained from this Module must
// not be used after it.
Module::~Module() {
    if (handle_ != nullptr)
        closeLibrary(handle_);
}

void* Module::symbol(const char* name) const {
    return findSymbol(handle_, name);
}

const ServerRecord* Module::server(const std::string& name) const {
    if (descriptor_ == nullptr || descriptor_->servers == nullptr)
        return nullptr;
    // The table ends at a record whose four fields are all null. A record that merely lacks a name
    // is passed over, and the search goes on behind it.
    for (const ServerRecord* record = descriptor_->servers;
         record->serverClass != nullptr || record->serverName != nullptr ||
         record->activate != nullptr || record->tags != nullptr;
         ++record) {
        if (record->serverName != nullptr && name == record->serverName)
            return record;
    }
    return nullptr;
}

int32_t Module::run(const std::string& command, Host& host) const {
    const ServerRecord* record = server(command);
    if (record == nullptr || record->activate == nullptr)
        return -1;
    host.beginRun();
    return record->activate(0, host.globalLookup(), host.commandRecord(), nullptr);
}

std::string defaultModulePath() {
    return modulePath("FENNRAKE_MODULE", "Fennrake.p");
}

std::string faultModulePath() {
    return modulePath("FENNRAKE_FAULT_MODULE", "Fennrake-faults.p");
}

}  // namespace sim
