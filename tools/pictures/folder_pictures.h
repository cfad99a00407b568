// The pictures of render --all and atlas, encoded and written into the
// run's folder (output_folder.h) while the next ones are drawn. The thread
// that begins the run draws each picture and queues it with the name of
// its file; helper threads encode the pictures and write each file as
// soon as its picture is made, and the drawing thread makes one of its own
// whenever it is far enough ahead, so that a run holds a few hundred
// pictures at a time, whatever its size. A PNG picture that comes again
// in a run is encoded once, or twice where the first was made before the
// second came (only those that come again are kept: made_pictures.h),
// and each of its files gets the same bytes.
//
// A picture that fails, or a file that cannot be written, ends the run
// with status 1 and its message (of the first such picture in the order
// queued) as soon as the drawing thread sees it: nothing more is written
// after it, and the staged folder goes. The helpers never take the
// signals that end a run: the drawing thread does.
#pragma once

#include <string>

#include "tools/pictures/picture_encoder.h"

// Starts the helpers: as many as EncoderCount (encoding_pool.h) less this
// thread, and as many as could be started, none at worst.
void StartFolderPictures(const PictureRequest &request);

// Queues the job's picture for the file name in the folder (its bytes
// and error are for the pool to fill), after making queued ones on this
// thread while as many are queued as the encoders have room for.
void AddFolderPicture(PictureJob job, const std::string &name);

// Makes the pictures still queued, with the helpers, waits for the last
// file to be written, and ends the helpers; then a failure ends the run.
// Redraws the progress line meanwhile.
void FinishFolderPictures();
