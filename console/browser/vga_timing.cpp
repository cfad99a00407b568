#include "console/browser/vga_timing.h"

#include <cmath>

namespace {

constexpr double FRAME_MS = 1000.0 / VGA_FRAME_HZ;
constexpr long CELL_HALF_FRAMES = 16;
constexpr long CURSOR_HALF_FRAMES = 8;

long FrameAt(double nowMs)
{
    // The small bias keeps a phase start computed below inside its own frame.
    return static_cast<long>(std::floor(nowMs / FRAME_MS + 1e-9));
}

// The start of the first frame after nowMs that begins a new half period.
double NextHalfStart(double nowMs, long halfFrames)
{
    long frame = FrameAt(nowMs);
    long next = (frame / halfFrames + 1) * halfFrames;
    return static_cast<double>(next) * FRAME_MS;
}

} // namespace

bool BlinkingCellsShown(double nowMs)
{
    return (FrameAt(nowMs) / CELL_HALF_FRAMES) % 2 == 0;
}

bool CursorShown(double nowMs)
{
    return (FrameAt(nowMs) / CURSOR_HALF_FRAMES) % 2 == 0;
}

double NextBlinkChange(double nowMs, bool cells, bool cursor)
{
    // The cursor's half periods divide the cells' ones.
    if (cursor) return NextHalfStart(nowMs, CURSOR_HALF_FRAMES);
    if (cells) return NextHalfStart(nowMs, CELL_HALF_FRAMES);
    return nowMs;
}
