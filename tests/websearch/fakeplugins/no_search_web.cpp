// Builds the fake plugin named no_search_web, with FAKE_NO_SEARCH_WEB defined.
#define FAKE_NAME "no_search_web"
#define FAKE_NO_SEARCH_WEB
#include "FakePlugin.h"
