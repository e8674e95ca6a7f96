#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvel::platform {

struct Size {
    int width;
    int height;
};

// The main window as the application context describes it.
struct WindowConfiguration {
    std::string label;
    std::string title;
    Size inner_size;
    Size minimum_inner_size;
    std::string start_address;  // The packaged entry document, or the development server.
};

struct ApplicationIdentity {
    std::string product_name;
    std::string version;
    std::string package_name;
    std::string identifier;
};

inline constexpr std::size_t window_icon_side = 32;
using WindowIconPixels = std::array<std::uint8_t, window_icon_side * window_icon_side * 4>;

}  // namespace orvel::platform
