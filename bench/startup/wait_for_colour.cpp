// Polls the X screen until a pixel of the given colour appears, and prints
// the milliseconds since the given start time (CLOCK_MONOTONIC, in
// nanoseconds). The benchmark uses it to take the "first screen painted"
// mark the same way for every app it compares, by a colour that only the
// UI's first screen shows.
//
// Usage: wait_for_colour RRGGBB START_NANOSECONDS TIMEOUT_MILLISECONDS

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {

long long monotonic_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool screen_has_colour(Display* display, unsigned long wanted) {
    const int screen = DefaultScreen(display);
    const auto width = static_cast<unsigned>(DisplayWidth(display, screen));
    const auto height = static_cast<unsigned>(DisplayHeight(display, screen));
    XImage* image =
        XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool found = false;
    for (unsigned y = 0; y < height && !found; y += 2) {
        for (unsigned x = 0; x < width; x += 2) {
            if ((XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFFUL) ==
                wanted) {
                found = true;
                break;
            }
        }
    }
    XDestroyImage(image);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: wait_for_colour RRGGBB START_NANOSECONDS TIMEOUT_MS\n");
        return 2;
    }
    const unsigned long wanted = std::stoul(argv[1], nullptr, 16);  // NOLINT
    const long long start = std::stoll(argv[2]);                    // NOLINT
    const long long timeout = std::stoll(argv[3]) * 1000000LL;      // NOLINT
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wait_for_colour: no display\n");
        return 1;
    }
    while (monotonic_nanoseconds() - start < timeout) {
        if (screen_has_colour(display, wanted)) {
            std::printf("%.1f\n", static_cast<double>(monotonic_nanoseconds() - start) / 1e6);
            XCloseDisplay(display);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
    std::fprintf(stderr, "wait_for_colour: timed out\n");
    return 1;
}
