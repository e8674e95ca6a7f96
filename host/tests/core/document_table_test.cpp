/*
 * Tests how packaged UI documents are found, decompressed and labelled with a content type, and
 * how the content security policy sent with them is put together. The fixture compresses three
 * short texts and builds a table over them, so lookups and decompression run on real Brotli data.
 * The policy tests compare complete policy strings, which makes any change of directive or order
 * visible. They also check that a malformed origin is left out of the policy.
 */
#include "documents/document_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "documents/content_security_policy.h"

namespace orvel::documents {
namespace {

std::vector<std::uint8_t> brotli(const std::string& text) {
    // Goes in as the room available and comes back as the bytes written, which is why the buffer
    // is cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::vector<std::uint8_t> output(size);
    const auto* input = reinterpret_cast<const std::uint8_t*>(text.data());  // NOLINT
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_TEXT, text.size(), input, &size, output.data()));
    output.resize(size);
    return output;
}

// A small table shaped like the UI build's: the entry document, a module and
// a folder with its own index document.
class DocumentTableTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they stand here: the texts, their compressed bytes, the
    // entries built from both, then the table. Moving one above something it uses would read it
    // before it exists.
    const std::string entry = "<!doctype html><div id=\"root\"></div>";
    const std::string module = "export const answer = 42;";
    const std::string guide = "<p>guide</p>";
    const std::vector<std::uint8_t> entry_bytes = brotli(entry);
    const std::vector<std::uint8_t> module_bytes = brotli(module);
    const std::vector<std::uint8_t> guide_bytes = brotli(guide);
    // In ascending order of path. The last value of each entry is the size of the text before
    // compression.
    const std::array<PackagedDocument, 3> sorted = {{
        {"/assets/index-1a2b3c4d.js", module_bytes, module.size()},
        {"/docs/index.html", guide_bytes, guide.size()},
        {"/index.html", entry_bytes, entry.size()},
    }};
    DocumentTable table{sorted};
};

TEST_F(DocumentTableTest, LookupFollowsTheFallbackOrder) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // An exact path wins, and "/docs" finds the folder's own index document before the entry
    // document is considered. Whatever matches nothing gets the entry document, both page routes
    // such as "/runs" and a missing file such as "/assets/nothing.js".
    const std::array<Case, 7> cases = {{
        {"/assets/index-1a2b3c4d.js", "/assets/index-1a2b3c4d.js"},
        {"/index", "/index.html"},
        {"/docs", "/docs/index.html"},
        {"/runs", "/index.html"},
        {"/agents/agent-blog/runs", "/index.html"},
        {"/assets/nothing.js", "/index.html"},
        {"/", "/index.html"},
    }};
    for (const auto& lookup_case : cases) {
        const auto* document = table.lookup(lookup_case.path);
        // Stops the test before a null result is dereferenced, and names the path that failed.
        ASSERT_NE(document, nullptr) << lookup_case.path;
        EXPECT_EQ(document->path, lookup_case.expected) << lookup_case.path;
    }
}

TEST_F(DocumentTableTest, DecompressesToTheOriginalBytes) {
    const auto served = decompress(*table.lookup("/assets/index-1a2b3c4d.js"));
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served.value(), module);
}

TEST_F(DocumentTableTest, CorruptDocumentIsAnErrorNotACrash) {
    // Not a valid Brotli stream, and the stated size of 10 has no text behind it. Decompression
    // has to report this as an error result.
    const std::array<std::uint8_t, 4> garbage = {1, 2, 3, 4};
    const auto served = decompress(PackagedDocument{"/index.html", garbage, 10});
    ASSERT_FALSE(served.ok());
    // The message must name the document, so that a damaged one can be identified.
    EXPECT_NE(served.error().message.find("/index.html"), std::string::npos);
}

TEST(DocumentTable, TableWithoutEntryDocumentFindsNothing) {
    const DocumentTable empty{std::span<const PackagedDocument>{}};
    // The fallback is itself a search for the entry document. Without one the result is null, so
    // callers have to check it.
    EXPECT_EQ(empty.lookup("/runs"), nullptr);
}

TEST(ContentType, FollowsTheExtension) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-1a2b3c4d.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/index-1a2b3c4d.css"), "text/css");
    EXPECT_EQ(content_type_for("/favicon.svg"), "image/svg+xml");
    // A path with no extension gets the generic binary type.
    EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

TEST(ContentSecurityPolicy, ListsEveryDirectiveAndEachScriptHash) {
    const std::array<std::string_view, 2> hashes = {"abc=", "def="};
    // Hashes follow 'self' in the order given, each quoted and prefixed with sha256-. With no
    // origins there is no frame-src directive at all.
    EXPECT_EQ(content_security_policy(hashes, {}),
              "default-src 'self'; script-src 'self' 'sha256-abc=' 'sha256-def='; "
              "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; "
              "connect-src ipc: http://ipc.localhost http://127.0.0.1:*");
}

TEST(ContentSecurityPolicy, LetsTheHubOriginIntoFramesAndConnections) {
    const std::array<std::string_view, 1> origins = {"https://hub.example.org"};
    // The origin shows up twice, at the end of connect-src and at the start of a frame-src that
    // exists only because an origin was given. With no hashes, script-src is just 'self'.
    EXPECT_EQ(content_security_policy({}, origins),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob:; font-src 'self'; connect-src ipc: "
              "http://ipc.localhost http://127.0.0.1:* https://hub.example.org; "
              "frame-src https://hub.example.org https: http: mailto: tel:");
}

// The origin comes from the UI build; a value that could end the directive
// and start another must never reach the policy.
TEST(ContentSecurityPolicy, NamesOnlyWellFormedOrigins) {
    // An accepted origin is http or https, a lower-case host or bracketed IPv6 address, and an
    // optional port. A trailing slash, a blank, a capital letter, an empty host, a bare colon or a
    // six-digit port is enough to refuse it.
    const std::array<std::pair<std::string_view, bool>, 14> cases = {{
        {"http://127.0.0.1:8000", true},
        {"https://hub.example.org", true},
        {"http://[::1]:8000", true},
        {"https://xn--bcher-kva.example", true},
        {"https://hub.example.org/", false},
        {"https://hub.example.org; script-src *", false},
        {"https://hub.example.org *", false},
        {"https://Hub.example.org", false},
        {"https://hub.example.org:123456", false},
        {"https://hub.example.org:", false},
        {"ftp://hub.example.org", false},
        {"https://", false},
        {"http://[]", false},
        {"*", false},
    }};
    for (const auto& [origin, accepted] : cases) {
        EXPECT_EQ(is_frame_origin(origin), accepted) << origin;
    }
    // One malformed and one valid origin together: the first is dropped alone, and the policy is
    // still built with the second.
    const std::array<std::string_view, 2> origins = {"https://a.example; script-src *",
                                                     "http://127.0.0.1:8000"};
    const auto policy = content_security_policy({}, origins);
    EXPECT_EQ(policy.find("a.example"), std::string::npos) << policy;
    EXPECT_TRUE(policy.ends_with("; frame-src http://127.0.0.1:8000 https: http: mailto: tel:"))
        << policy;
}

}  // namespace
}  // namespace orvel::documents
