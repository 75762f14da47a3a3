#include "user_protection.h"

// windows.h comes first: the other system headers build on it.
#include <windows.h>

#include <dpapi.h>
#include <limits>

namespace win32 {
namespace {

enum class Direction { Protect, Unprotect };

ProtectionResult transform(Direction direction, std::span<const unsigned char> input) {
    if (input.size() > std::numeric_limits<DWORD>::max()) {
        return {{}, ERROR_INVALID_PARAMETER};
    }
    // The API takes a non-const pointer but only reads through it; an empty input still needs one.
    unsigned char emptyInput = 0;
    DATA_BLOB in{static_cast<DWORD>(input.size()),
                 input.empty() ? &emptyInput : const_cast<unsigned char*>(input.data())};
    DATA_BLOB out{};
    const BOOL done =
        direction == Direction::Protect
            ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
            : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!done) {
        const DWORD error = ::GetLastError();
        // A failure must never read as success, even if the system left no code.
        return {{}, error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_INVALID_DATA)};
    }
    ProtectionResult result;
    if (out.pbData != nullptr) {
        result.bytes.assign(out.pbData, out.pbData + out.cbData);
        ::LocalFree(out.pbData);
    }
    return result;
}

} // namespace

ProtectionResult protectForCurrentUser(std::span<const unsigned char> plain) {
    return transform(Direction::Protect, plain);
}

ProtectionResult unprotectForCurrentUser(std::span<const unsigned char> protectedBytes) {
    return transform(Direction::Unprotect, protectedBytes);
}

} // namespace win32
