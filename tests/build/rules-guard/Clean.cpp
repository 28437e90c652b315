// QtCore and QtGui are what a rules file may use.
#include <QImage>
#include <QString>

int CleanProbe() { return QImage(2, 2, QImage::Format_RGB32).width() + QString("x").size(); }
