#include "console/terminal/tty_output.h"

#include <cerrno>
#include <climits>
#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal/signals.h"
#include "console/terminal/tty.h"

namespace {

// Output for the terminal not yet taken by it.
struct Output {
    std::string bytes;
    std::size_t sent = 0; // how much of bytes is out
};
Output output;

// Cancels an escape sequence cut off by output given up.
constexpr char CANCEL = 0x18;

} // namespace

void QueueTtyOutput(const char *data, std::size_t length)
{
    output.bytes.append(data, length);
}

bool TtyOutputWaiting()
{
    return output.sent < output.bytes.size();
}

bool WriteWaitingOutput()
{
    int fd = TtyDescriptor();
    while (output.sent < output.bytes.size()) {
        ssize_t written = write(fd, output.bytes.data() + output.sent, output.bytes.size() - output.sent);
        if (written > 0) {
            output.sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) return false;
        break;
    }
    output.bytes.clear();
    output.sent = 0;
    return true;
}

bool SendTtyOutputWithin(int waitMs)
{
    long deadline = MonotonicMs() + waitMs;
    while (!WriteWaitingOutput()) {
        long left = deadline - MonotonicMs();
        pollfd fd = {TtyDescriptor(), POLLOUT, 0};
        if (left <= 0 || (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)) {
            output.bytes.clear();
            output.sent = 0;
            return false;
        }
    }
    return true;
}

void AbandonTtyOutput()
{
    if (!TtyOutputWaiting()) return;
    // What the terminal has not read yet is a picture about to be left.
    tcflush(TtyDescriptor(), TCOFLUSH);
    output.bytes.assign(1, CANCEL);
    output.sent = 0;
}

bool WriteUntilSignal(int fd, const char *data, std::size_t length, std::size_t *written)
{
    *written = 0;
    while (*written < length) {
        // Waiting in poll first: a signal that came just before a write that
        // blocks would not interrupt it.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {SignalPipeDescriptor(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) return false;
            return true;
        }
        if ((fds[1].revents & POLLIN) != 0) return false;
        // No more than a pipe takes whole once it has room.
        std::size_t chunk = length - *written < PIPE_BUF ? length - *written : PIPE_BUF;
        ssize_t count = write(fd, data + *written, chunk);
        if (count < 0) {
            if (errno == EINTR) return false;
            if (errno == EAGAIN) continue;
            return true;
        }
        *written += static_cast<std::size_t>(count);
    }
    return true;
}
