#include "app_icon.h"

#include "resource.h"

#include <windows.h>

namespace win32 {

void* loadApplicationIcon(int size) {
    return ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, size, size,
                        LR_DEFAULTCOLOR);
}

} // namespace win32
