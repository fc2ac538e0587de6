// The printer application end to end: a private server on a loopback port,
// printers on file devices, jobs sent with the program's own sub-commands
// (as any IPP client sends them), and the bytes that reach the device held
// against `gridweaver print` and the page they came from.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/settingstables.hpp"
#include "preview/printhead.hpp"
#include "printerapp/apprig.hpp"
#include "support/bounded.hpp"
#include "support/pwgraster.hpp"

namespace {

namespace fs = std::filesystem;
using gwtest::BoundedResult;
using gwtest::PrinterAppServer;

// A printer on the server for each model of the settings table, named by
// the part every driver name of the model holds.
struct Model {
  std::string printer;
  std::string driver;
  std::string family;  // gridweaver print --printer
};
std::vector<Model> models() {
  std::vector<Model> list;
  for (const gw::PrinterModelRow& row : gw::kPrinterModels)
    list.push_back({std::string(row.ippMatch), std::string(row.ippDriver), std::string(row.word)});
  return list;
}
const std::vector<Model> kModels = models();

// Two pages in two columns and then some: headings, continuations, page
// numbers and justification all have something to do; every line fits the
// narrowest column (28).
std::string article() {
  static const char* const words[] = {"the",     "press", "ran",  "all", "night", "and",
                                      "morning", "came",  "with", "ink", "on",    "paper"};
  std::string text;
  for (int line = 0; line < 250; ++line) {
    if (line % 17 == 16) {
      text += "\n";
      continue;
    }
    std::string l = line % 17 == 0 ? "  " : "";
    for (int w = 0; l.size() < 12u + static_cast<unsigned>(line % 13); ++w) {
      if (!l.empty() && l.back() != ' ') l += ' ';
      l += words[(line * 7 + w * 3) % 12];
    }
    text += l.substr(0, 28) + "\n";
  }
  return text;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PrinterApp : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = server.start();
    ASSERT_TRUE(why.empty()) << why;
    for (const Model& m : kModels) ASSERT_EQ(server.addPrinter(m.printer, m.driver), "");
  }
  void TearDown() override { EXPECT_TRUE(server.stop()) << "the server outlived SIGTERM by 10 s"; }

  // Sends `file` to `printer` with these options; the job's id, or 0.
  int submit(const std::string& printer, const fs::path& file,
             const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"submit", "-d", printer};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file.string());
    const BoundedResult r = server.run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return PrinterAppServer::jobId(r);
  }

  // What the device received for the job named `jobName`.
  std::string printed(const std::string& printer, const std::string& jobName) {
    return PrinterAppServer::slurp(server.deviceDir(printer) / (jobName + ".prn"));
  }

  // The bytes `gridweaver print` sends for `file` with these options.
  std::string printCommand(const fs::path& file, const std::vector<std::string>& options) {
    const fs::path out = server.dir() / "expected.prn";
    fs::remove(out);
    std::vector<std::string> args = {GW_BINARY, "print", "-q", "-o", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file.string());
    const BoundedResult r = gwtest::runBounded(args, std::chrono::seconds(60));
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    return PrinterAppServer::slurp(out);
  }

  PrinterAppServer server;
};

// One row a job attribute: what a job asks for over IPP, and the words of
// `gridweaver print` that make the same job.
struct AttributeRow {
  const char* name;
  std::vector<std::string> ipp;
  std::vector<std::string> print;
  std::string after = {};  // bytes after the article
};

void PrintTo(const AttributeRow& row, std::ostream* os) { *os << row.name; }

class TextJobs : public PrinterApp, public ::testing::WithParamInterface<AttributeRow> {};

TEST_P(TextJobs, PrintAsTheCommandPrintsOnEveryModel) {
  const AttributeRow& row = GetParam();
  std::vector<std::pair<Model, int>> jobs;
  for (const Model& m : kModels) {
    const fs::path file = server.dir() / (std::string(row.name) + "-" + m.printer + ".txt");
    writeFile(file, article() + row.after);
    std::vector<std::string> options;
    for (const std::string& o : row.ipp) options.insert(options.end(), {"-o", o});
    jobs.emplace_back(m, submit(m.printer, file, options));
  }
  for (const auto& [m, job] : jobs) {
    ASSERT_NE(job, 0);
    EXPECT_EQ(server.finalState(m.printer, job), "completed") << m.printer;
    const std::string jobName = std::string(row.name) + "-" + m.printer + ".txt";
    std::vector<std::string> words = {"--printer", m.family};
    for (const std::string& w : row.print) words.push_back(w == "%job-name" ? jobName : w);
    const std::string want = printCommand(server.dir() / jobName, words);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(printed(m.printer, jobName) == want)
        << m.printer << ": the device got " << printed(m.printer, jobName).size()
        << " bytes, gridweaver print sends " << want.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachAttribute, TextJobs,
    ::testing::Values(
        AttributeRow{"defaults", {}, {}},
        AttributeRow{"two-pica", {"gridweaver-format=two-pica"}, {}},
        AttributeRow{"two-condensed", {"gridweaver-format=two-condensed"}, {"--condensed"}},
        AttributeRow{"three-elite", {"gridweaver-format=three-elite"}, {"-c", "3"}},
        AttributeRow{"four-condensed", {"gridweaver-format=four-condensed"}, {"-c", "4"}},
        AttributeRow{"no-justify", {"gridweaver-justify=false"}, {"--no-justify"}},
        AttributeRow{"no-page-numbers", {"gridweaver-page-numbers=false"}, {"--no-page-numbers"}},
        AttributeRow{"first-page", {"gridweaver-first-page=12"}, {"-s", "12"}},
        AttributeRow{"title", {"gridweaver-title=true"}, {"-t", "%job-name"}},
        AttributeRow{"title-lines",
                     {"gridweaver-title-line1='Morning News'",
                      "gridweaver-title-line2='Late edition'", "gridweaver-title=true"},
                     {"-t", "Morning News", "--title2", "Late edition"}},
        AttributeRow{
            "title-line2", {"gridweaver-title-line2=Supplement"}, {"--title2", "Supplement"}},
        AttributeRow{"draft", {"print-quality=draft"}, {}},
        AttributeRow{"normal", {"print-quality=normal"}, {"--bold"}},
        AttributeRow{"high", {"print-quality=high"}, {"--bold"}},
        AttributeRow{"wrap", {"gridweaver-wrap=true"}, {"--wrap"}},
        // Code page 850's e acute and a grave; read as CP1252 by default.
        AttributeRow{"encoding",
                     {"gridweaver-encoding=cp850"},
                     {"--encoding", "cp850"},
                     "Caf\x82 \x85 la cr\x8ame\n"},
        AttributeRow{"charset",
                     {"gridweaver-charset=cp437"},
                     {"--charset", "cp437"},
                     "Caf\xc3\xa9 \xc3\xa0 la cr\xc3\xa8me\n"},
        // German letters through the printers' national sets.
        AttributeRow{"national",
                     {"gridweaver-charset=national"},
                     {"--charset", "national"},
                     "Gr\xc3\xb6\xc3\x9f"
                     "e [a] \xc3\xa9t\xc3\xa9\n"},
        // The other reading choices, each as the print command's option.
        AttributeRow{"text", {"gridweaver-text=unix"}, {"--text", "unix"}, "one\ttab\fand more\n"},
        AttributeRow{"long_lines",
                     {"gridweaver-long-lines=cut"},
                     {"--long-lines", "cut"},
                     "a line that is longer than any column of two in pica holds\n"},
        AttributeRow{"tab_size", {"gridweaver-tab-size=4"}, {"--tab-size", "4"}, "a\tb\tc\n"},
        AttributeRow{"language",
                     {"gridweaver-wrap=true", "gridweaver-language=de"},
                     {"--wrap", "--language", "de"},
                     "Die Donaudampfschifffahrtsgesellschaftskapit\xc3\xa4nsm\xc3\xbctze "
                     "liegt auf dem Tisch neben der Zeitung.\n"},
        AttributeRow{"several",
                     {"gridweaver-format=three-elite", "gridweaver-justify=false",
                      "gridweaver-first-page=5", "print-quality=high"},
                     {"-c", "3", "--no-justify", "-s", "5", "--bold"}}),
    [](const ::testing::TestParamInfo<AttributeRow>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST_F(PrinterApp, ADefaultFromModifyAppliesToJobsThatDoNotGiveTheAttribute) {
  const BoundedResult r =
      server.run({"modify", "-d", kModels[1].printer, "-o", "gridweaver-format=three-elite", "-o",
                  "gridweaver-page-numbers=false"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path plain = server.dir() / "plain.txt";
  const fs::path pica = server.dir() / "pica.txt";
  writeFile(plain, article());
  writeFile(pica, article());
  const int a = submit(kModels[1].printer, plain);
  // The job's own value wins over the default.
  const int b = submit(kModels[1].printer, pica, {"-o", "gridweaver-format=two-pica"});
  ASSERT_EQ(server.finalState(kModels[1].printer, a), "completed");
  ASSERT_EQ(server.finalState(kModels[1].printer, b), "completed");
  EXPECT_TRUE(printed(kModels[1].printer, "plain.txt") ==
              printCommand(plain, {"-p", kModels[1].family, "-c", "3", "--no-page-numbers"}));
  EXPECT_TRUE(printed(kModels[1].printer, "pica.txt") ==
              printCommand(pica, {"-p", kModels[1].family, "--no-page-numbers"}));
}

// Collects the dots of every sheet, in dots of 1/72 inch from the left end
// of the print line and from the top of the sheet.
class DotSheet final : public gw::SheetSink {
 public:
  void glyph(const gw::PlacedGlyph&) override { ++glyphs; }
  void dots(const gw::DotColumn& c) override {
    const int x = static_cast<int>(std::lround(c.x * 72));
    for (int pin = 0; pin < c.pins; ++pin) {
      if (c.bits & (1u << (c.pins - 1 - pin))) dotsSeen.insert({sheets, x, c.y / 3 + pin});
    }
  }
  void sheetEnd() override { ++sheets; }
  std::set<std::tuple<int, int, int>> dotsSeen;
  int sheets = 0;
  int glyphs = 0;
};

TEST_F(PrinterApp, ARasterPagePrintsAsBitImagesWhoseDotsAreThePage) {
  // A checkerboard, a diagonal and the last dot of the print line, on two
  // pages; the quarter inch left of the print line is the margin.
  auto first = [](int x, int y) {
    return (y < 200 && ((x / 16 + y / 16) % 2 == 0)) || x == y || (x == 18 + 575 && y == 700);
  };
  auto second = [](int x, int y) { return y >= 780 || (x > 300 && x < 310); };
  const fs::path page = server.dir() / "pages.pwg";
  ASSERT_TRUE(
      gwtest::writePwgRaster(page.string(), {{72, 612, 792, first}, {72, 612, 792, second}}));
  const int job = submit(kModels[0].printer, page);
  ASSERT_EQ(server.finalState(kModels[0].printer, job), "completed");
  const std::string bytes = printed(kModels[0].printer, "pages.pwg");
  ASSERT_FALSE(bytes.empty());

  DotSheet sheet;
  gw::PrintHead head(gw::PrinterModel::epsonRx80, gw::PaperSize{8.5, 11.0}, sheet);
  head.run(bytes);
  EXPECT_EQ(head.unknownCommands(), 0);
  EXPECT_FALSE(head.truncated());
  EXPECT_EQ(sheet.sheets, 2);
  EXPECT_EQ(sheet.glyphs, 0);

  std::set<std::tuple<int, int, int>> want;
  const std::vector<std::function<bool(int, int)>> pages = {first, second};
  for (int s = 0; s < 2; ++s) {
    for (int y = 0; y < 792; ++y) {
      for (int x = 18; x < 18 + 576; ++x) {
        if (pages[static_cast<std::size_t>(s)](x, y)) want.insert({s, x - 18, y});
      }
    }
  }
  EXPECT_EQ(sheet.dotsSeen.size(), want.size());
  EXPECT_TRUE(sheet.dotsSeen == want);
}

TEST_F(PrinterApp, BadInputIsRefusedWithItsNameAndTheServerGoesOn) {
  // Printer commands are no text: nothing of them is printed.
  const fs::path binary = server.dir() / "commands.bin";
  writeFile(binary, std::string("\x1b@\x1bW\x01\x00\x00\x01\x02 not text", 17));
  const BoundedResult sent = server.run({"submit", "-d", kModels[0].printer, binary.string()});
  if (sent.status == 0) {
    EXPECT_EQ(server.finalState(kModels[0].printer, PrinterAppServer::jobId(sent)), "aborted");
  }
  EXPECT_EQ(printed(kModels[0].printer, "commands.bin"), "");

  // A line too long for its column stops the job where `print` stops it,
  // and the message names the document, not the spool file.
  const fs::path tooLong = server.dir() / "toolong.txt";
  const std::string text = article();
  std::size_t tenLines = 0;
  for (int i = 0; i < 10; ++i) tenLines = text.find('\n', tenLines) + 1;
  // A DOS file (CR LF), whose long line is not folded.
  std::string dos;
  for (char c : text.substr(0, tenLines) + std::string(40, 'x') + "\n" + text)
    dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  writeFile(tooLong, dos);
  const int job = submit(kModels[0].printer, tooLong);
  EXPECT_EQ(server.finalState(kModels[0].printer, job), "aborted");
  EXPECT_TRUE(printed(kModels[0].printer, "toolong.txt") == printCommand(tooLong, {}));
  const std::string log = PrinterAppServer::slurp(server.log());
  EXPECT_NE(log.find("] toolong.txt:11: line is 40 characters; a column holds 34"),
            std::string::npos)
      << log;

  // Text that is not UTF-8 prints as `print` prints it, read as CP1252,
  // and the warning names the document.
  const fs::path latin = server.dir() / "latin.txt";
  writeFile(latin, "Caf\xe9 au lait\nna\xefve\n");
  EXPECT_EQ(server.finalState(kModels[0].printer, submit(kModels[0].printer, latin)), "completed");
  EXPECT_TRUE(printed(kModels[0].printer, "latin.txt") == printCommand(latin, {}));
  EXPECT_NE(PrinterAppServer::slurp(server.log()).find("] latin.txt: not UTF-8; read as CP1252"),
            std::string::npos);

  // Still serving: the printers are there and the next job prints.
  const BoundedResult printers = server.run({"printers"});
  EXPECT_EQ(printers.status, 0);
  EXPECT_NE(printers.out.find(kModels[0].printer), std::string::npos);
  const fs::path after = server.dir() / "after.txt";
  writeFile(after, "one line\n");
  ASSERT_EQ(server.finalState(kModels[0].printer, submit(kModels[0].printer, after)), "completed");
  EXPECT_TRUE(printed(kModels[0].printer, "after.txt") == printCommand(after, {}));
}

// Several clients printing on one printer at once: every job ends
// completed, none is printed twice or mixed into another, and the server
// goes on serving.
TEST_F(PrinterApp, ClientsSendingJobsAtOnceGetEachPrintedOnceAndTheServerGoesOn) {
  const std::string printer = kModels[0].printer;
  constexpr int kClients = 8;
  constexpr int kJobsEach = 4;
  std::vector<fs::path> files;
  std::vector<std::string> expected;
  for (int i = 0; i < kClients * kJobsEach; ++i) {
    files.push_back(server.dir() / ("at-once-" + std::to_string(i) + ".txt"));
    writeFile(files.back(), "job " + std::to_string(i) + "\n");  // short: many starts and ends
    expected.push_back(printCommand(files.back(), {}));
  }
  std::vector<BoundedResult> sent(files.size());
  {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        for (int j = 0; j < kJobsEach; ++j) {
          const std::size_t i = static_cast<std::size_t>(c * kJobsEach + j);
          sent[i] = server.run({"submit", "-d", printer, files[i].string()});
        }
      });
    }
    for (std::thread& t : clients) t.join();
  }
  std::vector<int> ids;
  for (const BoundedResult& r : sent) {
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ids.push_back(PrinterAppServer::jobId(r));
  }
  for (int id : ids) EXPECT_EQ(server.finalState(printer, id), "completed") << "job " << id;
  ASSERT_TRUE(server.running());

  // A device file holds the jobs printed while the device stayed open, one
  // after another: each a whole job, no job twice.
  std::vector<int> times(expected.size(), 0);
  for (const auto& entry : fs::directory_iterator(server.deviceDir(printer))) {
    const std::string bytes = PrinterAppServer::slurp(entry.path());
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t which = expected.size();
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (bytes.compare(at, expected[i].size(), expected[i]) == 0) which = i;
      }
      ASSERT_NE(which, expected.size())
          << entry.path() << " holds bytes of no job at " << at << " of " << bytes.size();
      ++times[which];
      at += expected[which].size();
    }
  }
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], 1) << files[i];
  // And the server started none twice (of a log rolled over, the older
  // part is kept beside it, ".O"; one older still is gone).
  const fs::path older = server.log().string() + ".O";
  const std::string log = (fs::exists(older) ? PrinterAppServer::slurp(older) : std::string()) +
                          PrinterAppServer::slurp(server.log());
  for (int id : ids) {
    const std::string started = "[Job " + std::to_string(id) + "] Starting print job.";
    std::size_t count = 0;
    for (std::size_t at = log.find(started); at != std::string::npos;
         at = log.find(started, at + 1))
      ++count;
    EXPECT_LE(count, 1u) << "job " << id;
  }

  // Still serving: the next job alone prints exactly.
  const fs::path after = server.dir() / "after-all.txt";
  writeFile(after, "one line\n");
  ASSERT_EQ(server.finalState(printer, submit(printer, after)), "completed");
  EXPECT_TRUE(printed(printer, "after-all.txt") == printCommand(after, {}));
}

// Clients asking for the printer's attributes all at once each get the
// whole answer: a short one (fewer bytes than its announced length) leaves
// the client waiting until its timeout.
TEST_F(PrinterApp, ClientsAskingAtOnceEachGetTheWholeAnswer) {
  const std::string printer = kModels[0].printer;
  constexpr int kClients = 8;
  constexpr int kAsksEach = 100;
  std::vector<int> whole(kClients, 0);
  std::vector<std::string> failures(kClients);
  {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        http_t* http = httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
        if (!http) {
          failures[c] = "no connection";
          return;
        }
        // A short answer: the client gives up waiting for the rest.
        bool gaveUp = false;
        httpSetTimeout(
            http, 5.0,
            [](http_t*, void* flag) {
              *static_cast<bool*>(flag) = true;
              return 0;
            },
            &gaveUp);
        const std::string resource = "/ipp/print/" + printer;
        for (int j = 0; j < kAsksEach; ++j) {
          ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
          ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                       server.uri(printer).c_str());
          ipp_t* answer = cupsDoRequest(http, request, resource.c_str());
          const bool ok =
              answer && ippGetStatusCode(answer) == IPP_STATUS_OK &&
              ippFindAttribute(answer, "finishing-col-database/finishing-template", IPP_TAG_ZERO);
          ippDelete(answer);
          if (!ok || gaveUp) {
            failures[c] = gaveUp ? "an answer came short" : cupsLastErrorString();
            break;
          }
          ++whole[c];
        }
        httpClose(http);
      });
    }
    for (std::thread& t : clients) t.join();
  }
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(whole[c], kAsksEach) << failures[c];
  ASSERT_TRUE(server.running());
}

TEST_F(PrinterApp, TheWebPageListsThePrinters) {
  const std::string page = server.httpGet("/");
  EXPECT_NE(page.find("200 OK"), std::string::npos) << page.substr(0, 200);
  for (const Model& m : kModels) EXPECT_NE(page.find(m.printer), std::string::npos) << m.printer;
}

TEST(PrinterAppServer, ShutdownEndsAnIdleServerWithinTenSeconds) {
  PrinterAppServer server;
  const std::string why = server.start();
  ASSERT_TRUE(why.empty()) << why;
  const BoundedResult r = server.run({"shutdown"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(server.waitForExit(std::chrono::seconds(10)));
}

TEST_F(PrinterApp, IpptoolsEverywhereTestsPassButWhatPapplCannot) {
  const char* ipptool = "/usr/bin/ipptool";
  const char* suite = "/usr/share/cups/ipptool/ipp-everywhere.test";
  if (::access(ipptool, X_OK) != 0 || ::access(suite, R_OK) != 0)
    GTEST_SKIP() << "ipptool and its tests (cups-ipp-utils) are not installed";
  const fs::path page = server.dir() / "page.pwg";
  ASSERT_TRUE(gwtest::writePwgRaster(
      page.string(), {{72, 612, 792, [](int x, int y) { return (x + y) % 50 == 0; }}}));
  // The suite wants a printer up for more than 0 seconds.
  while (server.upFor() < std::chrono::milliseconds(1100))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const BoundedResult r = gwtest::runBounded({ipptool, "-V", "2.0", "-T", "30", "-tf",
                                              page.string(), server.uri(kModels[0].printer), suite},
                                             std::chrono::seconds(280));
  // PAPPL 1.3 has no overrides: the one test it cannot pass.
  std::vector<std::string> failed;
  std::string why;
  std::istringstream lines(r.out);
  std::string line;
  bool inFailure = false;
  while (std::getline(lines, line)) {
    if (line.find("[FAIL]") != std::string::npos) {
      failed.push_back(line.substr(0, line.find_last_not_of(" [FAIL]") + 1));
      inFailure = true;
    } else if (inFailure && line.find("EXPECTED:") != std::string::npos) {
      why += line + "\n";
    } else if (line.find("[PASS]") != std::string::npos ||
               line.find("[SKIP]") != std::string::npos) {
      inFailure = false;
    }
  }
  ASSERT_EQ(failed.size(), 1u) << r.out;
  EXPECT_NE(failed[0].find("PWG 5100.14 section 5.1/5.2"), std::string::npos) << r.out;
  std::istringstream reasons(why);
  while (std::getline(reasons, line))
    EXPECT_NE(line.find("overrides-supported"), std::string::npos) << line;
}

}  // namespace
