// Builds the fake plugin named good from FakePlugin.h, with no option macros.
#define FAKE_NAME "good"
#include "FakePlugin.h"
