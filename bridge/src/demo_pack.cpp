// orvel-demo-pack: the programs behind the demo packs of the local service's
// catalogue, one for each outcome a run can have.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

// Unset parameters give null and malformed ones a discarded value. Neither is an object, so the
// programs fall back to their defaults instead of failing.
json parameters() {
    const char* text = std::getenv("ORVEL_PACK_PARAMS");
    if (text == nullptr) {
        return nullptr;
    }
    return json::parse(text, nullptr, false);
}

std::int64_t integer_parameter(const json& params, const char* name, std::int64_t fallback) {
    // The checks run in this order because each relies on the one before: a constant object must
    // not be indexed by a key it lacks. Zero is accepted, while a negative number, a fraction or a
    // string gives the fallback.
    if (params.is_object() && params.contains(name) && params[name].is_number_integer() &&
        params[name].get<std::int64_t>() >= 0) {
        return params[name].get<std::int64_t>();
    }
    return fallback;
}

// Tells the bridge what the run used, as a pack backed by a model would.
void report_usage(std::int64_t tokens, double cost_usd) {
    // Without a path in ORVEL_USAGE_FILE, as when the program is started by hand, nothing is
    // reported.
    const char* path = std::getenv("ORVEL_USAGE_FILE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::ofstream(path) << json{{"tokens", tokens}, {"cost_usd", cost_usd}}.dump() << "\n";
}

// std::endl flushes each line, so it reaches a pipe at once; standard output to a pipe would
// otherwise be held back until the buffer fills.
int hello() {
    std::cout << "Hello from the Orvel demo pack." << std::endl;
    std::cout << "This run is " << (std::getenv("ORVEL_RUN_ID") ? std::getenv("ORVEL_RUN_ID") : "?")
              << "." << std::endl;
    std::cout << "Everything is working." << std::endl;
    std::cout << "Goodbye." << std::endl;
    report_usage(1200, 0.018);
    return 0;
}

// Writes to both outputs and still reports usage before it ends with status 2, so a failed run has
// a cost as well.
int fail() {
    std::cout << "Starting a run that is meant to fail." << std::endl;
    std::cerr << "demo-fail: something went wrong on purpose" << std::endl;
    report_usage(300, 0.0045);
    return 2;
}

// One flushed line a second gives time to watch or cancel the run. The default of 600 seconds
// reports 6000 tokens and 0.06 dollars; 0 seconds prints no tick and ends at once.
int long_running(const json& params) {
    const auto seconds = integer_parameter(params, "seconds", 600);
    for (std::int64_t second = 1; second <= seconds; ++second) {
        std::cout << "tick " << second << " of " << seconds << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    report_usage(seconds * 10, 0.0001 * static_cast<double>(seconds));
    return 0;
}

int flood(const json& params) {
    const auto count = integer_parameter(params, "lines", 1000000);
    // The buffer is static because stdio goes on using it after this function returns, until the
    // program exits. It must be set before anything is written to stdout, and it spares a system
    // call for each line.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    for (std::int64_t line = 1; line <= count; ++line) {
        std::printf("flood line %07lld of the demo pack\n", static_cast<long long>(line));
    }
    std::fflush(stdout);
    // The default of 1000000 lines reports 100000 tokens and 1 dollar.
    report_usage(count / 10, 0.000001 * static_cast<double>(count));
    return 0;
}

int echo(const json& params) {
    // An empty object is treated like absent or unreadable parameters.
    if (!params.is_object() || params.empty()) {
        std::cout << "No parameters were given." << std::endl;
    } else {
        std::cout << "Parameters: " << params.dump() << std::endl;
        for (const auto& [name, value] : params.items()) {
            std::cout << name << " = " << value.dump() << std::endl;
        }
    }
    report_usage(50, 0.00075);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Any other number of arguments leaves the mode empty, which matches no program and ends at
    // the usage text.
    const std::string mode = argc == 2 ? argv[1] : "";
    const json params = parameters();
    if (mode == "hello") {
        return hello();
    }
    if (mode == "fail") {
        return fail();
    }
    if (mode == "long") {
        return long_running(params);
    }
    if (mode == "flood") {
        return flood(params);
    }
    if (mode == "echo") {
        return echo(params);
    }
    std::cerr << "usage: orvel-demo-pack hello|fail|long|flood|echo\n";
    return 64;
}
