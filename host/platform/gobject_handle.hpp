#pragma once

#include <glib-object.h>

#include <memory>

namespace orvel::platform {

// Owning handles for GLib objects: every reference the host takes is released
// by exactly one owner, never by a bare unref in feature code.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

template <typename Object>
using GObjectHandle = std::unique_ptr<Object, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <typename Object>
GObjectHandle<Object> adopt(Object* object) {
    return GObjectHandle<Object>(object);
}

// Adds a reference of our own to an object someone else owns.
template <typename Object>
GObjectHandle<Object> retain(Object* object) {
    return GObjectHandle<Object>(static_cast<Object*>(g_object_ref(object)));
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GString = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};

using GErrorHandle = std::unique_ptr<GError, GErrorFree>;

}  // namespace orvel::platform
