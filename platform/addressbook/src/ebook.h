// libebook with owning types for its handles.
#pragma once

#include <libebook/libebook.h>

#include <memory>

namespace addressbook {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// GLib's text of an error, "" without one.
inline const char* ErrorText(const GError* error) { return error != nullptr ? error->message : ""; }

}  // namespace addressbook
