/*
 * Holds the fixed table of known providers and looks them up by id. Validation uses it to refuse
 * unknown providers, and building a request takes the address and the way to authenticate from it.
 */
#include "vault/providers.h"

#include <algorithm>
#include <array>

namespace orvel::vault {
namespace {

// Stored records refer to these ids, so changing one makes its existing keys fail as an unknown
// provider. An entry without an address makes the user's own base URL mandatory. "/models" is
// appended to each address, so it must hold everything that comes before that.
constexpr std::array providers = {
    Provider{.id = "anthropic",
             .api_base = "https://api.anthropic.com/v1",
             .authentication = Authentication::anthropic_header},
    Provider{.id = "openai",
             .api_base = "https://api.openai.com/v1",
             .authentication = Authentication::bearer_token},
    Provider{.id = openai_compatible_provider,
             .api_base = std::nullopt,
             .authentication = Authentication::bearer_token},
    Provider{.id = "xai",
             .api_base = "https://api.x.ai/v1",
             .authentication = Authentication::bearer_token},
    Provider{.id = "groq",
             .api_base = "https://api.groq.com/openai/v1",
             .authentication = Authentication::bearer_token},
    Provider{.id = "deepseek",
             .api_base = "https://api.deepseek.com",
             .authentication = Authentication::bearer_token},
};

}  // namespace

// The match is exact, so "OpenAI" finds nothing. The result points into the static table: it stays
// valid for the whole run, must not be deleted, and is null for an unknown id.
const Provider* find_provider(std::string_view id) {
    const auto* found = std::find_if(providers.begin(), providers.end(),
                                     [id](const Provider& provider) { return provider.id == id; });
    return found == providers.end() ? nullptr : found;
}

}  // namespace orvel::vault
