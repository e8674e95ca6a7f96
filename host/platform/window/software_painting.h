#pragma once

#include <optional>
#include <string>

#include "window/web_context.h"

namespace orvel::platform {

// Whether the window paints the page on the CPU: on a machine without a GPU,
// unless a driver is automating the window.
bool paints_in_software(Automation automation);

// In software painting the app's own process only shows the frames the web
// process paints into shared memory, yet the engine opens an EGL display in
// it while the web context starts; without a GPU that loads Mesa's software
// rasteriser and its compiler, whose relocations cost about 150 ms and 25 MiB
// here. Withholding the GL vendor libraries from the lookup for that moment
// makes the display fail to open, and the engine carries on without it. The
// web process needs its display, so the lookup is given back before the
// first web process starts and inherits the environment.
class WithheldGlVendors {
  public:
    // Withholds the vendors when `software` is true. Call it before any
    // thread starts, as it changes the environment.
    explicit WithheldGlVendors(bool software);

    // Gives the lookup back as it was. Other threads run by now; the
    // variable is only replaced in place or removed, which leaves the
    // environment's array where it is for any reader.
    void restore();

  private:
    bool m_withheld = false;
    std::optional<std::string> m_previous;
};

}  // namespace orvel::platform
