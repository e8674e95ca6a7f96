/*
 * Builds the hub page as one string: a fixed head, a card for each pack in the order given, and a
 * fixed tail with the click script. Catalogue text goes through escape_html() on its way into the
 * page. A pack's path travels in a button attribute, from which the script makes an absolute
 * address and posts it to the embedding window.
 */
#include "hub_page.h"

#include <string_view>

namespace orvel::service {
namespace {

// Replaces the five characters that have a meaning in HTML text or quoted attributes. It works in
// one pass over the input, so the ampersand that starts a replacement is not escaped again. Other
// bytes, UTF-8 sequences included, are copied as they are. The text a<b grows from 3 characters to
// 6, so the reserved size is just a starting point.
std::string escape_html(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        switch (character) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += character;
        }
    }
    return escaped;
}

constexpr std::string_view page_head = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Orvel Hub</title>
<style>
  body { margin: 0; padding: 32px; font: 15px/1.5 system-ui, sans-serif; background: #fbf7f0; color: #1d1a16; }
  h1 { margin: 0 0 4px; font-size: 28px; }
  p.lead { margin: 0 0 24px; color: #5c554c; }
  .cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(240px, 1fr)); gap: 16px; }
  .card { border: 2px solid #1d1a16; background: #fff; padding: 16px; display: flex; flex-direction: column; gap: 8px; }
  .card h2 { margin: 0; font-size: 18px; }
  .card .meta { font-size: 12px; letter-spacing: 0.06em; text-transform: uppercase; color: #5c554c; }
  .card p { margin: 0; flex: 1; }
  .card button { align-self: flex-start; border: 2px solid #1d1a16; background: #e85d1f; color: #fff;
                 font: inherit; font-weight: 600; padding: 6px 14px; cursor: pointer; }
</style>
</head>
<body>
<h1>Orvel Hub</h1>
<p class="lead">Packs your bridges run. Install adds a pack to your Orvel account: it appears under Packs in the app at once, ready to run on any of your bridges. A pack you have already stays as it is.</p>
<div class="cards">
)";

// The embedding window checks where a request comes from and what it holds;
// the page only names the pack's absolute address.
constexpr std::string_view page_tail = R"(</div>
<script>
  document.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-pack-path]');
    if (!button) return;
    const url = new URL(button.dataset.packPath, location.href).href;
    window.parent.postMessage({ type: 'orvel:install', url }, '*');
  });
</script>
</body>
</html>
)";

}  // namespace

std::string hub_pack_path(const Pack& pack) {
    return "/hub/packs/" + pack.slug;
}

std::string hub_page_html(const std::vector<Pack>& packs) {
    // An empty list still gives a complete page, with no cards in the grid.
    std::string html(page_head);
    for (const auto& pack : packs) {
        html +=
            "<section class=\"card\" data-testid=\"hub-pack-" + escape_html(pack.slug) + "\">\n";
        html += "  <h2>" + escape_html(pack.name) + "</h2>\n";
        html += "  <div class=\"meta\">v" + escape_html(pack.version) + "</div>\n";
        html += "  <p>" + escape_html(pack.description) + "</p>\n";
        // The browser undoes the escaping when it parses the attribute, so the script reads the
        // plain path from dataset.packPath. The attribute's name must match the selector in
        // page_tail.
        html += "  <button type=\"button\" data-pack-path=\"" + escape_html(hub_pack_path(pack)) +
                "\">Install</button>\n";
        html += "</section>\n";
    }
    html += page_tail;
    return html;
}

}  // namespace orvel::service
