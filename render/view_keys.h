// The view keys: the keys of the command loop that change the view
// options (b, h, x, 1 and 2, in either case), as the command loop, the
// viewer's --keys and the pictures' --keys apply them.
#pragma once

#include <string>
#include <string_view>

bool IsViewKey(int character);
// Applies one key to the view options as the command loop does; a key
// that is no view key changes nothing.
void ApplyViewKey(int character);
// The view options as a run starts with them, then the keys applied in
// order (each a view key). With the level, this is the view of
// --level N --keys KEYS and of the pictures.
void SetViewOptions(std::string_view keys);
// What is wrong with keys given as view keys (--keys of both programs):
// "'K' is no view key; the view keys are b, h, x, 1 and 2", with the first
// key that is none named as a terminal shows it safely: the whole
// character where the bytes are UTF-8 of a printable one, else the byte as
// \xHH (control bytes, and bytes that are no character). Empty when every
// key is a view key.
std::string ViewKeysFault(std::string_view keys);
