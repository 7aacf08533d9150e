#include "desktop.h"

#include "platform/kernel/debug_output.h"

namespace karvel {

bool Desktop::Launch(std::u16string_view program, std::span<const std::u16string> arguments) {
    if (program == u"xdg-open" && arguments.size() == 1) {
        lastOpened_ = arguments[0];
        return true;
    }
    // The arguments stay out of the note: they may carry a session.
    platform::CurrentDebugOutput().Write(u"The headless desktop runs no program: " + std::u16string(program) +
                                         u"\r\n");
    return false;
}

}  // namespace karvel
