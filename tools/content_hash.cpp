/*
 * Computes SHA-256 digests piece by piece and writes them as text. StartHash sets up the state,
 * AddToHash gathers input in a 64-byte block and passes each full block to Compress, and
 * FinishHash pads the last block and reads the digest out of the eight words. HashBytes runs that
 * sequence over one buffer. Progress lives in the caller's HashState alone, so separate states can
 * be fed side by side.
 */
#include "tools/content_hash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// bits must lie between 1 and 31, since a shift by 32 would be undefined; the calls here use 2 to
// 25.
std::uint32_t Rotate(std::uint32_t value, int bits)
{
    return value >> bits | value << (32 - bits);
}

void Compress(std::uint32_t *h, const std::uint8_t *block)
{
    std::uint32_t w[64];
    // Joined high byte first, whatever the machine's own byte order: the bytes 61 62 63 80
    // (hexadecimal) become 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 = k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

} // namespace

void StartHash(HashState *state)
{
    constexpr std::uint32_t START[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(state->h, START, sizeof START);
    state->filled = 0;
    state->length = 0;
}

void AddToHash(HashState *state, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    state->length += size;
    while (size > 0) {
        // Takes no more than the block has room for: with 60 bytes held and 10 given, 4 complete
        // the block, which is compressed, and 6 begin the next.
        std::size_t take = std::min(size, sizeof state->block - state->filled);
        std::memcpy(state->block + state->filled, bytes, take);
        state->filled += take;
        bytes += take;
        size -= take;
        if (state->filled == sizeof state->block) {
            Compress(state->h, state->block);
            state->filled = 0;
        }
    }
}

Digest FinishHash(HashState *state)
{
    // Taken before the padding goes in, because AddToHash counts those bytes into length too.
    std::uint64_t bits = state->length * 8;
    std::uint8_t pad = 0x80;
    // After 0x80, zeros run until 56 bytes are held, which leaves exactly 8 for the length, so the
    // last call compresses the final block. With 60 bytes held, 0x80 and 3 zeros fill that block
    // and 56 more zeros go into the next.
    AddToHash(state, &pad, 1);
    pad = 0;
    while (state->filled != 56) AddToHash(state, &pad, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    AddToHash(state, length, 8);
    Digest digest;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(state->h[i] >> (24 - 8 * j));
    return digest;
}

Digest HashBytes(const void *data, std::size_t size)
{
    HashState state;
    StartHash(&state);
    AddToHash(&state, data, size);
    return FinishHash(&state);
}

std::string DigestHex(const Digest &digest)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // Leading zeros are kept, so 0x0a gives "0a" and the text has a fixed length.
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}
