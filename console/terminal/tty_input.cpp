/*
 * Keeps the bytes read from the terminal in one fixed buffer: reads append at its end, and a taker
 * may remove a range from the middle, which closes the gap.
 */
#include "console/terminal/tty_input.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "console/key_decoder.h"
#include "console/terminal/tty.h"

namespace {

// Bytes read from the terminal and not yet taken.
struct Input {
    std::uint8_t bytes[MAX_KEY_SEQUENCE * 4];
    std::size_t length = 0;
};
Input input;

} // namespace

const std::uint8_t *TtyInput()
{
    return input.bytes;
}

std::size_t TtyInputLength()
{
    return input.length;
}

bool TtyInputFull()
{
    return input.length == sizeof input.bytes;
}

// The caller keeps offset + count within the length, or the unsigned tail size would wrap.
void DropTtyInput(std::size_t offset, std::size_t count)
{
    std::memmove(input.bytes + offset, input.bytes + offset + count, input.length - offset - count);
    input.length -= count;
}

ReadResult ReadTtyInput(bool oneByte)
{
    std::size_t room = sizeof input.bytes - input.length;
    // A read of no bytes would return 0 and pass for a hang-up below.
    if (room == 0) return ReadResult::Full;
    ssize_t count = read(TtyDescriptor(), input.bytes + input.length, oneByte ? 1 : room);
    if (count > 0) {
        input.length += static_cast<std::size_t>(count);
        return ReadResult::Read;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::Nothing;
    return ReadResult::Gone;
}
