// The speaker's tone through the desktop's sound server: a square wave of
// the frequency asked for, at a quarter of full scale, from StartTone to
// StopTone.
//
// A thread of its own connects to the server and writes the wave, so that
// the caller never waits for the server: the sound it writes is the on and
// off of the calls replayed a fixed few milliseconds later, so a tone
// lasts exactly as long as the calls make it and tones that follow one
// another without a pause sound as one, with no click between them.
#pragma once

// Begins connecting to the sound server (PULSE_SERVER, else the user's
// own) on the tone thread; returns at once. Once only, after the
// process-wide set-up (the locale): no other thread runs meanwhile.
void StartToneOutput();

// Keeps the tone thread out of the sound server's library, which reads
// the environment in its calls (to connect, and in every write): waits at
// most waitMs for a call under way to return, then holds the thread back
// from the next one until ReleaseToneLibrary. False, and nothing held,
// when the call still goes on (a server that hangs). The environment is
// not to be changed but while this holds, as a getenv there may read it
// meanwhile. True at once when there is no tone thread.
bool HoldToneLibrary(int waitMs);
void ReleaseToneLibrary();
// Starts the tone; false when no server plays it in time (none answered,
// it went away, stopped taking sound or takes it too late), so that the
// caller rings the bell instead: a beep is never silence. While the
// connection is still being made, the first call waits for it a short
// while (TONE_CONNECT_WAIT_MS), later ones not at all. A tone after a
// quiet spell waits a few milliseconds for the server to show that it
// plays.
bool StartTone(int frequency);
// Ends the tone started last; nothing when none sounds. The stop stands
// once settled (SettleTone); a StartTone before that joins the tone it
// follows, so that beeps that follow at once sound as one tone whatever
// the scheduling.
void StopTone();
// The program is about to wait (for a key or for time): a tone stopped
// last stays stopped. (Unsettled, a stop stands after a short while.)
void SettleTone();

inline constexpr int TONE_CONNECT_WAIT_MS = 100;

// Before an orderly exit: ends the tone and waits until what was played
// has been heard (the few milliseconds the wave is late; at most 100).
void FinishTone();

// How late the wave is against the calls, in milliseconds, as the server
// last reported it (our own lead included); -1 before any tone played.
// For measurements.
double ToneLatencyMs();
