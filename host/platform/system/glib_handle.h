#pragma once

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace orvel::platform {

// How the host releases each GLib type it owns, and for the reference-counted
// ones how it adds a reference. A type without an entry of its own is a
// GObject (the objects of GIO, GTK, WebKit, libsoup and libsecret), released
// with g_object_unref. Every other type has its entry below, or, for a
// library's own boxed type, next to the one file that uses it; a type given
// no entry must therefore never be a boxed or plain GLib type.
template <typename Type>
struct GlibOwnership {
    static_assert(!std::is_fundamental_v<Type>, "a plain value type has no GObject to release");
    static void release(Type* object) { g_object_unref(object); }
    static Type* acquire(Type* object) { return static_cast<Type*>(g_object_ref(object)); }
};

// A string or buffer GLib allocated and hands over.
template <>
struct GlibOwnership<gchar> {
    static void release(gchar* text) { g_free(text); }
};

template <>
struct GlibOwnership<GError> {
    static void release(GError* error) { g_error_free(error); }
};

template <>
struct GlibOwnership<GBytes> {
    static void release(GBytes* bytes) { g_bytes_unref(bytes); }
    static GBytes* acquire(GBytes* bytes) { return g_bytes_ref(bytes); }
};

template <>
struct GlibOwnership<GVariant> {
    static void release(GVariant* value) { g_variant_unref(value); }
    static GVariant* acquire(GVariant* value) { return g_variant_ref(value); }
};

template <>
struct GlibOwnership<GHashTable> {
    static void release(GHashTable* table) { g_hash_table_unref(table); }
    static GHashTable* acquire(GHashTable* table) { return g_hash_table_ref(table); }
};

template <>
struct GlibOwnership<GMainContext> {
    static void release(GMainContext* context) { g_main_context_unref(context); }
    static GMainContext* acquire(GMainContext* context) { return g_main_context_ref(context); }
};

template <>
struct GlibOwnership<GMainLoop> {
    static void release(GMainLoop* loop) { g_main_loop_unref(loop); }
    static GMainLoop* acquire(GMainLoop* loop) { return g_main_loop_ref(loop); }
};

// A source's owner is the code that attached it, and letting go of it also
// takes it off its context: a timer left attached would fire into state that
// is already gone. So a source has one owner and no second reference is
// offered.
template <>
struct GlibOwnership<GSource> {
    static void release(GSource* source) {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

// The pool's queued tasks still run, and the release waits for them and for
// the running ones: each task owns its own closure, which a pool dropped at
// once would leak, and may use what its owner keeps alive until then.
template <>
struct GlibOwnership<GThreadPool> {
    static void release(GThreadPool* pool) { g_thread_pool_free(pool, FALSE, TRUE); }
};

template <>
struct GlibOwnership<GDir> {
    static void release(GDir* directory) { g_dir_close(directory); }
};

template <>
struct GlibOwnership<GChecksum> {
    static void release(GChecksum* checksum) { g_checksum_free(checksum); }
};

// A list that owns its elements, as GLib's "transfer full" lists of objects
// and of strings are. The list type alone does not say what the elements
// are, so these are named entries rather than the list types' own.
struct ObjectListOwnership {
    static void release(GList* items) { g_list_free_full(items, g_object_unref); }
};

struct TextListOwnership {
    static void release(GSList* items) { g_slist_free_full(items, g_free); }
};

template <typename Type, typename Ownership = GlibOwnership<Type>>
struct GlibRelease {
    void operator()(Type* object) const {
        if (object != nullptr) {
            Ownership::release(object);
        }
    }
};

// The one owner of a GLib reference or buffer: released exactly once, by
// whoever holds the handle last, never by a bare unref in feature code.
template <typename Type, typename Ownership = GlibOwnership<Type>>
using GlibHandle = std::unique_ptr<Type, GlibRelease<Type, Ownership>>;

using GlibText = GlibHandle<gchar>;
using ObjectList = GlibHandle<GList, ObjectListOwnership>;
using TextList = GlibHandle<GSList, TextListOwnership>;

// Takes over a reference or buffer the caller already owns (a "transfer full"
// return).
template <typename Type>
GlibHandle<Type> adopt(Type* object) {
    return GlibHandle<Type>(object);
}

// Adds a reference of our own to an object someone else owns.
template <typename Type>
requires requires(Type* object) {
    GlibOwnership<Type>::acquire(object);
}
GlibHandle<Type> retain(Type* object) {
    return GlibHandle<Type>(GlibOwnership<Type>::acquire(object));
}

// Hands a buffer to a new GBytes without copying it: the buffer moves into a
// heap object that the bytes delete when their last reference goes. That may
// happen on any thread (WebKit reads a response's stream on its own), so only
// a buffer that shares nothing with anyone, such as a std::string or a
// std::vector, may be given.
template <typename Buffer>
requires std::is_same_v<Buffer, std::remove_cvref_t<Buffer>> GlibHandle<GBytes> bytes_owning(
    Buffer&& buffer) {
    // Buffer is never a reference (see the constraint), so this moves.
    auto owner = std::make_unique<Buffer>(std::forward<Buffer>(buffer));
    // Read before the owner is released: the order in which a call's
    // arguments are evaluated is not defined.
    const auto* data = owner->data();
    const auto size = owner->size() * sizeof(*data);
    return adopt(g_bytes_new_with_free_func(
        data, size, [](gpointer held) { delete static_cast<Buffer*>(held); }, owner.release()));
}

}  // namespace orvel::platform
