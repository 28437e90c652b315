// Builds the fake plugin named named_search, with FAKE_SEARCH_BY_FILE defined.
#define FAKE_NAME "named_search"
#define FAKE_SEARCH_BY_FILE
#include "FakePlugin.h"
