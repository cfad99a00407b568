#include "app/viewer.h"
#include "console/console.h"

int main(int argumentCount, char **arguments)
{
    int answered = AnswerInformationRequest(argumentCount, arguments);
    if (answered >= 0) return answered;
    ExitProcess(ViewerMain(argumentCount, arguments));
}
