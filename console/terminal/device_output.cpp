/*
 * Drains the queued terminal output and runs the device's waits, acting on signals inside both
 * loops. Show presents the cell memory and then drains; Wait sleeps until the caller's deadline or
 * the next blink, whichever is nearer, and calls Show itself for a blink or a signal that asks for
 * a redraw.
 */
#include "console/terminal/device_output.h"

#include "console/terminal/device_signals.h"
#include "console/terminal/key_queue.h"
#include "console/terminal/terminal_screen.h"
#include "console/terminal/tty.h"
#include "console/terminal/tty_output.h"

void SendOutput()
{
    for (;;) {
        bool repaint = false;
        while (TtyOutputWaiting()) {
            WaitResult waited = WaitForTty(-1, ScreenActive() && KeyQueueHasRoom(), true, true);
            if (waited == WaitResult::Failed) FailWaiting();
            if (waited == WaitResult::Signal && HandleSignals()) repaint = true;
            if (waited == WaitResult::Input) {
                ReadMore();
                DecodeInput(false);
            }
        }
        // However many signals asked, one Present follows, and the loop goes round again to drain
        // what it queued.
        if (!repaint) return;
        Present();
    }
}

void Show()
{
    Present();
    SendOutput();
}

WaitResult Wait(long deadlineMs, bool watchInput)
{
    for (;;) {
        long until = deadlineMs;
        long blink = NextBlinkMs(MonotonicMs());
        if (blink >= 0 && (until < 0 || blink < until)) until = blink;
        WaitResult result = WaitForTty(until, watchInput);
        if (result == WaitResult::Failed) FailWaiting();
        if (result == WaitResult::Signal) {
            if (HandleSignals()) Show();
            return result;
        }
        if (result == WaitResult::Input) return result;
        // Reached on a timeout, perhaps only the blink's: the caller's deadline is checked first,
        // and otherwise the loop waits on after the redraw.
        if (deadlineMs >= 0 && MonotonicMs() >= deadlineMs) return WaitResult::Timeout;
        if (blink >= 0) Show();
    }
}
