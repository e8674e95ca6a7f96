#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "startup.h"

namespace {

constexpr const char* usage_text =
    "usage: orvel-ai-desktop [--help]\n"
    "\n"
    "Opens the Orvel AI window. Sign-in, packs and runs need the Orvel service the\n"
    "app was built for (http://127.0.0.1:8000 unless the build says otherwise:\n"
    "orvel-service, or the user unit orvel-service.service), and packs run on an\n"
    "enrolled bridge daemon (orvel bridge start). ORVEL_LOG chooses what the app\n"
    "logs to standard output, errors only by default; ORVEL_LOG=debug logs it all.\n";

}  // namespace

int main(int argc, char** argv) {
    // Read here, before the toolkit starts, so that asking for the usage or
    // mistyping an option never opens a window or needs a display. The usage
    // goes to standard output when asked for and to standard error after a
    // mistake, with the exit statuses of orvel-service and orvel.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto unknown = std::find_if_not(
        arguments.begin(), arguments.end(),
        [](std::string_view argument) { return argument == "--help" || argument == "-h"; });
    if (unknown != arguments.end()) {
        std::fprintf(stderr, "orvel-ai-desktop: unknown argument: %.*s\n%s",
                     static_cast<int>(unknown->size()), unknown->data(), usage_text);
        return 2;
    }
    if (!arguments.empty()) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    return orvel::app::run();
}
