/*
 * Includes a widget header directly by its bare name.
 */
#include <QWidget>

int DirectProbe() { return sizeof(QWidget); }
