// Builds the fake plugin named no_destroy_plug, with FAKE_NO_DESTROY_PLUG defined.
#define FAKE_NAME "no_destroy_plug"
#define FAKE_NO_DESTROY_PLUG
#include "FakePlugin.h"
