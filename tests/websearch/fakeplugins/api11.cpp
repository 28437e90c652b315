// Builds the fake plugin from FakePlugin.h named api11, with FAKE_API 11.
#define FAKE_NAME "api11"
#define FAKE_API 11
#include "FakePlugin.h"
