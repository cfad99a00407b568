// The SHA-256 digest of bytes: what a collection's atlas knows a level, a
// picture or a pack by, whatever its name or its time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Digest = std::array<std::uint8_t, 32>;

// A digest fed in parts: Start, Add as often as needed, then Finish.
struct HashState {
    std::uint32_t h[8];
    std::uint8_t block[64];
    std::size_t filled;
    std::uint64_t length;
};
void StartHash(HashState *state);
void AddToHash(HashState *state, const void *data, std::size_t size);
Digest FinishHash(HashState *state);

Digest HashBytes(const void *data, std::size_t size);

// The digest as 64 lowercase hexadecimal digits.
std::string DigestHex(const Digest &digest);
