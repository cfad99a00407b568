// The threads that encode pictures. Drawing a screen with the viewer's
// code takes microseconds and encoding it as a picture much longer, so the
// drawing stays on the main thread and the encoding is shared out.
#pragma once

#include <vector>

#include "tools/pictures/picture_encoder.h"

// Encodes every job, on this thread and up to fifteen helpers (the
// processors this process may run on, and as many threads as could be
// started: this thread alone if none), counting each picture done for the
// progress line. A PNG picture that comes again, among these jobs or
// since the run began, is encoded once and its bytes given to each job
// that shows it. Once all are done, a job that failed, or that gave no
// bytes, ends the program with status 1 and its message: nothing of such
// a run is written after it.
void EncodeJobs(std::vector<PictureJob> *jobs, const PictureRequest &request);

// The threads a run encodes on: the processors this process may run on,
// up to sixteen.
int EncoderCount();
