// Builds the fake plugin named app_lowercase, with FAKE_APP set to kadrolix.
#define FAKE_NAME "app_lowercase"
#define FAKE_APP "kadrolix"
#include "FakePlugin.h"
