#include "tools/pictures/picture_encoder.h"

#include <vector>

namespace {

std::string BaseName(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void EncodePicture(PictureJob *job, const PictureRequest &request)
{
    switch (request.format) {
    case Format::Png: {
        std::vector<std::uint8_t> png;
        if (PicturePng(job->picture, request.scale, &png, &job->error)) job->bytes.assign(png.begin(), png.end());
        else if (job->error.empty()) job->error = "the PNG encoder failed";
        return;
    }
    case Format::Bin: {
        std::vector<std::uint8_t> bytes = PictureBinary(job->picture);
        job->bytes.assign(bytes.begin(), bytes.end());
        return;
    }
    case Format::Ans:
        job->bytes = PictureAnsi(job->picture, {"Level " + std::to_string(job->index + 1) + " of " +
                                                    BaseName(request.fileName),
                                                request.date});
        return;
    case Format::Txt:
        job->bytes = PictureText(job->picture, !request.plain);
        return;
    }
}
