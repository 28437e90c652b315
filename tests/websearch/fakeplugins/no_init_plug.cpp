// Builds the fake plugin named no_init_plug, with FAKE_NO_INIT_PLUG defined.
#define FAKE_NAME "no_init_plug"
#define FAKE_NO_INIT_PLUG
#include "FakePlugin.h"
