/*
 * Turns one drawn picture into the bytes of its file, in the format the request names. Only the
 * job is written to; the request is just read.
 */
#include "tools/pictures/picture_encoder.h"

#include <vector>

void EncodePicture(PictureJob *job, const PictureRequest &request)
{
    switch (request.format) {
    case Format::Png: {
        std::vector<std::uint8_t> png;
        // A thumbnail has its own pixel size, so the request's scale counts only without one.
        bool made = job->thumbnailWidth > 0
                        ? PictureThumbnailPng(job->picture, job->thumbnailWidth, job->thumbnailHeight, &png, &job->error)
                        : PicturePng(job->picture, request.scale, &png, &job->error);
        // A failure without a message gets one, so an empty error means success.
        if (made) job->bytes.assign(png.begin(), png.end());
        else if (job->error.empty()) job->error = "the PNG encoder failed";
        return;
    }
    case Format::Bin: {
        std::vector<std::uint8_t> bytes = PictureBinary(job->picture);
        job->bytes.assign(bytes.begin(), bytes.end());
        return;
    }
    case Format::Ans:
        job->bytes =
            PictureAnsi(job->picture, {"Level " + std::to_string(job->index + 1) + " of " + request.fileName, request.date});
        return;
    case Format::Txt:
        job->bytes = PictureText(job->picture, !request.plain);
        return;
    }
}
