#include <windows.h>

#include "app/platform/dpi.h"

namespace kwillo {

void make_process_dpi_aware() {
  // Loaded at run time: the shell-scaling library is missing before Windows 8.1.
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  if (!shcore) return;
  using SetAwareness = HRESULT(WINAPI*)(int);
  auto set_awareness = reinterpret_cast<SetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  if (set_awareness) set_awareness(1);  // system DPI aware; the result does not matter
  FreeLibrary(shcore);
}

}  // namespace kwillo
