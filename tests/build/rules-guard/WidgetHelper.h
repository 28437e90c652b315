/*
 * Exposes a widget header to whichever file includes this one.
 */
#pragma once
#include <QLabel>

inline int HelperWidth() { return sizeof(QLabel); }
