/*
 * Each round first sends queued output if asked, then sleeps in poll, and reports a signal ahead
 * of input when both are ready.
 */
#include "console/terminal/tty_wait.h"

#include <cerrno>
#include <climits>

#include <poll.h>

#include "console/terminal/signals.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_output.h"

WaitResult WaitForTty(long deadlineMs, bool watchInput, bool watchSignals, bool send)
{
    for (;;) {
        if (send && WriteWaitingOutput()) return WaitResult::Sent;
        long now = MonotonicMs();
        // A deadline already passed gives 0, so poll still looks once and waiting input wins over
        // Timeout.
        long left = deadlineMs < 0 ? -1 : (deadlineMs > now ? deadlineMs - now : 0);
        int timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        short events = static_cast<short>((watchInput ? POLLIN : 0) | (send ? POLLOUT : 0));
        // An unwatched descriptor is given as negative, which poll skips.
        pollfd fds[2] = {{watchSignals ? SignalPipeDescriptor() : -1, POLLIN, 0},
                         {events != 0 ? TtyDescriptor() : -1, events, 0}};
        int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            // The deadline is a fixed moment, so starting over does not lengthen the wait.
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) return WaitResult::Signal;
        if (ready > 0 && watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return WaitResult::Input;
        // A wake-up for output room alone, or a timeout cut to INT_MAX, goes round again from
        // here.
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return WaitResult::Timeout;
    }
}
