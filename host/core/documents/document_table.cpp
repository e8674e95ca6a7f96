/*
 * Finds packaged documents in a path-sorted table, derives content types from path endings and
 * unpacks the stored Brotli data. The table only borrows its entries, so the array behind the span
 * must outlive it and the pointers its searches return.
 */
#include "documents/document_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <string>

namespace orvel::documents {

DocumentTable::DocumentTable(std::span<const PackagedDocument> sorted_documents)
    : m_documents(sorted_documents) {}

const PackagedDocument* DocumentTable::find_exact(std::string_view path) const {
    // The binary search relies on the table being sorted by path. It yields the first entry not
    // below the key, which may be a different document, hence the equality test after it.
    const auto found = std::lower_bound(
        m_documents.begin(), m_documents.end(), path,
        [](const PackagedDocument& document, std::string_view key) { return document.path < key; });
    if (found == m_documents.end() || found->path != path) {
        return nullptr;
    }
    return &*found;
}

const PackagedDocument* DocumentTable::lookup(std::string_view path) const {
    const std::string base(path);
    // "/settings" is tried as "/settings", "/settings.html" and "/settings/index.html", in that
    // order, so an exact entry wins over the variants.
    for (const auto& candidate : {base, base + ".html", base + "/index.html"}) {
        if (const auto* document = find_exact(candidate)) {
            return document;
        }
    }
    // The result is null only when the table lacks the entry document too.
    return find_exact(entry_document_path);
}

std::string_view content_type_for(std::string_view path) {
    struct Mapping {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr std::array<Mapping, 14> mappings = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& mapping : mappings) {
        if (path.ends_with(mapping.extension)) {
            return mapping.content_type;
        }
    }
    return "application/octet-stream";
}

bool is_html(std::string_view path) {
    return path.ends_with(".html");
}

Result<std::string> decompress(const PackagedDocument& document) {
    std::string output(document.size, '\0');
    // Brotli reads this as the buffer's capacity and overwrites it with the number of bytes
    // written.
    std::size_t decoded_size = output.size();
    const auto status = BrotliDecoderDecompress(
        document.compressed.size(), document.compressed.data(), &decoded_size,
        reinterpret_cast<std::uint8_t*>(output.data()));  // NOLINT: Brotli takes bytes.
    // Data that unpacks to more than the declared size fails in the decoder; a shorter result
    // succeeds there and is caught by the size comparison.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != document.size) {
        return make_error("packaged document " + std::string(document.path) + " is corrupt");
    }
    return output;
}

}  // namespace orvel::documents
