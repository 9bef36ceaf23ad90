/* The Windows module carries no thread-local storage directory.
 *
 * mingw-w64's DLL startup code refers to __dyn_tls_init_callback, which pulls in the runtime's
 * TLS support: a TLS directory whose callbacks Windows runs on every thread that Layout starts
 * or ends. The module uses no thread-local variables and starts no thread, so it defines the
 * callback pointer as null: the startup code then skips it, and the linker leaves the TLS
 * support, and with it the directory, out of the file. (With no TLS callback the runtime's
 * per-thread key destructors are never registered; nothing in the module creates such keys.)
 * Built only with the win32 thread model, which needs no TLS callbacks of its own. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = NULL;
