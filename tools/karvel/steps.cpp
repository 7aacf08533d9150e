/*
 * Turns the text of a step file into checked steps and turns a step back into text. ParseSteps
 * reads line by line: SplitWords cuts a line into words, the first word is looked up in the verb
 * table, and the number of the others must match its entry. The argument of a key step also goes
 * through ParseKey, so a bad key name is reported with its line while the file is read. The first
 * fault discards the steps already gathered. Step::Text goes the other way, quoting arguments by
 * the rule that SplitWords undoes.
 */
#include "steps.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/ui/messages.h"

namespace karvel {
namespace {

struct Verb {
    std::string_view name;
    // An exact count, with no optional arguments. Unquoted blanks change it: click-menu Save As
    // has two arguments and is refused, while click-menu "Save As" has the one it needs.
    size_t arguments;
};

// Names match in exact letter case. An entry here only lets a verb through ParseSteps; of the
// arguments, only those of "key" are checked further there.
constexpr std::array kVerbs{
    Verb{"sign-on", 2},
    Verb{"goto-view", 1},
    Verb{"wait-view", 1},
    Verb{"click", 2},
    Verb{"click-option", 3},
    Verb{"click-bar", 3},
    Verb{"click-element", 1},
    Verb{"close-window", 1},
    Verb{"click-drop", 2},
    Verb{"click-calendar", 3},
    Verb{"scroll-calendar", 3},
    Verb{"type", 1},
    Verb{"key", 1},
    Verb{"invoke", 2},
    Verb{"expect", 3},
    Verb{"screenshot", 1},
    Verb{"tree-expand", 2},
    Verb{"tree-select", 2},
    Verb{"run-query", 1},
    Verb{"toggle", 2},
    Verb{"click-cell", 3},
    Verb{"right-click-cell", 3},
    Verb{"click-node", 2},
    Verb{"right-click", 2},
    Verb{"click-heading", 2},
    Verb{"double-click-heading", 2},
    Verb{"click-applet-menu", 1},
    Verb{"drag-row", 3},
    Verb{"drag-heading", 3},
    Verb{"drag-heading-edge", 3},
    Verb{"drag-row-cancel", 3},
    Verb{"drag-row-out", 2},
    Verb{"drop-file", 2},
    Verb{"expect-desktop-file", 2},
    Verb{"tablet", 1},
    Verb{"print-background", 1},
    Verb{"expect-input-scope", 3},
    Verb{"answer-open-file", 1},
    Verb{"answer-save-file", 1},
    Verb{"answer-dialog", 1},
    Verb{"type-in-dialog", 1},
    Verb{"expect-opened", 1},
    Verb{"edit-opened", 1},
    Verb{"click-tab", 2},
    Verb{"click-thread", 1},
    Verb{"open-menu", 1},
    Verb{"click-menu", 1},
    Verb{"click-toolbar", 1},
    Verb{"open-task-pane", 0},
    Verb{"pane-click", 1},
    Verb{"pane-double-click", 1},
    Verb{"start-automation", 0},
    Verb{"auto-expect", 3},
    Verb{"auto-request", 3},
    Verb{"expect-recorded", 3},
    Verb{"dump-state", 1},
    Verb{"auto-walk", 1},
    Verb{"script", 1},
    Verb{"expect-script", 2},
    Verb{"hover-heading", 3},
    Verb{"hover-cell", 4},
    Verb{"click-scroll", 2},
    Verb{"enter-address", 1},
    Verb{"expect-address", 1},
    Verb{"back", 0},
    Verb{"forward", 0},
    Verb{"sign-off", 0},
    // The explorer's steps (explore_steps.h), which karvel plays with an engine of its own.
    Verb{"fault", 3},
    Verb{"click-cell-drop", 3},
    Verb{"expect-kept", 4},
    Verb{"expect-entry", 2},
    Verb{"expect-idle", 0},
    Verb{"enter-site-address", 1},
};

// ParseSteps spells these names out in its message for an unknown key, so a change here needs one
// there too.
constexpr std::array<std::pair<std::string_view, unsigned>, 13> kKeys{{
    {"Enter", VK_RETURN},
    {"Tab", VK_TAB},
    {"Escape", VK_ESCAPE},
    {"Down", VK_DOWN},
    {"Up", VK_UP},
    {"Left", VK_LEFT},
    {"Right", VK_RIGHT},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"Backspace", VK_BACK},
    {"Delete", VK_DELETE},
    {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},
}};

// The words of a line; nullopt when a quoted text is not closed or a quote is glued to a word.
std::optional<std::vector<std::string>> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    size_t at = 0;
    // The carriage return counts as a blank so that files with CRLF line ends, of which getline
    // strips only the line feed, read the same.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (at < line.size()) {
        if (blank(line[at])) {
            ++at;
            continue;
        }
        std::string word;
        if (line[at] == '"') {
            for (++at;; ++at) {
                if (at >= line.size()) return std::nullopt;
                if (line[at] != '"') {
                    word += line[at];
                } else if (at + 1 < line.size() && line[at + 1] == '"') {
                    // A doubled quote stands for one: "a""b" gives a"b. The extra step lands on
                    // the second quote, and the loop's own step then passes it.
                    word += '"';
                    ++at;
                } else {
                    // Leaving the loop skips its increment, so the closing quote is passed here.
                    ++at;
                    break;
                }
            }
            if (at < line.size() && !blank(line[at])) return std::nullopt;
        } else {
            while (at < line.size() && !blank(line[at])) {
                if (line[at] == '"') return std::nullopt;
                word += line[at++];
            }
        }
        // Reached for an empty quoted text too, so type "" has one argument, an empty one.
        words.push_back(std::move(word));
    }
    return words;
}

// Doubles each inner quote, so that SplitWords reads the same text back: say "hi" becomes "say
// ""hi""".
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string Step::Text() const {
    std::string text = verb;
    for (const std::string& argument : arguments)
        text += " " + Quoted(argument);
    return text;
}

std::optional<KeyChord> ParseKey(std::string_view name) {
    KeyChord chord;
    // Modifiers may come in any order but each once: in Ctrl+Ctrl+A the second Ctrl+ stays in the
    // name, which then matches no key.
    for (;;) {
        if (name.starts_with("Ctrl+") && !chord.ctrl) {
            chord.ctrl = true;
            name.remove_prefix(5);
        } else if (name.starts_with("Alt+") && !chord.alt) {
            chord.alt = true;
            name.remove_prefix(4);
        } else if (name.starts_with("Shift+") && !chord.shift) {
            chord.shift = true;
            name.remove_prefix(6);
        } else {
            break;
        }
    }
    for (const auto& [keyName, code] : kKeys) {
        if (keyName == name) {
            chord.virtualKey = code;
            return chord;
        }
    }
    // Capitals only: the code of a lowercase letter is another key's, as 'a' (0x61) is VK_NUMPAD1.
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
        // Letters and digits are their own virtual keys.
        chord.virtualKey = static_cast<unsigned char>(name[0]);
        return chord;
    }
    // A lone F was taken as a letter above. F12 gives 1, then 1 * 10 + 2 = 12, and so VK_F1 + 11;
    // F0 and F13 fall through to nullopt.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        unsigned number = 0;
        for (char digit : name.substr(1)) {
            if (digit < '0' || digit > '9') return std::nullopt;
            number = number * 10 + static_cast<unsigned>(digit - '0');
        }
        if (number >= 1 && number <= 12) {
            chord.virtualKey = VK_F1 + number - 1;
            return chord;
        }
    }
    return std::nullopt;
}

std::vector<Step> ParseSteps(std::istream& in, std::string& error) {
    std::vector<Step> steps;
    std::string line;
    // Skipped lines are counted too, so the number is the line's place in the file, from 1.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t start = line.find_first_not_of(" \t\r");
        // A # is a comment only as the first character after blanks; further on it belongs to a
        // word.
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        std::optional<std::vector<std::string>> words = SplitWords(line);
        if (!words) {
            error = where + "a quoted text is not closed or is glued to a word";
            return {};
        }
        // The first word exists: the line has a character that is not blank, by the same set of
        // blanks that SplitWords uses.
        Step step{number, (*words)[0], {words->begin() + 1, words->end()}};
        const Verb* verb = nullptr;
        for (const Verb& known : kVerbs)
            if (known.name == step.verb) verb = &known;
        if (!verb) {
            error = where + "unknown step \"" + step.verb + "\"";
            return {};
        }
        if (step.arguments.size() != verb->arguments) {
            error = where + "\"" + step.verb + "\" takes " + std::to_string(verb->arguments) + " argument" +
                    (verb->arguments == 1 ? "" : "s") + ", not " + std::to_string(step.arguments.size());
            return {};
        }
        if (step.verb == "key" && !ParseKey(step.arguments[0])) {
            error = where + "unknown key \"" + step.arguments[0] +
                    "\" (Enter, Tab, Escape, Down, Up, Left, Right, Home, End, PageUp, PageDown, Backspace, "
                    "Delete, F1 to F12, a letter or a digit, after Ctrl+, Alt+ or Shift+)";
            return {};
        }
        steps.push_back(std::move(step));
    }
    // On success `error` is left as the caller passed it, so an empty result, not the text, tells
    // of a fault.
    if (steps.empty()) error = "the file holds no step";
    return steps;
}

}  // namespace karvel
