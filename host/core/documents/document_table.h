#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace orvel::documents {

// One document of the UI build, stored Brotli-compressed inside the executable.
struct PackagedDocument {
    std::string_view path;  // Absolute key, such as "/index.html" or "/assets/index-1a2b3c4d.js".
    std::span<const std::uint8_t> compressed;
    std::size_t size;  // Length once decompressed.
};

inline constexpr std::string_view entry_document_path = "/index.html";

// A read-only view over a table sorted by path, as the build generates it.
class DocumentTable {
  public:
    explicit DocumentTable(std::span<const PackagedDocument> sorted_documents);

    [[nodiscard]] const PackagedDocument* find_exact(std::string_view path) const;

    // Tries the path, the path with ".html", the path with "/index.html", and
    // finally the entry document, so every client-side route of the UI loads
    // the entry document and its router takes over.
    [[nodiscard]] const PackagedDocument* lookup(std::string_view path) const;

    [[nodiscard]] std::span<const PackagedDocument> documents() const { return m_documents; }

  private:
    std::span<const PackagedDocument> m_documents;
};

// The content type that follows from the path's extension.
std::string_view content_type_for(std::string_view path);

bool is_html(std::string_view path);

Result<std::string> decompress(const PackagedDocument& document);

}  // namespace orvel::documents
