// A plug-in library that exports no entry.
extern "C" __attribute__((visibility("default"))) int tvx_something_else() { return 1; }
