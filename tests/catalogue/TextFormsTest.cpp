#include <gtest/gtest.h>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "ScriptedServices.h"
#include "TextFormsU.h"

TEST(DateTexts, Normalize) {
  const struct {
    const char* in;
    std::string_view out;
  } cases[] = {
      {"1/2/05", "1.2.2005"},       {"31-12-1999", "31.12.1999"}, {"12.2005", kBlankDateText},
      {"ab.cd.ef", kBlankDateText}, {"1.2.39", "1.2.2039"},       {"1.2.40", "1.2.1940"},
      {"1.2.99", "1.2.1999"},       {"1.2.4", "1.2.204"},         {"1.2.5", "1.2.195"},
      {" 01 , 02 \\ 2010 ", "01.02.2010"}, {"", kBlankDateText},  {"2005", kBlankDateText},
      {"1..2005", kBlankDateText},  {"1.2.2005.7", kBlankDateText},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDateText(c.in), c.out) << c.in;
}

TEST(DateTexts, ToDateAndBack) {
  EXPECT_EQ(DateTextToDate("31.12.1999"), EncodeDate(1999, 12, 31));
  EXPECT_EQ(DateTextToDate("1/2/05"), EncodeDate(2005, 2, 1));
  EXPECT_EQ(DateTextToDate("31.02.2005"), 0);
  EXPECT_EQ(DateTextToDate(kBlankDateText), 0);
  EXPECT_EQ(DateTextToDate("1.1.99999999999999999999"), 0);  // overflowing number, no wrap-around
  EXPECT_EQ(DateTextToDate("1.1.10000"), 0);
  EXPECT_EQ(DateToDateText(EncodeDate(2005, 2, 1)), "01.02.2005");
  EXPECT_EQ(DateToDateText(EncodeDate(9, 7, 3)), "03.07.0009");
  EXPECT_EQ(DateToDateText(0), kBlankDateText);
  TScopedScriptedServices services;
  services->today = EncodeDate(2011, 3, 1);
  EXPECT_EQ(TodayDateText(), "01.03.2011");
}
