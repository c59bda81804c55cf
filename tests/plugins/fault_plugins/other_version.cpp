// A plug-in library built against another version of the host interface.
#include "plugins/host/tvx_plugin.h"

namespace {

constexpr tvx_principal_class kClass{
    TVX_PLUGIN_INTERFACE_VERSION + 1, "OtherVersion", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tvx_principal_class* tvx_plugin_principal_class(
    const tvx_host* /*host*/) {
  return &kClass;
}
