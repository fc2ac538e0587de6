// The text job's attributes in words: every attribute a driver advertises
// and every keyword it lists has a label, PAPPL reads the labels back from
// the strings the program gives it, and `options` lists every attribute
// with its default and its other values.
#include "printerapp/attributewords.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "printerapp/drivers.hpp"

namespace {

// A driver's vendor attributes as PAPPL holds them: the -supported and
// -default values, and their names among job-creation-attributes-supported.
struct DriverAttributes {
  // Setup runs in the constructor, so the checks in it are EXPECT ones: gtest's ASSERT macros
  // return from the function and cannot be used in a constructor.
  DriverAttributes() {
    data = std::make_unique<pappl_pr_driver_data_t>();
    *data = {};
    EXPECT_TRUE(gw::setUpDriver(nullptr, gw::printerDrivers()[0].name, "file:///dev/null", "",
                                data.get(), &attrs, nullptr));
    // The vendor array's first num_vendor entries are the names in use. Only the pointers are
    // copied here, in the form ippAddStrings takes.
    std::vector<const char*> names(data->vendor, data->vendor + data->num_vendor);
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-creation-attributes-supported",
                  static_cast<int>(names.size()), nullptr, names.data());
  }
  // attrs is owned here and freed once: the unique_ptr member keeps the struct from being copied,
  // and ippDelete accepts null if setup made none.
  ~DriverAttributes() { ippDelete(attrs); }
  std::unique_ptr<pappl_pr_driver_data_t> data;
  ipp_t* attrs = nullptr;
};

TEST(AttributeWords, EveryAdvertisedAttributeAndKeywordHasALabel) {
  DriverAttributes d;
  // Without this an empty vendor list would skip the loop and pass with nothing checked.
  ASSERT_GT(d.data->num_vendor, 0);
  for (int i = 0; i < d.data->num_vendor; ++i) {
    const std::string name = d.data->vendor[i];
    EXPECT_FALSE(gw::attributeLabel(name).empty()) << name;
    // The keyword tag makes the lookup give null when the -supported values are of another type,
    // such as a range; such an attribute needs just its own label.
    ipp_attribute_t* sup =
        ippFindAttribute(d.attrs, (name + "-supported").c_str(), IPP_TAG_KEYWORD);
    for (int v = 0; sup && v < ippGetCount(sup); ++v) {
      const char* keyword = ippGetString(sup, v, nullptr);
      EXPECT_FALSE(gw::keywordLabel(name, keyword).empty()) << name << "." << keyword;
    }
  }
  // The loop accepts any text that is not empty, so a few labels are pinned word for word.
  EXPECT_EQ(gw::keywordLabel("gridweaver-format", "three-elite"), "Three columns, elite");
  EXPECT_EQ(gw::keywordLabel("gridweaver-charset", "ascii"), "ASCII");
  EXPECT_EQ(gw::attributeLabel("gridweaver-charset"), "Character set");
}

TEST(AttributeWords, PapplReadsTheLabelsFromTheStrings) {
  pappl_system_t* system = papplSystemCreate(PAPPL_SOPTIONS_NONE, "words", 0, nullptr, nullptr,
                                             "/dev/null", PAPPL_LOGLEVEL_FATAL, nullptr, false);
  ASSERT_NE(system, nullptr);
  // Kept in a named local so the characters outlive the system, which is deleted before the test
  // returns.
  const std::string strings = gw::attributeStrings();
  papplSystemAddStringsData(system, "/gridweaver-en.strings", "en", strings.c_str());
  pappl_loc_t* loc = papplSystemFindLoc(system, "en");
  ASSERT_NE(loc, nullptr);
  // A key is an attribute's name alone, or the name, a dot and one of its keywords.
  const struct {
    const char* key;
    const char* text;
  } cases[] = {{"gridweaver-format", "Column format"},
               {"gridweaver-format.three-elite", "Three columns, elite"},
               {"gridweaver-format.two-condensed", "Two columns, condensed"},
               {"gridweaver-charset.ascii", "ASCII"},
               {"gridweaver-encoding.windows-1252", "Windows-1252 (Western)"},
               {"gridweaver-title-line2", "Title, line 2"},
               // libpappl's own words are still there.
               {"Printers", "Printers"}};
  for (const auto& c : cases) EXPECT_STREQ(papplLocGetString(loc, c.key), c.text) << c.key;
  papplSystemDelete(system);
}

TEST(AttributeWords, OptionsListEveryAttributeWithItsDefaultFirst) {
  DriverAttributes d;
  const std::string listed = gw::textJobOptions(d.attrs);
  // The newline right after a value shows that it is not marked as the default, and a pair of
  // lines in one string also fixes their order.
  for (const char* line :
       {"  -o gridweaver-format=two-pica (default)\n", "  -o gridweaver-format=four-condensed\n",
        "  -o gridweaver-justify=true (default)\n  -o gridweaver-justify=false\n",
        "  -o gridweaver-first-page=1 (default)\n  -o gridweaver-first-page=1 to 99\n",
        "  -o gridweaver-charset=ascii (default)\n", "  -o gridweaver-encoding=koi8-r\n"})
    EXPECT_NE(listed.find(line), std::string::npos) << line << "in:\n" << listed;
  // Each attribute the driver advertises, its default once.
  for (int i = 0; i < d.data->num_vendor; ++i) {
    const std::string name = d.data->vendor[i];
    std::size_t defaults = 0;
    // The = keeps a name from matching a longer one that begins with it, and at + 1 moves the
    // search past the line just counted.
    for (std::size_t at = listed.find("-o " + name + "="); at != std::string::npos;
         at = listed.find("-o " + name + "=", at + 1)) {
      const std::size_t end = listed.find('\n', at);
      const std::string line = listed.substr(at, end - at);
      if (line.find("(default)") != std::string::npos) ++defaults;
    }
    // Zero is accepted, for an attribute listed without a default; the next check still wants at
    // least one line for it.
    EXPECT_LE(defaults, 1u) << name;
    EXPECT_NE(listed.find("-o " + name + "="), std::string::npos) << name;
  }
}

}  // namespace
