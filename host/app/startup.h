#pragma once

namespace orvel::app {

// Starts the host and runs the window's event loop until the app ends. Every
// failure on the way ends the process with status 101 and a message.
int run();

}  // namespace orvel::app
