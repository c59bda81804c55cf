// The dialer plug-in's principal class "TvxDL4Plugin": registered with the host as the outgoing dialer "TvxDialer",
// it hands the dialed phone's number to the program's dial line and never asks it to call at once.
#include <QByteArray>

#include "plugins/host/tvx_plugin.h"
#include "send_number.h"

namespace {

constexpr char kClassName[] = "TvxDL4Plugin";
constexpr char kDialerIdentifier[] = "TvxDialer";
constexpr char kProductName[] = "Tavrinolex";

const tvx_host* host = nullptr;

void alert(const char* message) {
  const tvx_alert panel{kProductName, message, nullptr, nullptr, 0};
  host->run_alert(&panel);
}

void init() { host->register_outgoing_dialer(kDialerIdentifier, kClassName, kProductName); }

void dial_phone(const tvx_phone* phone, const char* /*dialer_identifier*/) {
  const char* value = phone->value_for_key(phone, "phoneNumber");
  const QByteArray number(value != nullptr ? value : "");
  if (!dialer::IsDialableNumber(number)) {
    alert("Please enter a number!");
    return;
  }
  const char* version = host->value_for_key("BundleVersion");
  if (!dialer::SendNumber(number, false, QByteArray(version != nullptr ? version : "")))
    alert("Can't communicate with Tavrinolex!");
}

constexpr tvx_principal_class kPrincipalClass{
    TVX_PLUGIN_INTERFACE_VERSION, kClassName, init, dial_phone, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tvx_principal_class* tvx_plugin_principal_class(
    const tvx_host* the_host) {
  host = the_host;
  return &kPrincipalClass;
}
