// Builds the fake plugin named no_get_plug_app, with FAKE_NO_GET_PLUG_APP defined.
#define FAKE_NAME "no_get_plug_app"
#define FAKE_NO_GET_PLUG_APP
#include "FakePlugin.h"
