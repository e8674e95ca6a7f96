#pragma once

#include <string>
#include <vector>

#include "catalogue.h"

namespace orvel::service {

// The marketplace hub page that the desktop app embeds: one card per pack,
// each with an Install button that asks the embedding window to install the
// pack from its address. Text from the catalogue is escaped for HTML.
std::string hub_page_html(const std::vector<Pack>& packs);

// The address a hub card hands over for a pack, relative to the service.
std::string hub_pack_path(const Pack& pack);

}  // namespace orvel::service
