// The desktop the headless session stands in for: the client asks the desktop to open a document with the
// program for its type (it exports a rich text and shows it, for one). The session starts no program;
// it notes what the client asked the desktop to open, so that a step can look at the document.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/process_launcher.h"

namespace karvel {

class Desktop final : public platform::ProcessLauncher {
public:
    // A document to open ("xdg-open" with its path) is noted and counts as opened; any other program is
    // refused, as the headless session has none to run.
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override;

    // The path of the document the client asked to open last; nullopt before the first.
    const std::optional<std::u16string>& LastOpened() const { return lastOpened_; }

private:
    std::optional<std::u16string> lastOpened_;
};

}  // namespace karvel
