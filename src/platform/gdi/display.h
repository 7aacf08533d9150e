// The screen as drawing sees it: its resolution in pixels per inch (LOGPIXELSX and LOGPIXELSY) and its
// colour depth. Both are settings, since the controls size fonts by the resolution and pick their colours
// by the depth; a test sets them for its own scope.
#pragma once

namespace platform {

struct DisplaySettings {
    int pixelsPerInch = 96;
    int bitsPerPixel = 32;
    // Entries of the system palette: 256 on an 8-bit palette display, 0 on a true-colour one.
    int paletteSize = 0;
};

DisplaySettings CurrentDisplaySettings();
void SetDisplaySettings(const DisplaySettings& settings);

class ScopedDisplaySettings {
public:
    explicit ScopedDisplaySettings(const DisplaySettings& settings) : previous_(CurrentDisplaySettings()) {
        SetDisplaySettings(settings);
    }
    ~ScopedDisplaySettings() { SetDisplaySettings(previous_); }
    ScopedDisplaySettings(const ScopedDisplaySettings&) = delete;
    ScopedDisplaySettings& operator=(const ScopedDisplaySettings&) = delete;

private:
    DisplaySettings previous_;
};

}  // namespace platform
