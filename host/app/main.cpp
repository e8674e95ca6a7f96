#include "app/startup.hpp"

int main() {
    return orvel::app::run();
}
