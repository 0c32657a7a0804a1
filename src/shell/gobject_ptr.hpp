// Ownership of GLib and GObject handles: one reference or allocation per smart pointer, released
// when it goes. Invariant: a GObjectPtr holds exactly one reference of its own (adopt a returned
// reference with adopt(), take a new one for a borrowed object with retain()).
#pragma once

#include <memory>

#include <glib-object.h>

namespace morvex::shell {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> adopt(T *object) {
    return GObjectPtr<T>(object);
}
template <class T>
GObjectPtr<T> retain(T *object) {
    return GObjectPtr<T>(static_cast<T *>(g_object_ref(object)));
}

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace morvex::shell
