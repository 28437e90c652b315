#pragma once
// Screenshots of windows in tests, taken only when KADROLIX_TEST_SHOTS names a prefix for the files
// (a folder with its trailing slash, say), so that a normal run writes nothing outside its temp folders.
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <string>

inline void SaveTestShot(QWidget& widget, const std::string& name) {
  if (const char* prefix = std::getenv("KADROLIX_TEST_SHOTS"))
    widget.grab().save(QString::fromStdString(prefix + name + ".png"));
}
