#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvel/uuid.h"
#include "result.h"

namespace orvel::service {

// Must run once before any other function here; safe to call again.
Status initialise_crypto();

// A fresh random secret of `byte_count` bytes, as URL-safe base64 text.
std::string random_token(std::size_t byte_count = 32);

// Session tokens, enrolment tokens and bridge secrets are stored only as this
// digest, so a copy of the database does not let anyone act as a user or a
// bridge. They are long random values, so a fast digest is enough.
std::string token_digest(std::string_view token);

// argon2id, with the library's interactive limits.
Result<std::string> hash_password(std::string_view password);
bool verify_password(const std::string& stored_hash, std::string_view password);

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// A random (version 4) UUID in its usual text form, made as the host makes
// its ids.
using common::new_uuid;

// A password for a generated account: 20 characters from an alphabet without
// look-alike characters, over 100 bits of entropy.
std::string generate_password();

}  // namespace orvel::service
