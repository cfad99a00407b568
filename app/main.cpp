#include "app/viewer.h"
#include "console/console.h"

int main(int argumentCount, char **arguments)
{
    ExitProcess(ViewerMain(argumentCount, arguments));
}
