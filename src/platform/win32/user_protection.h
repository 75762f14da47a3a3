#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Windows only, free of Qt so that it can be checked with a cross compiler.
namespace win32 {

// Bytes out, or the system's error code when the call failed (then the bytes are empty).
struct ProtectionResult {
    std::vector<unsigned char> bytes;
    std::uint32_t error = 0;

    bool ok() const { return error == 0; }
};

// The Data Protection API in the current user's scope, never showing a prompt.
ProtectionResult protectForCurrentUser(std::span<const unsigned char> plain);
// Fails with the system's error when the bytes were protected for another user or machine, or were altered.
ProtectionResult unprotectForCurrentUser(std::span<const unsigned char> protectedBytes);

} // namespace win32
