// SPDX-License-Identifier: MIT
// api/dllmain.cc: the load and unload hook of libtavu.dll. The library has
// no global state to set up or tear down and starts no threads, so every
// notification is accepted as it comes. Built into the DLL only, never into
// the static library, where it would clash with a caller's own hook.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                               LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
