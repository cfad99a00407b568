// How far a long run is, on one line of standard error that is redrawn in
// place: levels done of the total, the rate and the time left. Shown only
// while standard error is a terminal; cleared when the run is done.
#pragma once

// Starts counting a run of levels of picturesPerLevel pictures each; with
// quiet, or when standard error is no terminal, nothing is ever shown.
void StartProgress(int levels, int picturesPerLevel, bool quiet);
// One more picture done; any thread may call it.
void CountPictureDone();
// Redraws the line when it is due (a few times a second); the thread that
// started the run calls it.
void ShowProgress();
// Clears the line: the run is done.
void FinishProgress();
// Ends a line that is shown with a line end, so that what follows starts
// on a line of its own. Safe in a signal handler.
void EndProgressLine();
