#pragma once

#include <optional>
#include <string_view>

namespace orvel::vault {

// How a provider expects the key on a request.
enum class Authentication {
    bearer_token,     // "Authorization: Bearer <key>"
    anthropic_header  // "x-api-key: <key>" with the API version header
};

// A model provider the vault holds keys for. `api_base` is the provider's
// published API address; the OpenAI-compatible entry has none, since its
// keys always come with their own base URL.
struct Provider {
    std::string_view id;
    std::optional<std::string_view> api_base;
    Authentication authentication;
};

// The provider of that id, or nothing for an id the vault does not know.
const Provider* find_provider(std::string_view id);

inline constexpr std::string_view openai_compatible_provider = "openai-compatible";

}  // namespace orvel::vault
