// The HTML sanitizer fuzz target's property over its regression corpus (tests/catalogue/data/sanitizer-corpus)
// and over the hostile spellings of loading styles, checked by the target's own reader of the output.
#include <gtest/gtest.h>

#include "../../fuzz/HtmlSanitizerCheck.h"
#include "CorpusReplay.h"

TEST(SanitizerFuzzCorpus, EveryFileGivesStableOutputWithoutScriptsOrLoadingStyles) {
  ReplayCorpus("catalogue/data/sanitizer-corpus", html_sanitizer_check::CheckSanitize);
}

TEST(SanitizerFuzzCorpus, TheCheckCatchesWhatItLooksFor) {
  // The check itself, on output that a broken sanitizer could give.
  const char* const broken[] = {
      "<script>x</script>",
      "<a onclick=\"x\">a</a>",
      "<a href=\"jav&#x61;script:x\">a</a>",
      "<span style=\"background:u\\72 l(http://t.example/p.gif)\">s</span>",
      "<span style=\"background-image:image-set('http://t.example/p.gif' 1x)\">s</span>",
      "<span style=\"x:url&lpar;a)\">s</span>",
      "<div>d</div>",
      "a > b",
  };
  for (const char* out : broken) EXPECT_NE(html_sanitizer_check::CheckOutput(out), "") << out;
  EXPECT_EQ(html_sanitizer_check::CheckOutput("<p><span style=\"color:red\">a</span> &amp; <br></p>"), "");
}
