// The picture formats of render and atlas, a request for pictures and the
// job of one picture: the cells drawn, then the bytes of its file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/pictures/cell_formats.h"
#include "tools/pictures/png_pictures.h"

enum class Format { Png, Bin, Ans, Txt };

struct FormatName {
    Format format;
    const char *name; // also the file name extension
};
inline constexpr FormatName FORMATS[] = {
    {Format::Png, "png"}, {Format::Bin, "bin"}, {Format::Ans, "ans"}, {Format::Txt, "txt"}};

// The format of a name in either case, or false.
inline bool ParseFormat(std::string_view name, Format *format)
{
    for (const FormatName &known : FORMATS) {
        if (name.size() != std::strlen(known.name)) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((name[i] | 0x20) != known.name[i]) same = false;
        if (same) {
            *format = known.format;
            return true;
        }
    }
    return false;
}

inline const char *FormatExtension(Format format)
{
    for (const FormatName &known : FORMATS)
        if (known.format == format) return known.name;
    return "";
}

struct PictureRequest {
    Format format;
    bool plain;
    int scale;
    std::string fileName; // the level file's name without its folder, for the SAUCE title
    std::string date;     // for the SAUCE record, CCYYMMDD
};

struct PictureJob {
    CellPicture picture;
    std::int16_t index; // the level, 0-based
    std::string bytes;  // the file, once encoded
    std::string error;  // or why it could not be made
    // For a png: a thumbnail of this many pixels (area-filtered), or 0 x 0
    // for the picture at its own size.
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
};

// Encodes the job's picture into its bytes, or sets its error. Safe to
// run for several jobs at once on different threads.
void EncodePicture(PictureJob *job, const PictureRequest &request);
