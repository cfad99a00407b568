// An encoder that gives no bytes for any picture, as the PNG encoder once
// did, or, with FAILING_LEVEL=N in the environment, for the pictures of
// level N alone (the others get a few bytes that name their level). A
// build of duzazida-level links it in place of the real one, to show that
// such a failure ends the run with status 1 and leaves no file.
#include <cstdlib>
#include <string>

#include "tools/pictures/picture_encoder.h"

void EncodePicture(PictureJob *job, const PictureRequest &)
{
    static const int failing = [] {
        const char *level = std::getenv("FAILING_LEVEL");
        return level == nullptr ? 0 : std::atoi(level);
    }();
    job->bytes.clear();
    if (failing > 0 && job->index + 1 != failing) job->bytes = "level " + std::to_string(job->index + 1) + "\n";
}
