// Builds the fake plugin named throws_in_info, with FAKE_THROW_IN_INFO defined.
#define FAKE_NAME "throws_in_info"
#define FAKE_THROW_IN_INFO
#include "FakePlugin.h"
