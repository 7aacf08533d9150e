// The demo session: for now it shows that the client's foundation builds and runs.
#include <cstdio>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

int main() {
    auto now = platform::CurrentClock().LocalTime();
    auto line = platform::Format(u"Karvel client foundation is up (%04d-%02d-%02d %02d:%02d:%02d).", now.year,
                                 now.month, now.day, now.hour, now.minute, now.second);
    std::puts(platform::ToUtf8(line).c_str());
    return 0;
}
