#include "system/glib_handle.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::platform {
namespace {

// Reads everything a memory stream over the bytes yields, as WebKit reads a
// response's body.
std::string read_through_stream(GBytes* bytes) {
    const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
    std::string text;
    std::vector<char> chunk(4096);
    for (;;) {
        const auto count =
            g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, nullptr);
        if (count <= 0) {
            return text;
        }
        text.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

std::string large_text() {
    std::string text;
    for (int index = 0; text.size() < std::size_t{1024} * 1024; ++index) {
        text += std::to_string(index);
        text += '\0';
    }
    return text;
}

TEST(BytesOwning, HandsEveryKindOfTextOverIntact) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"short enough to live inside the string object", R"({"ok":true})"},
        {"zero bytes inside", std::string("a\0b\0", 4)},
        {"a megabyte", large_text()},
    };
    for (const auto& [name, text] : cases) {
        auto given = text;
        const auto bytes = bytes_owning(std::move(given));
        EXPECT_EQ(g_bytes_get_size(bytes.get()), text.size()) << name;
        EXPECT_EQ(read_through_stream(bytes.get()), text) << name;
    }
}

// The point of handing a buffer over: the bytes point into the buffer that
// was given, not into a copy of it.
TEST(BytesOwning, KeepsTheGivenBufferInsteadOfCopyingIt) {
    auto text = large_text();
    const auto* original_text = text.data();
    const auto text_bytes = bytes_owning(std::move(text));
    EXPECT_EQ(g_bytes_get_data(text_bytes.get(), nullptr), original_text);

    std::vector<std::uint8_t> pixels(4096, 0x5D);
    const auto* original_pixels = pixels.data();
    const auto pixel_bytes = bytes_owning(std::move(pixels));
    EXPECT_EQ(g_bytes_get_data(pixel_bytes.get(), nullptr), original_pixels);
    EXPECT_EQ(g_bytes_get_size(pixel_bytes.get()), 4096U);
}

// A buffer that counts how often the one holding its contents is destroyed;
// a moved-from buffer counts nothing.
struct CountedBuffer {
    CountedBuffer(std::string contents, std::atomic<int>& releases)
        : text(std::move(contents)), counter(&releases) {}
    CountedBuffer(const CountedBuffer&) = delete;
    CountedBuffer& operator=(const CountedBuffer&) = delete;
    CountedBuffer(CountedBuffer&& other) noexcept
        : text(std::move(other.text)), counter(std::exchange(other.counter, nullptr)) {}
    CountedBuffer& operator=(CountedBuffer&&) = delete;
    ~CountedBuffer() {
        if (counter != nullptr) {
            ++*counter;
        }
    }

    [[nodiscard]] const char* data() const { return text.data(); }
    [[nodiscard]] std::size_t size() const { return text.size(); }

    std::string text;
    std::atomic<int>* counter;
};

// WebKit drops a response stream's last reference on a thread of its own,
// after the handle that made the bytes is long gone: the buffer must stay
// readable until then and be destroyed exactly once, there.
TEST(BytesOwning, DestroysTheBufferOnceWhenTheLastReferenceGoesOnAnyThread) {
    std::atomic<int> releases = 0;
    auto bytes = bytes_owning(CountedBuffer(large_text(), releases));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    bytes.reset();
    EXPECT_EQ(releases, 0) << "the stream still reads the buffer";

    std::string read;
    std::thread reader([&read, stream = std::move(stream)]() mutable {
        std::vector<char> chunk(65536);
        for (;;) {
            const auto count =
                g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, nullptr);
            if (count <= 0) {
                break;
            }
            read.append(chunk.data(), static_cast<std::size_t>(count));
        }
        stream.reset();
    });
    reader.join();
    EXPECT_EQ(read, large_text());
    EXPECT_EQ(releases, 1);
}

// Counts the finalization of objects, which happens when their last
// reference is released.
class Finalizations : public ::testing::Test {
  protected:
    template <typename Object>
    Object* watch(Object* object) {
        g_object_weak_ref(
            G_OBJECT(object),
            [](gpointer count, GObject* /*finalized*/) { ++*static_cast<int*>(count); }, &m_count);
        return object;
    }

    [[nodiscard]] int count() const { return m_count; }

  private:
    int m_count = 0;
};

TEST_F(Finalizations, AnObjectIsReleasedOnceByItsLastOwner) {
    auto adopted = adopt(watch(g_cancellable_new()));
    auto retained = retain(adopted.get());
    adopted.reset();
    EXPECT_EQ(count(), 0) << "the retained reference keeps it";
    retained.reset();
    EXPECT_EQ(count(), 1);
}

// The keychain's searches return a list that owns its items: releasing the
// list alone would leak every item.
TEST_F(Finalizations, AnObjectListReleasesEveryItem) {
    GList* items = nullptr;
    items = g_list_prepend(items, watch(g_cancellable_new()));
    items = g_list_prepend(items, watch(g_cancellable_new()));
    ObjectList list(items);
    EXPECT_EQ(count(), 0);
    list.reset();
    EXPECT_EQ(count(), 2);
}

// A provider request's timer points at the request's own state. Releasing it
// must take it off its context too: a context that someone else still holds
// would otherwise fire it into state that is gone.
TEST(GlibHandle, ReleasingASourceTakesItOffItsContext) {
    const auto context = adopt(g_main_context_new());
    const auto fire = [](gpointer fired) -> gboolean {
        *static_cast<bool*>(fired) = true;
        return G_SOURCE_REMOVE;
    };
    bool kept_fired = false;
    bool released_fired = false;
    auto released = adopt(g_timeout_source_new(0));
    const auto kept = adopt(g_timeout_source_new(0));
    g_source_set_callback(kept.get(), fire, &kept_fired, nullptr);
    g_source_set_callback(released.get(), fire, &released_fired, nullptr);
    g_source_attach(released.get(), context.get());
    g_source_attach(kept.get(), context.get());
    released.reset();
    // The released one was due no later than the kept one, so the iteration
    // that fires the kept one would fire it too had it stayed attached.
    while (!kept_fired) {
        g_main_context_iteration(context.get(), TRUE);
    }
    EXPECT_FALSE(released_fired);
}

}  // namespace
}  // namespace orvel::platform
