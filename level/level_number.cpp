/*
 * Turns typed digits into a level number, separately from checking it against a file's count.
 */
#include "level/level_number.h"

#include <climits>

bool ParseLevelNumber(std::string_view text, int *number)
{
    if (text.empty()) return false;
    long long value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') return false;
        // Growth stops once value reaches INT_MAX, so it cannot overflow, yet later characters are
        // still checked.
        if (value < INT_MAX) value = value * 10 + (digit - '0');
    }
    *number = value < INT_MAX ? static_cast<int>(value) : INT_MAX;
    return true;
}

std::string LevelNumberFault(std::string_view text)
{
    return "the level must be a whole number from 1, not '" + std::string(text) + "'";
}

bool LevelInFile(int number, int count)
{
    return number >= 1 && number <= count;
}
