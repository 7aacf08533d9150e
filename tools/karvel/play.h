// Playing a step file from start to end as `karvel --steps` does: each step timed and followed by a
// picture of the window in the run's folder, the run stopped at the first step that fails, and an index
// page (index.html) left in the folder that lists the steps with their pictures, so that a person can
// look through the session afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "steps.h"

namespace karvel {

class Session;

struct StepOutcome {
    int number = 0;    // from 1, in the order played
    std::string text;  // the step as it is shown: a password never shows
    std::chrono::milliseconds took{0};
    std::string fault;    // empty when the step passed
    std::string picture;  // the picture's file name in the run's folder; empty when none was written
};

struct PlayReport {
    std::vector<StepOutcome> steps;  // those played: the last is the one that failed, if any did
    std::chrono::milliseconds total{0};
    std::string indexFault;  // why index.html could not be written; empty when it was

    bool Passed() const { return indexFault.empty() && (steps.empty() || steps.back().fault.empty()); }
};

// The step's text as a run shows it, in print and on the index page.
std::string ShownText(const Step& step);

// Plays `steps` with the session, writing the pictures and index.html into `folder` (which must exist);
// `progress` hears of each step as soon as it is done.
PlayReport PlaySteps(Session& session, const std::vector<Step>& steps, const std::filesystem::path& folder,
                     const std::function<void(const StepOutcome&)>& progress);

// The index page of a run: a plain HTML table of the steps (number, text, time, pass or fail) with each
// step's picture, and the run's total time.
std::string IndexPage(const PlayReport& report);

}  // namespace karvel
