#include "orvel/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace orvel::common {
namespace {

// Fills `bytes` from the kernel's generator. It blocks only until the
// generator is first seeded, early in boot; a failure beyond that leaves no
// safe way to make an id, so the process stops rather than hand out a
// predictable one.
void fill_random(UuidBytes& bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count > 0) {
            filled += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EINTR) {
            std::abort();
        }
    }
}

}  // namespace

std::string new_uuid() {
    UuidBytes bytes{};
    fill_random(bytes);
    return uuid_text(bytes);
}

std::string uuid_text(UuidBytes bytes) {
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0FU) | 0x40U);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3FU) | 0x80U);
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text += '-';
        }
        text += digits[bytes[index] >> 4U];
        text += digits[bytes[index] & 0x0FU];
    }
    return text;
}

}  // namespace orvel::common
