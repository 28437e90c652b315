// Builds the fake plugin named throws_in_app, with FAKE_THROW_IN_APP defined.
#define FAKE_NAME "throws_in_app"
#define FAKE_THROW_IN_APP
#include "FakePlugin.h"
