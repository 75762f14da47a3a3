#include "com_apartment.h"

#include <windows.h>

#include <objbase.h>

namespace win32 {

ComApartment::ComApartment()
    : m_initialised(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    // Every successful initialisation, S_FALSE included, is balanced by one uninitialisation.
    if (m_initialised) {
        ::CoUninitialize();
    }
}

} // namespace win32
