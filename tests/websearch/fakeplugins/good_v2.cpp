// Builds a second fake plugin also named good, with FAKE_VERSION 2.0.
#define FAKE_NAME "good"
#define FAKE_VERSION "2.0"
#include "FakePlugin.h"
