// What --wrap reads with: missing hyphenation patterns are put down to what
// the person asked for, with the Debian package that brings them.
#include "print/jobreading.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "text/wrapreader.hpp"

namespace {

using gwtest::ScratchDir;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(JobReading, MissingPatternsNameThePackageAndWhatAskedForThem) {
  ScratchDir empty;  // a system without any hyphen-* package
  struct Case {
    std::string language;
    std::string blamed;   // the start of the message after "gridweaver: "
    std::string package;  // what to install
  };
  const std::vector<Case> cases = {
      // Not given: --wrap needs the default patterns; --language is not to blame.
      {std::string(gw::kDefaultLanguage), "--wrap: ", "hyphen-en-us"},
      {"en", "--language en: ", "hyphen-en-us"},
      {"en-GB", "--language en-GB: ", "hyphen-en-gb"},
      {"de", "--language de: ", "hyphen-de"},
      {"de_CH", "--language de_CH: ", "hyphen-de"},
      {"fr-ca", "--language fr-ca: ", "hyphen-fr"},
      {"pt-br", "--language pt-br: ", "hyphen-pt-br"},
      {"nb", "--language nb: ", "hyphen-no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    gw::JobReading reading;
    testing::internal::CaptureStderr();
    const bool loaded = reading.load(true, c.language, empty.path.string());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(reading.wrap);
    EXPECT_EQ(err.rfind("gridweaver: " + c.blamed, 0), 0u) << err;
    EXPECT_TRUE(has(err, "install the " + c.package + " package")) << err;
    EXPECT_TRUE(has(err, empty.path.string())) << err;
    if (c.blamed == "--wrap: ") {
      EXPECT_TRUE(has(err, "--language chooses")) << err;
    }
  }
}

TEST(JobReading, InstalledPatternsAreLoadedAndNothingWithoutWrap) {
  gw::JobReading plain;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(plain.load(false, "no-such-language"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(plain.wrap);

  if (!std::filesystem::exists(std::string(gw::kHyphenDirectory) + "/hyph_en_US.dic"))
    GTEST_SKIP() << "hyphen-en-us is not installed (make setup installs it)";
  gw::JobReading reading;
  EXPECT_TRUE(reading.load(true, std::string(gw::kDefaultLanguage)));
  EXPECT_TRUE(reading.wrap);
  EXPECT_TRUE(reading.hyphenator);
}

}  // namespace
