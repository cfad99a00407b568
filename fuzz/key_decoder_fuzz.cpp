// Arbitrary terminal input through the key decoder, decoded as the device
// decodes a read buffer: from the front with more bytes possibly coming,
// and settled as complete once the decoder wants more than there is.
//
// Invariants, each an abort on failure:
// - Key and Ignored consume at least 1 and at most the bytes given, so the
//   device always makes progress; NeedMore only while more may come, and
//   never for more than MAX_KEY_SEQUENCE bytes (the device's buffer is
//   finite).
// - A key is a character or an extended key, never character 0 with scan 0.
// - A decision does not depend on where a read split the bytes: the
//   prefixes (more may come) are NeedMore up to some length and from there
//   on give the decision of the whole buffer.
// - Input without Esc or NUL never yields an extended key; 8-bit input
//   never yields a character from 0x80 on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/key_decoder.h"

namespace {

// How far past the first decided prefix the check goes, so that a long
// input stays fast. Prefixes from MAX_KEY_SEQUENCE on are not compared: a
// sequence that long must be settled without its end, and is ignored.
constexpr std::size_t LOOK_PAST = 8;
constexpr std::size_t PREFIX_LIMIT = MAX_KEY_SEQUENCE;

[[noreturn]] void Fail(const char *what, const std::uint8_t *bytes, std::size_t length, std::size_t at)
{
    std::fprintf(stderr, "key decoder invariant broken: %s at offset %zu of %zu:", what, at, length);
    for (std::size_t i = at; i < length && i < at + 32; ++i) std::fprintf(stderr, " %02x", bytes[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

bool SameDecision(const DecodeResult &a, const DecodeResult &b)
{
    return a.status == b.status && a.consumed == b.consumed && a.key.character == b.key.character &&
           a.key.scan == b.key.scan;
}

void CheckSettled(const DecodeResult &result, std::size_t length, const std::uint8_t *bytes,
                  std::size_t total, std::size_t at)
{
    if (result.status == DecodeStatus::NeedMore) Fail("NeedMore although complete", bytes, total, at);
    if (result.consumed < 1 || result.consumed > length) Fail("consumed out of range", bytes, total, at);
    if (result.status == DecodeStatus::Key && result.key.character == 0 && result.key.scan == 0)
        Fail("key with character 0 and scan 0", bytes, total, at);
}

void DecodeStream(const std::uint8_t *bytes, std::size_t total, bool utf8)
{
    bool mayBeExtended = std::memchr(bytes, 0x1B, total) != nullptr || std::memchr(bytes, 0x00, total) != nullptr;
    std::size_t at = 0;
    while (at < total) {
        const std::uint8_t *rest = bytes + at;
        std::size_t length = total - at;
        DecodeResult open = DecodeKey(rest, length, false, utf8);
        if (open.status == DecodeStatus::NeedMore && length > MAX_KEY_SEQUENCE)
            Fail("waits for a sequence longer than MAX_KEY_SEQUENCE", bytes, total, at);
        DecodeResult result = open;
        if (open.status == DecodeStatus::NeedMore) result = DecodeKey(rest, length, true, utf8);
        CheckSettled(result, length, bytes, total, at);
        if (open.status != DecodeStatus::NeedMore) CheckSettled(open, length, bytes, total, at);
        // Reads that ended early: each waits until enough bytes are there
        // to decide, and from then on decides as the whole buffer does.
        bool decided = false;
        std::size_t stop = length < PREFIX_LIMIT ? length : PREFIX_LIMIT;
        for (std::size_t prefix = 1; prefix < stop; ++prefix) {
            DecodeResult early = DecodeKey(rest, prefix, false, utf8);
            if (early.status == DecodeStatus::NeedMore) {
                if (decided) Fail("a decision is taken back when more bytes come", bytes, total, at);
                continue;
            }
            if (!SameDecision(early, open)) Fail("a decision changes with the bytes after it", bytes, total, at);
            if (!decided && prefix + LOOK_PAST < stop) stop = prefix + LOOK_PAST;
            decided = true;
        }

        if (result.status == DecodeStatus::Key) {
            if (result.key.character == 0 && !mayBeExtended)
                Fail("extended key from input without Esc or NUL", bytes, total, at);
            if (!utf8 && result.key.character >= 0x80) Fail("character from 0x80 on in 8-bit input", bytes, total, at);
        }
        at += result.consumed;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    DecodeStream(data, size, true);
    DecodeStream(data, size, false);
    return 0;
}
