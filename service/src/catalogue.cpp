/*
 * Turns the built-in JSON catalogue into rows of the packs table and reads single packs back.
 * install_catalogue parses and checks the whole text through seed_catalogue before it writes, and
 * find_pack rebuilds a Pack from its row. The screenshots and command lists are stored as JSON
 * text, so the writing and the reading side must agree on that form. Installing can be repeated:
 * known ids are updated and new ones added, but a pack that has left the seed keeps its row.
 */
#include "catalogue.h"

#include <nlohmann/json.hpp>

#include "seed_catalogue.h"

namespace orvel::service {

namespace {

using nlohmann::json;

// An empty array passes, which suits screenshots; pack_from_json therefore checks separately that
// command is not empty.
bool all_strings(const json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& element : value) {
        if (!element.is_string()) {
            return false;
        }
    }
    return true;
}

// All checks come before the conversions at the end, because the JSON library throws when a value
// has the wrong type. contains must also come before the indexing, since a missing key may not be
// read from a const object. An entry that is not an object already fails at "id".
Result<Pack> pack_from_json(const json& entry) {
    for (const char* field : {"id", "slug", "name", "version", "description"}) {
        if (!entry.contains(field) || !entry[field].is_string()) {
            return make_error(std::string("seed pack without text field ") + field);
        }
    }
    // Screenshots may be left out and then count as an empty list, while command must be there
    // with at least one string.
    if (!all_strings(entry.value("screenshots", json::array())) || !entry.contains("command") ||
        !all_strings(entry["command"]) || entry["command"].empty()) {
        return make_error("seed pack " + entry["id"].get<std::string>() + " has a bad command");
    }
    return Pack{
        .id = entry["id"],
        .slug = entry["slug"],
        .name = entry["name"],
        .version = entry["version"],
        .description = entry["description"],
        .screenshots = entry.value("screenshots", std::vector<std::string>{}),
        .command = entry["command"],
    };
}

// The indexes follow the column order of the SELECT in find_pack. Unlike the seed, this JSON is
// parsed with exceptions on, so it relies on the columns holding what install_catalogue wrote.
Pack pack_from_row(const Statement& row) {
    return Pack{
        .id = row.text(0),
        .slug = row.text(1),
        .name = row.text(2),
        .version = row.text(3),
        .description = row.text(4),
        .screenshots = json::parse(row.text_view(5)).get<std::vector<std::string>>(),
        .command = json::parse(row.text_view(6)).get<std::vector<std::string>>(),
    };
}

}  // namespace

Result<std::vector<Pack>> seed_catalogue() {
    // With the last argument false, malformed text gives a discarded value and no exception. That
    // value is not an array, so the check below catches it too.
    const json document = json::parse(seed_catalogue_text, nullptr, false);
    if (!document.is_array()) {
        return make_error("the seed catalogue is not a JSON array");
    }
    std::vector<Pack> packs;
    for (const auto& entry : document) {
        // One bad entry fails the whole catalogue, so a partial list is never returned.
        packs.push_back(ORVEL_TRY(pack_from_json(entry)));
    }
    return packs;
}

Status install_catalogue(Database& database) {
    auto packs = ORVEL_TRY(seed_catalogue());
    return database.write([&](Connection& connection) -> Status {
        // The conflict branch updates the row in place and reuses the numbered parameters, so each
        // value is bound once.
        auto& upsert = connection.prepare(
            "INSERT INTO packs (id, slug, name, version, description, screenshots, command) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id) DO UPDATE SET slug = ?2, "
            "name = ?3, version = ?4, description = ?5, screenshots = ?6, command = ?7");
        for (const auto& pack : packs) {
            upsert.reset();
            // The lists go in as text, for example a command of two strings as ["run","fast"],
            // which pack_from_row parses back.
            upsert.bind(1, pack.id)
                .bind(2, pack.slug)
                .bind(3, pack.name)
                .bind(4, pack.version)
                .bind(5, pack.description)
                .bind(6, json(pack.screenshots).dump())
                .bind(7, json(pack.command).dump());
            upsert.run();
        }
        return Done{};
    });
}

// An unknown id gives a successful empty result; an error means the read itself failed.
Result<std::optional<Pack>> find_pack(Database& database, const std::string& pack_id) {
    return database.read([&](Connection& connection) -> Result<std::optional<Pack>> {
        auto& query = connection.prepare(
            "SELECT id, slug, name, version, description, screenshots, command FROM packs "
            "WHERE id = ?1");
        query.bind(1, pack_id);
        if (!query.step()) {
            return std::optional<Pack>();
        }
        return std::optional<Pack>(pack_from_row(query));
    });
}

}  // namespace orvel::service
