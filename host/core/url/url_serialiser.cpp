#include <string>

#include "url/url.h"

namespace orvel::url {

std::string Url::href() const {
    std::string output = scheme + ":";
    if (host) {
        output += "//";
        if (!username.empty() || !password.empty()) {
            output += username;
            if (!password.empty()) {
                output += ":" + password;
            }
            output += "@";
        }
        output += *host;
        if (port) {
            output += ":" + std::to_string(*port);
        }
    } else if (path.starts_with("//")) {
        // Without "/." a path whose first segment is empty would read back as a host.
        output += "/.";
    }
    output += path;
    if (query) {
        output += "?" + *query;
    }
    if (fragment) {
        output += "#" + *fragment;
    }
    return output;
}

}  // namespace orvel::url
