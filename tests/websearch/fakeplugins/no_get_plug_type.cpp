// Builds the fake plugin named no_get_plug_type, with FAKE_NO_GET_PLUG_TYPE defined.
#define FAKE_NAME "no_get_plug_type"
#define FAKE_NO_GET_PLUG_TYPE
#include "FakePlugin.h"
