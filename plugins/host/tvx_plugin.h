/* The interface between a plug-in bundle's library and the program that loads it (tvx-dialer-host,
 * tvx-addressbook-host). Plain C, so that a bundle built by another compiler loads as well.
 *
 * A bundle is "<Name>.bundle/" with "version" at its root, "Contents/Info.json" ("CFBundleVersion" and
 * "NSPrincipalClass"), "Contents/Linux/<Name>.so" and "Contents/Resources/". The library exports
 * TVX_PLUGIN_ENTRY_SYMBOL; the host calls it once after loading and skips a bundle whose class answers another
 * TVX_PLUGIN_INTERFACE_VERSION.
 *
 * Everything here is called on the host's main thread, and a call may run the host's event loop while it waits.
 * Texts are UTF-8. Texts handed to a callback stay valid until the callback returns; texts a callback returns stay
 * valid until the next call on the same object. The host owns the host record, the registry, phones and persons; the
 * plug-in owns its class record, which lives as long as the library stays loaded (until the host exits). */
#ifndef TVX_PLUGIN_H
#define TVX_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

#define TVX_PLUGIN_INTERFACE_VERSION 1
#define TVX_PLUGIN_ENTRY_SYMBOL "tvx_plugin_principal_class"

struct tvx_alert {
  const char* title;       /* the window's title */
  const char* message;     /* the main text */
  const char* informative; /* the smaller text below it; NULL for none */
  const char* icon_path;   /* an image file; NULL for the style's icon */
  int critical;            /* non-zero: the critical style */
};

struct tvx_host {
  int interface_version;
  /* The host's value for a key ("BundleVersion": the host's version); NULL when it has none. */
  const char* (*value_for_key)(const char* key);
  /* Shows the alert with one "OK" button and returns when it is dismissed. */
  void (*run_alert)(const struct tvx_alert* alert);
  /* The dialer registry: from now on the host offers `display_name`, and a dial through it calls dial_phone of the
   * loaded class named `command_class_name` with `identifier`. */
  void (*register_outgoing_dialer)(const char* identifier, const char* command_class_name, const char* display_name);
};

/* A phone record of the dialer's host. */
struct tvx_phone {
  /* The value for a key ("phoneNumber"); NULL when it has none. */
  const char* (*value_for_key)(const struct tvx_phone* phone, const char* key);
};

/* A person of the address-book host, with its phone values in order. */
struct tvx_person {
  int (*phone_count)(const struct tvx_person* person);
  /* The value at `index`; NULL when the index is out of range. */
  const char* (*phone_value_at)(const struct tvx_person* person, int index);
  /* The index of the value with this identifier; -1 when the person has none. */
  int (*phone_index_for_identifier)(const struct tvx_person* person, const char* identifier);
};

/* The property an action is offered on. */
#define TVX_PHONE_PROPERTY "phone"

/* A bundle's principal class. A dialer fills init and dial_phone; an action fills the four action operations; the
 * others are NULL. */
struct tvx_principal_class {
  int interface_version; /* TVX_PLUGIN_INTERFACE_VERSION */
  const char* name;

  /* Dialer: called once after loading; registers the class's dialers with the host. */
  void (*init)(void);
  void (*dial_phone)(const struct tvx_phone* phone, const char* dialer_identifier);

  /* Action: the property the item is offered on (TVX_PHONE_PROPERTY). */
  const char* (*action_property)(void);
  const char* (*title_for_person)(const struct tvx_person* person, const char* identifier);
  int (*should_enable_action_for_person)(const struct tvx_person* person, const char* identifier);
  void (*perform_action_for_person)(const struct tvx_person* person, const char* identifier);
};

/* The entry each library exports: keeps `host` (valid until the host exits) and returns the principal class. */
typedef const struct tvx_principal_class* (*tvx_plugin_entry)(const struct tvx_host* host);

#ifdef __cplusplus
}
#endif

#endif
