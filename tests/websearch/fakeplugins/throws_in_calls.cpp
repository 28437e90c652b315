// Builds the fake plugin named throws_in_calls, with FAKE_THROW_IN_CALLS defined.
#define FAKE_NAME "throws_in_calls"
#define FAKE_THROW_IN_CALLS
#include "FakePlugin.h"
