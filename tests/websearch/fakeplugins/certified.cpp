// Builds the fake plugin named certified, with FAKE_CERTIFICATE defined.
#define FAKE_NAME "certified"
#define FAKE_CERTIFICATE
#include "FakePlugin.h"
