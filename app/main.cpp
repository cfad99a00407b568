/*
 * Turns the command line into options, then ends with status 2 on a usage error, answers a help or
 * version request, or hands over to the viewer.
 */
#include <cstdio>
#include <string>

#include "app/viewer.h"
#include "console/console.h"
#include "console/escape_controls.h"
#include "console/standard_descriptors.h"

int main(int argumentCount, char **arguments)
{
    HoldClosedStandardDescriptors();
    StartOptions options;
    std::string error;
    if (!ReadStartOptions(argumentCount, arguments, &options, &error)) {
        // At once, before the banner: nothing has touched the terminal.
        std::fprintf(stderr, "duzazida: %s\n%s\n", EscapeControls(error).c_str(), START_USAGE);
        return 2;
    }
    // Returns before ViewerMain, so these requests need no FILE.
    if (options.request != InformationRequest::None) return AnswerInformationRequest(options.request);
    ExitProcess(ViewerMain(options));
}
