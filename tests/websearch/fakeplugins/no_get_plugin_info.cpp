// Builds the fake plugin named no_get_plugin_info, with FAKE_NO_GET_PLUGIN_INFO defined.
#define FAKE_NAME "no_get_plugin_info"
#define FAKE_NO_GET_PLUGIN_INFO
#include "FakePlugin.h"
