// Builds the fake plugin named no_get_image_url, with FAKE_NO_GET_IMAGE_URL defined.
#define FAKE_NAME "no_get_image_url"
#define FAKE_NO_GET_IMAGE_URL
#include "FakePlugin.h"
