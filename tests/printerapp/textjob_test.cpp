// What makes a document text, and a text job's attributes as the print
// command's options: every row of the settings tables reaches the option
// that prints it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settingstables.hpp"
#include "printerapp/printerapp_text.hpp"

namespace {

TEST(PrinterAppText, TextIsWhatHoldsNoPrinterCommandsOrBinaryBytes) {
  struct Case {
    std::string bytes;
    bool text;
  };
  const std::vector<Case> cases = {
      {"plain words\n", true},
      {"DOS lines\r\nand the end mark\r\n\x1a", true},
      {"tabs\tand a form feed\f", true},
      {"\xc3\xa9t\xc3\xa9 in UTF-8\n", true},
      {"\xb3\xc4\xb3 box lines of code page 437\r\n", true},
      {std::string("\x1b@\x1bW\x01 a printer's reset and double width", 36), false},
      {std::string("NUL\0 inside", 11), false},
      {"a bell\a", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const char* type = gw::textDocumentType(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                            c.bytes.size(), nullptr);
    EXPECT_EQ(type != nullptr, c.text) << c.bytes;
    if (type) {
      EXPECT_STREQ(type, "text/plain");
    }
  }
}

TEST(PrinterAppText, EveryTableRowBecomesTheJobRequestsSetting) {
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    gw::TextJobAttributes a;
    a.model = row.value;
    EXPECT_EQ(gw::jobRequestFor(a).printer, row.value) << row.word;
  }
  for (const gw::ColumnFormatRow& row : gw::kColumnFormats) {
    gw::TextJobAttributes a;
    a.format = row.value;
    EXPECT_EQ(gw::jobRequestFor(a).format, row.value) << row.ippKeyword;
  }
  for (const gw::PrintQualityRow& row : gw::kPrintQualities) {
    gw::TextJobAttributes a;
    a.quality = row.value;
    EXPECT_EQ(gw::jobRequestFor(a).quality, row.value) << row.word;
  }
  for (const auto& row : gw::kPrinterCharsets.rows) {
    gw::TextJobAttributes a;
    a.charset = row.value;
    EXPECT_EQ(gw::jobRequestFor(a).text.charset, row.value) << row.word;
  }
  // The title is the job's name, fitted to the title lines; page numbers
  // off leave the first page alone.
  gw::TextJobAttributes a;
  a.title = true;
  a.jobName = "City news \xe2\x80\x94 the evening edition with all the late reports";
  a.pageNumbers = false;
  a.firstPage = 7;
  const gw::JobRequest r = gw::jobRequestFor(a);
  ASSERT_TRUE(r.title1);
  EXPECT_EQ(*r.title1, "City news - the evening");
  ASSERT_TRUE(r.title2);
  EXPECT_EQ(*r.title2, "edition with all the late");
  EXPECT_FALSE(r.pageNumbers);
  EXPECT_EQ(r.startPage, 1);
  // No title asked for: none, whatever the job's name.
  a.title = false;
  EXPECT_FALSE(gw::jobRequestFor(a).title1 || gw::jobRequestFor(a).title2);
}

}  // namespace
