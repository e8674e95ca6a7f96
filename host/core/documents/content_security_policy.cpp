#include "documents/content_security_policy.hpp"

namespace orvel::documents {

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
    std::string script_sources = "'self'";
    for (const auto hash : script_hashes) {
        script_sources += " 'sha256-";
        script_sources += hash;
        script_sources += "'";
    }
    return "default-src 'self'; script-src " + script_sources +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; "
           "connect-src ipc: http://ipc.localhost http://127.0.0.1:*";
}

}  // namespace orvel::documents
