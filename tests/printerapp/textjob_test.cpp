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

TEST(PrinterAppText, EveryTableRowBecomesThePrintCommandsOption) {
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    gw::TextJobAttributes a;
    a.model = row.value;
    EXPECT_EQ(gw::printOptionsFor(a).printer, row.word);
  }
  for (const gw::ColumnFormatRow& row : gw::kColumnFormats) {
    gw::TextJobAttributes a;
    a.format = row.value;
    const gw::PrintOptions o = gw::printOptionsFor(a);
    EXPECT_EQ(o.columns, row.columns) << row.ippKeyword;
    EXPECT_EQ(o.condensed, row.condensed) << row.ippKeyword;
  }
  for (const gw::PrintQualityRow& row : gw::kPrintQualities) {
    gw::TextJobAttributes a;
    a.quality = row.value;
    EXPECT_EQ(gw::printOptionsFor(a).bold, row.value == gw::PrintQuality::bold);
  }
  // The title is the job's name, fitted to the title lines; page numbers
  // off leave the first page alone.
  gw::TextJobAttributes a;
  a.title = true;
  a.jobName = "City news \xe2\x80\x94 the evening edition with all the late reports";
  a.pageNumbers = false;
  a.firstPage = 7;
  const gw::PrintOptions o = gw::printOptionsFor(a);
  ASSERT_TRUE(o.title);
  EXPECT_LE(o.title->size(), 28u);
  EXPECT_TRUE(o.noPageNumbers);
  EXPECT_EQ(o.startPage, 1);
}

}  // namespace
