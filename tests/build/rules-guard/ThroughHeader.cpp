// A rules file whose own header is innocent but pulls a widget header in.
#include "WidgetHelper.h"

int ThroughHeaderProbe() { return HelperWidth(); }
