// Builds the fake plugin named wrong_type, with FAKE_TYPE set to WebSearch2.
#define FAKE_NAME "wrong_type"
#define FAKE_TYPE "WebSearch2"
#include "FakePlugin.h"
