#include "console/terminal/key_queue.h"

#include <cstddef>
#include <deque>

namespace {

// Every key typed is kept until it is handled: 1 MiB of keys (at least
// 1 MiB of input, a key being one byte or more), far beyond any paste.
// Past that the terminal is no longer read: the kernel and then the
// terminal hold the rest, and an interrupt key among them acts once the
// viewer has caught up to within the bound.
constexpr std::size_t KEY_QUEUE_LIMIT = std::size_t{1} << 20;

// Keys decoded before anyone asked for them (typed during a redraw or a
// beep, or pasted), oldest first.
std::deque<PcKey> queue;

} // namespace

bool KeyQueueHasRoom()
{
    return queue.size() < KEY_QUEUE_LIMIT;
}

bool KeyQueueEmpty()
{
    return queue.empty();
}

void QueueKey(const PcKey &key)
{
    queue.push_back(key);
}

bool TakeQueuedKey(PcKey *key)
{
    if (queue.empty()) return false;
    *key = queue.front();
    queue.pop_front();
    return true;
}
