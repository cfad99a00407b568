/*
 * Writes the tile chart as text or as a PNG picture, chosen by the output's name alone. The whole
 * chart is built in memory before WriteOutput is called, so a failure to make the picture leaves
 * no output behind.
 */
#include "tools/pictures/tiles_command.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/output_file.h"
#include "tools/pictures/png_pictures.h"
#include "tools/pictures/tile_chart.h"

int TilesCommand(const CommandLine &line)
{
    if (!line.operands.empty()) UsageError("tiles takes no file: the chart is that of the viewer's tile tables");
    // Without --output the chart goes to standard output as text; an empty name given explicitly
    // is still refused.
    std::string output = HasOption(line, "--output") ? OptionValue(line, "--output") : "-";
    if (output.empty()) UsageError("the output name is empty");
    bool plain = HasOption(line, "--plain");
    bool png = output.ends_with(".png");
    if (output != "-" && !png && !output.ends_with(".txt"))
        UsageError("cannot tell the form of '" + output + "': name it .png for the picture or .txt for the text");
    if (png && plain) UsageError("--plain is for the text only");
    if (png && IsTerminal(output))
        UsageError(output + " is a terminal, and the png picture is bytes for a file; write it to a file");

    std::vector<std::uint8_t> bytes;
    if (png) {
        std::string error;
        // At scale 1 the chart's 128 x 22 cells of 9 x 16 pixels make a picture of 1152 x 352.
        if (!PicturePng(TileChartPicture(), 1, &bytes, &error)) InputError("the tile chart picture: " + error);
    } else {
        // Colours where the text goes to a terminal, as render's text has
        // them; a file or a pipe gets plain text unless asked otherwise.
        bool colours = !plain && output == "-" && isatty(STDOUT_FILENO);
        std::string text = TileChartText(colours);
        bytes.assign(text.begin(), text.end());
    }
    TidyUpOnSignals();
    WriteOutput(output, bytes.data(), bytes.size());
    return EXIT_DONE;
}
