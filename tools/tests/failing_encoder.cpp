// An encoder that gives no bytes for any picture, as the PNG encoder once
// did. A build of duzazida-level links it in place of the real one, to
// show that such a failure ends the run with status 1 and leaves no file.
#include "tools/pictures/picture_encoder.h"

void EncodePicture(PictureJob *job, const PictureRequest &)
{
    job->bytes.clear();
}
