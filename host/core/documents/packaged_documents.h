#pragma once

#include <span>
#include <string_view>

#include "documents/document_table.h"

namespace orvel::documents {

// Generated at build time from the UI build's output (see host/tools).
std::span<const PackagedDocument> packaged_documents();
std::span<const std::string_view> packaged_inline_script_hashes();
// The origins the entry document's build lets into frames (its
// `<meta name="orvel-frame-origin">`), checked by the generator.
std::span<const std::string_view> packaged_frame_origins();

}  // namespace orvel::documents
