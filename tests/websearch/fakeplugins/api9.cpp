// Builds the fake plugin from FakePlugin.h named api9, with FAKE_API 9.
#define FAKE_NAME "api9"
#define FAKE_API 9
#include "FakePlugin.h"
