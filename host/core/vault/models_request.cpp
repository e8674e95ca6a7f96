/*
 * Builds the HTTP request that tests a key and judges the reply to it. models_request finds the
 * provider, settles the base URL, checks that a key may be sent there and only then puts the key
 * into a header. interpret_models_reply sorts the outcome into a list of model ids or a failure
 * with its reason, and to_json writes that result out.
 */
#include "vault/models_request.h"

#include "vault/base_url.h"
#include "vault/providers.h"

namespace orvel::vault {
namespace {

constexpr std::string_view anthropic_api_version = "2023-06-01";

KeyTestResult failure(std::string error, std::chrono::milliseconds latency) {
    return KeyTestResult{
        .ok = false, .latency_ms = latency.count(), .models = std::nullopt, .error = error};
}

// Gives nothing when the JSON is not an object with a `data` array. Entries without a text `id`
// are skipped, so {"data": [{"id": "a"}, {}, 7]} yields just "a". An empty array yields an empty
// list, which still counts as success.
std::optional<std::vector<std::string>> model_ids(const Json& listing) {
    const auto found = listing.is_object() ? listing.find("data") : listing.end();
    if (found == listing.end() || !found->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> ids;
    for (const auto& model : *found) {
        const auto id = model.is_object() ? model.find("id") : model.end();
        if (id != model.end() && id->is_string()) {
            ids.push_back(id->get<std::string>());
        }
    }
    return ids;
}

}  // namespace

Json to_json(const KeyTestResult& result) {
    Json json = {{"ok", result.ok}, {"latencyMs", result.latency_ms}};
    if (result.models) {
        json["models"] = *result.models;
    }
    if (result.error) {
        json["error"] = *result.error;
    }
    return json;
}

Result<HttpRequest> models_request(const KeyRecord& record, std::string_view key,
                                   std::chrono::milliseconds timeout) {
    const auto* provider = find_provider(record.provider);
    if (provider == nullptr) {
        return make_error("unknown provider: " + record.provider);
    }
    // The record's own base URL wins over the provider's published one, whichever provider it is.
    const auto base_text = record.base_url      ? std::optional<std::string>(*record.base_url)
                           : provider->api_base ? std::optional<std::string>(*provider->api_base)
                                                : std::nullopt;
    if (!base_text) {
        return make_error("an OpenAI-compatible key needs a base URL");
    }
    // The address is checked again for each request, as the record comes from the store and not
    // from validate_new_key. Both checks must pass before the key is copied into a header below.
    auto base = ORVEL_TRY(parse_base_url(*base_text));
    ORVEL_TRY(check_key_transport(base));
    // models_address strips trailing slashes first, so a base path of "/v1/" and one of "/v1" both
    // lead to "/v1/models".
    HttpRequest request{.url = models_address(base), .headers = {}, .timeout = timeout};
    // Anthropic's API takes the key in a header of its own and requires a version header beside
    // it; the other providers here use a bearer token.
    if (provider->authentication == Authentication::anthropic_header) {
        request.headers.emplace_back("x-api-key", std::string(key));
        request.headers.emplace_back("anthropic-version", std::string(anthropic_api_version));
    } else {
        request.headers.emplace_back("Authorization", "Bearer " + std::string(key));
    }
    return request;
}

KeyTestResult interpret_models_reply(const Result<HttpReply>& reply,
                                     std::chrono::milliseconds latency) {
    if (!reply.ok()) {
        return failure(reply.error().message, latency);
    }
    const auto status = reply.value().status;
    // Tested ahead of the general range check, which would also catch these two but report only a
    // status.
    if (status == 401 || status == 403) {
        return failure("the provider refused the key (" + std::to_string(status) + ")", latency);
    }
    if (status < 200 || status > 299) {
        return failure("the provider answered with status " + std::to_string(status), latency);
    }
    // With exceptions turned off, a malformed body parses to a value that is not an object, so
    // model_ids returns nothing and the test fails with a reason instead of throwing.
    auto models = model_ids(Json::parse(reply.value().body, nullptr, false));
    if (!models) {
        return failure("the provider's answer is not a model list", latency);
    }
    return KeyTestResult{
        .ok = true, .latency_ms = latency.count(), .models = std::move(models), .error = {}};
}

}  // namespace orvel::vault
