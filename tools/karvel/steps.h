// The step files that `karvel --steps` runs: one step a line, a verb and its arguments separated by
// blanks, a text with blanks in double quotes ("" inside for one quote); empty lines and lines starting
// with # are skipped.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvel {

struct Step {
    int line = 0;
    std::string verb;
    std::vector<std::string> arguments;

    // The step as a line of its file would give it, every argument quoted.
    std::string Text() const;
};

// The steps of the file, checked against the verbs and their numbers of arguments. On a fault, `error`
// names its line and what is wrong, and the answer is empty.
std::vector<Step> ParseSteps(std::istream& in, std::string& error);

// The key of "key NAME": a named key (Enter, Tab, Escape, Down, Up, Left, Right, Home, End, Backspace,
// Delete), F1 to F12, a letter or a digit, after any of the modifiers "Ctrl+", "Alt+" and "Shift+"
// ("Ctrl+Alt+N"); nullopt for a name it does not know.
struct KeyChord {
    unsigned virtualKey = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};
std::optional<KeyChord> ParseKey(std::string_view name);

}  // namespace karvel
