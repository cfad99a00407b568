/*
 * Settles information requests and usage errors, each with its own exit status, before ViewerMain
 * runs and its result becomes the process status.
 */
#include <cstdio>
#include <string>

#include "app/viewer.h"
#include "console/console.h"

int main(int argumentCount, char **arguments)
{
    int answered = AnswerInformationRequest(argumentCount, arguments);
    // 0 and 1 are final statuses; -1 means carry on.
    if (answered >= 0) return answered;
    StartOptions options;
    std::string error;
    if (!ReadStartOptions(argumentCount, arguments, &options, &error)) {
        // At once, before the banner: nothing has touched the terminal.
        std::fprintf(stderr, "duzazida: %s\n%s\n", error.c_str(), START_USAGE);
        return 2;
    }
    ExitProcess(ViewerMain(argumentCount, arguments, options));
}
