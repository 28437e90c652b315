/*
 * Includes a widget header through its module-qualified path.
 */
#include <QtWidgets/QPushButton>

int QualifiedProbe() { return sizeof(QPushButton); }
