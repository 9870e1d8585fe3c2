// Windows loader entry: keeps the module handle, which the dialog needs to
// find its template among the module's resources.
#include <windows.h>

#include "plugin/plugin.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    lumaglide::moduleHandle = instance;
    return TRUE;
}
