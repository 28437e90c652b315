// Builds the fake plugin named no_get_thumbnails, with FAKE_NO_GET_THUMBNAILS defined.
#define FAKE_NAME "no_get_thumbnails"
#define FAKE_NO_GET_THUMBNAILS
#include "FakePlugin.h"
