// duzazida-level render and atlas: pictures of levels as the viewer shows
// them, and a static web page of a whole level file.
#pragma once

// Each takes the arguments after the command word and returns the exit
// status: 0 done, 1 bad input or a failed read or write, 2 bad usage.
// Nothing is written when a request is bad.
int RenderCommand(int argumentCount, char **arguments);
int AtlasCommand(int argumentCount, char **arguments);

// The lines of the program's help that describe the two commands.
extern const char *const PICTURE_COMMANDS_HELP;
