/*
 * Assembles the fixed values the window starts from and refuses to do so when the packaged
 * documents lack their entry page. The large-stack function starts a thread that calls the plain
 * builder and leaves the outcome in a slot on the waiting caller's stack. A builder error crosses
 * back through that slot and gains a prefix on the way out.
 */
#include "application_context.h"

#include <pthread.h>

#include <optional>

#include "documents/content_security_policy.h"
#include "documents/packaged_documents.h"

namespace orvel::app {
namespace {

constexpr std::size_t context_thread_stack_bytes = 8UL * 1024UL * 1024UL;

// The accent colour of the default theme, in every pixel.
platform::WindowIconPixels solid_icon() {
    platform::WindowIconPixels pixels{};
    // One pixel takes four bytes, so the array's size must be a multiple of four; with a remainder
    // the last writes would fall outside the bounds that at() checks.
    for (std::size_t offset = 0; offset < pixels.size(); offset += 4) {
        pixels.at(offset) = 0xE8;
        pixels.at(offset + 1) = 0x5D;
        pixels.at(offset + 2) = 0x1F;
        pixels.at(offset + 3) = 0xFF;
    }
    return pixels;
}

// Chosen at compile time: a build that defines ORVEL_DEV_SERVER_URL starts from that address
// instead of the packaged documents.
std::string start_address() {
#ifdef ORVEL_DEV_SERVER_URL
    return ORVEL_DEV_SERVER_URL;
#else
    return "orvel://localhost/";
#endif
}

}  // namespace

Result<ApplicationContext> build_application_context() {
    const documents::DocumentTable table(documents::packaged_documents());
    if (table.find_exact(documents::entry_document_path) == nullptr) {
        return make_error("the packaged documents hold no entry document");
    }
    return ApplicationContext{
        .identity = {.product_name = "Orvel AI",
                     .version = "1.0.0",
                     .package_name = "orvel-ai-desktop",
                     .identifier = "ai.orvel.desktop"},
        .window = {.label = "main",
                   .title = "Orvel AI",
                   .inner_size = {.width = 1280, .height = 800},
                   .minimum_inner_size = {.width = 960, .height = 600},
                   .start_address = start_address()},
        .content_security_policy = documents::content_security_policy(
            documents::packaged_inline_script_hashes(), documents::packaged_frame_origins()),
        .documents = table,
        .icon = solid_icon(),
    };
}

Result<ApplicationContext> build_application_context_on_large_stack() {
    // The new thread writes into this local, so the function must not return between a successful
    // pthread_create and pthread_join.
    struct Slot {
        std::optional<Result<ApplicationContext>> result;
    } slot;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack_bytes);
    pthread_t thread{};
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Slot*>(data)->result.emplace(build_application_context());
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attributes);
    // No thread exists in this case, so there is nothing to join and the slot is still empty.
    if (started != 0) {
        return make_error("unable to create thread with 8MiB stack");
    }
    pthread_join(thread, nullptr);
    // The join guarantees that the thread has filled the optional, so it can be dereferenced
    // without a check.
    if (!slot.result->ok()) {
        return make_error("the generated application context failed during creation: " +
                          slot.result->error().message);
    }
    return std::move(*slot.result);
}

}  // namespace orvel::app
