#pragma once
// What the command-line tools (mutara-render, mutara-breed, mutara-match) share in reading
// their options.

#include <cerrno>
#include <cstdlib>
#include <string>

// A whole number in [low, high], written in decimal with nothing before or after it ("+5", " 5",
// "5x" and "" are refused); false, and `value` untouched, when it is not one.
inline bool ParseInteger(const std::string& text, long low, long high, long* value) {
    if (text.empty() || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}
