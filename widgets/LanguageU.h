#pragma once
// The program speaks Russian in Qt's own windows too: the file dialogs, the calendar of the date pickers,
// the standard buttons and context menus take Qt's Russian translations, and the widgets take the Russian
// locale. What the program stores never follows the locale: numbers and dates are written by TextFormsU.

class QCoreApplication;
class QTranslator;

// Installs Qt's Russian translations (from Qt's translations folder) on App, which owns them, and makes
// the Russian locale the default of the widgets made from then on. The translator installed; null when
// Qt's translations are not installed: Qt's windows then stay English.
QTranslator* InstallRussianLanguage(QCoreApplication& app);
