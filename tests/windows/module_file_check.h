// What Layout requires of the Windows module file, checked on its bytes: a 64-bit DLL that
// exports the module descriptor and nothing else, needs no DLL beyond the system's, carries the
// Japanese version resource, and holds the descriptor and server table as the host reads them.
// Every check returns the problems it found, one readable line each; none means it passed.
#pragma once

#include <string>
#include <vector>

#include "tests/windows/pe_file.h"

namespace module_file {

using Problems = std::vector<std::string>;

// x86-64 machine, DLL flag.
Problems checkHeaders(const pe::File& file);
// Exactly the named exports (undecorated), none by ordinal only.
Problems checkExports(const pe::File& file, const std::vector<std::string>& expected);
// Imports (direct and delay-loaded) only from KERNEL32, USER32 and the C runtime, and none of
// the functions that start threads or install handlers for the whole process: the module runs
// inside Layout's process, on its thread, and must leave the rest of the process alone.
Problems checkImports(const pe::File& file);
// No thread-local storage directory: no TLS data, and no TLS callbacks that Windows would run
// on every thread Layout starts or ends.
Problems checkThreadLocalStorage(const pe::File& file);
// One version resource with the fixed versions, language, code page and strings of the module.
Problems checkVersionResource(const pe::File& file);
// The `_mod_descrip` record, the eleven server records and their shared tag list, read from
// the file through the section table. Pointers are taken at the preferred image base.
Problems checkDescriptor(const pe::File& file);

// All of the above for the release module (Fennrake.p).
Problems checkReleaseModule(pe::Bytes bytes);

// The command names of the server table, in stored order.
const std::vector<std::string>& serverNames();

}  // namespace module_file
