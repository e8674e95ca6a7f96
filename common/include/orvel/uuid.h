#pragma once

#include <array>
#include <string>

namespace orvel::common {

using UuidBytes = std::array<unsigned char, 16>;

// A random (version 4) UUID in its lowercase text form, such as
// "3f2504e0-4f89-41d3-9a0c-0305e82c3301". Its 122 random bits come from the
// kernel's generator, so an id reveals nothing and cannot be guessed.
std::string new_uuid();

// The text form of `bytes` as a version 4 UUID: the version and variant bits
// are set over what the bytes held there.
std::string uuid_text(UuidBytes bytes);

}  // namespace orvel::common
