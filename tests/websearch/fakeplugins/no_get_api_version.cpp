// Builds the fake plugin named no_get_api_version, with FAKE_NO_GET_API_VERSION defined.
#define FAKE_NAME "no_get_api_version"
#define FAKE_NO_GET_API_VERSION
#include "FakePlugin.h"
