// Qt's own windows and the date pickers speak Russian; what the program stores keeps its own forms.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <string>

#include "CalendarU.h"
#include "IniFileU.h"
#include "LanguageU.h"
#include "TextFormsU.h"
#include "CodePageU.h"

TEST(Language, QtWindowsAndDatePickersSpeakRussianWhileStoredNumbersAndDatesKeepTheirForm) {
  const QLocale before;
  // The user's own C locale, when the system has the Russian one.
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
  QTranslator* translator = InstallRussianLanguage(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "Qt's Russian translations (qt6-translations-l10n) are not installed";

  // The file dialog's captions and the date picker's calendar.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Перейти к:"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QString::fromUtf8("&Открыть"));
  QDateEdit picker(QDate(2026, 12, 14));
  picker.setCalendarPopup(true);
  EXPECT_EQ(picker.text(), QStringLiteral("14.12.2026"));
  EXPECT_EQ(picker.calendarWidget()->locale().language(), QLocale::Russian);
  EXPECT_EQ(picker.locale().standaloneMonthName(12).toLower(), QString::fromUtf8("декабрь"));

  // What is stored: "," as the decimal separator and dates as dd.mm.yyyy, whatever the locale.
  EXPECT_EQ(TIniFile::FormatFloat(0.25), "0,25");
  double read = 0;
  EXPECT_TRUE(TIniFile::ParseFloat("0,75", read));
  EXPECT_EQ(read, 0.75);
  EXPECT_EQ(DateToDateText(EncodeDate(2026, 12, 14)), "14.12.2026");
  EXPECT_EQ(SizeToText(1536), "1,50 ГБ"_w);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 1.5);
  EXPECT_STREQ(printed, "1.50");  // the C library's numbers too

  QCoreApplication::removeTranslator(translator);
  delete translator;
  QLocale::setDefault(before);
  std::setlocale(LC_NUMERIC, numeric.c_str());
}
