// The printer application's text job attributes as a person sees them: the
// printer's defaults page in words, and `options -d` listing them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "printerapp/apprig.hpp"
#include "support/bounded.hpp"

namespace {

using gwtest::BoundedResult;
using gwtest::PrinterAppServer;

class PrinterAppWords : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = server.start();
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(server.addPrinter("rx", "epson-rx80"), "");
  }
  void TearDown() override { EXPECT_TRUE(server.stop()); }
  PrinterAppServer server;
};

TEST_F(PrinterAppWords, TheDefaultsPageShowsWordsNotKeywords) {
  ASSERT_EQ(server.run({"modify", "-d", "rx", "-o", "gridweaver-format=three-elite"}).status, 0);
  const std::string page = server.httpGet("/rx/printing");
  ASSERT_NE(page.find("200 OK"), std::string::npos) << page.substr(0, 300);
  for (const char* words : {"<th>Column format:</th>", "selected>Three columns, elite</option>",
                            "<th>Character set:</th>", ">ASCII</option>",
                            "<th>Right justification:</th>", ">Windows-1252 (Western)</option>"})
    EXPECT_NE(page.find(words), std::string::npos) << words;
  EXPECT_EQ(page.find("<th>gridweaver-"), std::string::npos);
  EXPECT_EQ(page.find(">Ascii<"), std::string::npos);
}

TEST_F(PrinterAppWords, BothTitleLinesAreTextFieldsWithTheirDefaults) {
  ASSERT_EQ(
      server.run({"modify", "-d", "rx", "-o", "gridweaver-title-line1='Morning News'"}).status, 0);
  const std::string page = server.httpGet("/rx/printing");
  EXPECT_NE(page.find("<th>Title, line 1:</th><td><input type=\"text\" "
                      "name=\"gridweaver-title-line1\" value=\"Morning News\">"),
            std::string::npos);
  EXPECT_NE(page.find("<th>Title, line 2:</th><td><input type=\"text\" "
                      "name=\"gridweaver-title-line2\" value=\"\">"),
            std::string::npos);
  // A job that names no title prints the default one.
  const std::filesystem::path note = server.dir() / "note.txt";
  std::ofstream(note) << "one line\n";
  const BoundedResult sent = server.run({"submit", "-d", "rx", note.string()});
  ASSERT_EQ(sent.status, 0) << sent.err;
  ASSERT_EQ(server.finalState("rx", PrinterAppServer::jobId(sent)), "completed");
  const std::string printed = PrinterAppServer::slurp(server.deviceDir("rx") / "note.txt.prn");
  EXPECT_NE(printed.find("Morning News"), std::string::npos);
}

TEST_F(PrinterAppWords, OptionsListTheTextJobsAttributes) {
  ASSERT_EQ(server.run({"modify", "-d", "rx", "-o", "gridweaver-charset=cp437"}).status, 0);
  const BoundedResult r = server.run({"options", "-d", "rx"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"  -o print-quality=draft (default)\n", "Text job options:\n",
        "  -o gridweaver-format=two-pica (default)\n", "  -o gridweaver-charset=cp437 (default)\n",
        "  -o gridweaver-charset=ascii\n", "  -o gridweaver-wrap=true\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
}

}  // namespace
