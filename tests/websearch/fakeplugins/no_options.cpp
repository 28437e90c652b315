// Builds the fake plugin named no_options, with FAKE_NO_SHOW_OPTIONS_WINDOW defined.
#define FAKE_NAME "no_options"
#define FAKE_NO_SHOW_OPTIONS_WINDOW
#include "FakePlugin.h"
