// The printer application behind CUPS: a queue made with lpadmin -m
// everywhere on the application's URI, as a person adds it. `lp -o raw`
// sends the text as it is, and it prints in columns with the printer's
// defaults and the print quality CUPS asks for; plain `lp` has CUPS render
// the text into page images first, and they print as bit images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "preview/printhead.hpp"
#include "printerapp/apprig.hpp"
#include "support/bounded.hpp"
#include "support/cupsd.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gwtest::PrinterAppServer;
using gwtest::PrivateCupsd;
using gwtest::runBounded;

// What the device got for the job named `name`, once the printer has no
// job left to do; empty when nothing came within the limit.
std::string waitForJob(const PrinterAppServer& app, const std::string& printer,
                       const std::string& name) {
  const fs::path file = app.deviceDir(printer) / (name + ".prn");
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(file)) {
      const auto jobs = app.run({"jobs", "-d", printer});
      if (jobs.out.find("pending") == std::string::npos &&
          jobs.out.find("processing") == std::string::npos)
        return PrinterAppServer::slurp(file);
    }
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

struct Counts : gw::SheetSink {
  void glyph(const gw::PlacedGlyph&) override { ++glyphs; }
  void dots(const gw::DotColumn&) override { ++columns; }
  void sheetEnd() override {}
  long glyphs = 0;
  long columns = 0;
};

TEST(PrinterAppThroughCups, AnEverywhereQueuePrintsRawTextInColumnsAndTextAsBitImages) {
  if (!PrivateCupsd::installed() || ::access("/usr/lib/cups/backend/ipp", X_OK) != 0)
    GTEST_SKIP() << "cupsd, lpadmin or CUPS's ipp backend is not installed";
  PrinterAppServer app;
  const std::string why = app.start();
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_EQ(app.addPrinter("rx80", "epson-rx80"), "");
  PrivateCupsd cups;
  cups.addSystemBackend("ipp");
  const std::string cupsWhy = cups.start(false);
  ASSERT_EQ(cupsWhy, "") << cupsWhy;
  const std::vector<std::string> env = {"HOME=" + app.dir().string()};
  const auto added = runBounded({PrivateCupsd::kAdmin, "-h", cups.server(), "-p", "dots", "-E",
                                 "-v", app.uri("rx80"), "-m", "everywhere"},
                                120s, env);
  ASSERT_EQ(added.status, 0) << added.err << cups.errorLog();

  const fs::path story = app.dir() / "story.txt";
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "The press ran all night " + std::to_string(i) + "\n";
  std::ofstream(story) << text;

  const auto raw = runBounded(
      {"lp", "-h", cups.server(), "-d", "dots", "-o", "raw", "-t", "rawjob", story}, 60s, env);
  ASSERT_EQ(raw.status, 0) << raw.err;
  const std::string columns = waitForJob(app, "rx80", "rawjob");
  const fs::path expected = app.dir() / "expected.prn";
  // CUPS asks for print-quality normal unless told otherwise: bold.
  ASSERT_EQ(
      runBounded({GW_BINARY, "print", "-q", "--bold", "-o", expected.string(), story.string()}, 60s)
          .status,
      0);
  EXPECT_TRUE(columns == PrinterAppServer::slurp(expected))
      << columns.size() << " bytes, gridweaver print sends "
      << PrinterAppServer::slurp(expected).size() << "\n"
      << cups.errorLog();

  const auto plain =
      runBounded({"lp", "-h", cups.server(), "-d", "dots", "-t", "plainjob", story}, 60s, env);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string images = waitForJob(app, "rx80", "plainjob");
  ASSERT_FALSE(images.empty()) << cups.errorLog();
  Counts counts;
  gw::PrintHead head(gw::PrinterModel::epsonRx80, gw::PaperSize{8.5, 11.0}, counts);
  head.run(images);
  EXPECT_EQ(counts.glyphs, 0);
  EXPECT_GT(counts.columns, 0);
  EXPECT_EQ(head.unknownCommands(), 0);
}

}  // namespace
