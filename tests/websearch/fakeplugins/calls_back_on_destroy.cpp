// Builds the fake plugin named calls_back_on_destroy, with FAKE_CALL_BACK_ON_DESTROY set.
#define FAKE_NAME "calls_back_on_destroy"
#define FAKE_CALL_BACK_ON_DESTROY
#include "FakePlugin.h"
