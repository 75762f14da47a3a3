// The Data Protection layer, run as a Windows program: secrets round-trip, damaged bytes are refused
// with the system's error.
#include "user_protection.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Checks add to this count instead of stopping the run, so one run reports each check that fails,
// and main turns the total into its closing line and exit code.
int failures = 0;

void check(bool condition, const std::string& what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    if (!condition) {
        ++failures;
    }
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps the
// low eight bits of each generated number.
Bytes randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<unsigned char>(generator());
    }
    return bytes;
}

// std::search reports an empty needle as found at the start of the haystack. The first condition
// answers false instead, so the "empty secret" round trip is not counted as a leak.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

void roundTrips(const std::string& name, const Bytes& secret) {
    const win32::ProtectionResult sealed = win32::protectForCurrentUser(secret);
    check(sealed.ok() && !sealed.bytes.empty(),
          name + ": protected (error " + std::to_string(sealed.error) + ")");
    check(!contains(sealed.bytes, secret), name + ": the protected bytes do not hold the secret");
    const win32::ProtectionResult opened = win32::unprotectForCurrentUser(sealed.bytes);
    check(opened.ok(), name + ": unprotected (error " + std::to_string(opened.error) + ")");
    check(opened.bytes == secret, name + ": the same " + std::to_string(secret.size()) + " bytes come back");
}

void refused(const std::string& name, const Bytes& damaged) {
    const win32::ProtectionResult opened = win32::unprotectForCurrentUser(damaged);
    // A refusal has to satisfy three things together: a result that is not ok, a real error code,
    // and no bytes handed out, so partly decrypted data would fail here.
    check(!opened.ok() && opened.error != ERROR_SUCCESS && opened.bytes.empty(),
          name + ": refused with error " + std::to_string(opened.error));
}

} // namespace

int main() {
    // The space after \xB3 matters: the b and a of "battery" are hex digits and would otherwise be
    // read as part of the escape.
    const Bytes password = bytesOf("correct horse \xC3\xBC \xF0\x9F\x8C\xB3 battery");
    roundTrips("password", password);
    roundTrips("empty secret", {});
    roundTrips("1 MiB secret", randomBytes(1 << 20, 7));

    const Bytes sealed = win32::protectForCurrentUser(password).bytes;
    const std::vector<std::pair<std::string, std::function<Bytes(Bytes)>>> damages = {
        // Near the end lie the encrypted secret and its signature; Wine checks no header field.
        {"a byte of the encrypted part flipped",
         [](Bytes b) {
             // XOR with a nonzero mask is certain to change the byte. The index needs at least 40
             // bytes, which the size test before the loop ensures.
             b[b.size() - 40] ^= 0x5A;
             return b;
         }},
        {"the last byte flipped",
         [](Bytes b) {
             b.back() ^= 0x01;
             return b;
         }},
        {"cut to half",
         [](Bytes b) {
             b.resize(b.size() / 2);
             return b;
         }},
        {"the last byte missing",
         [](Bytes b) {
             b.pop_back();
             return b;
         }},
        {"nothing at all",
         [](Bytes) {
             return Bytes{};
         }},
        {"random bytes of the same length",
         [](Bytes b) {
             return randomBytes(b.size(), 11);
         }},
    };
    check(sealed.size() > 40, "a protected password to damage");
    // The check above only records a failure, so this condition is what keeps the index size() -
    // 40 from wrapping around. Each damage takes its bytes by value, so every case starts from the
    // intact sealed password.
    if (sealed.size() > 40) {
        for (const auto& [name, damage] : damages) {
            refused(name, damage(sealed));
        }
    }
    std::printf("%s\n",
                failures == 0 ? "all Data Protection checks passed" : "Data Protection checks failed");
    return failures == 0 ? 0 : 1;
}
