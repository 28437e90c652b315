// Builds the fake plugin named no_get_movie_info, with FAKE_NO_GET_MOVIE_INFO defined.
#define FAKE_NAME "no_get_movie_info"
#define FAKE_NO_GET_MOVIE_INFO
#include "FakePlugin.h"
