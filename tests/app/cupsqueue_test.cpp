// Print jobs through a CUPS queue made with a Gridweaver PPD, on a private
// cupsd on loopback: `lp` with the PPD's options reaches the queue's
// backend as exactly the bytes `gridweaver print` makes for the same
// settings, copies included; the queue's own defaults count; the filter's
// messages reach CUPS's log naming the job.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/bounded.hpp"
#include "support/cupsd.hpp"
#include "support/rig.hpp"

namespace {

using namespace std::chrono_literals;
using gwtest::PrivateCupsd;
using gwtest::runBounded;
using Words = std::vector<std::string>;

// One private cupsd and its three queues serve the whole suite: SetUpTestSuite starts the server
// once and keeps any failure as text, and SetUp turns that text into a failure of each test. A
// test sends a file with lp(), which yields the job's number, fetches what the backend wrote
// through the server's jobOutput(), and compares it with what printBytes() gets from the command
// line program. Because the queues live on between tests, jobs of one test are still known to the
// server in the next.
class CupsQueue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves server_ null, which SetUp reads as the sign to skip.
    if (!PrivateCupsd::installed()) return;
    scratch_ = new gwtest::ScratchDir;
    server_ = new PrivateCupsd;
    server_->addFilter(GW_FILTER);
    server_->addModels("gridweaver", GW_PPD_DIR);
    // An empty string means success. The text lives as long as the suite, so that SetUp can report
    // it for each test.
    startError_ = new std::string(server_->start(false));
    if (!startError_->empty()) return;
    // The queues as a person makes them: by model name, by PPD file, and
    // with defaults of the queue's own.
    const std::string out = "testbackend:" + server_->outDir().string();
    // The queue's name must stay the second word of each list, as the failure message below finds
    // it by position.
    const std::vector<Words> queues = {
        {"-p", "dot", "-m", "gridweaver/epson.ppd"},
        {"-p", "gem", "-P", std::string(GW_PPD_DIR) + "/gemini.ppd"},
        {"-p", "pan", "-m", "gridweaver/panasonic.ppd", "-o", "Columns=4", "-o", "Quality=Bold"},
    };
    // A copy, since the words in front and behind are inserted into it.
    for (Words args : queues) {
      // Three words go in front, so "-p" moves to index 3 and the queue's name to args[4]:
      // {lpadmin, -h, server, -p, dot, ...}.
      args.insert(args.begin(), {PrivateCupsd::kAdmin, "-h", server_->server()});
      // After -p, -E enables the queue and lets it accept jobs; as lpadmin's first option it would
      // ask for encryption instead. With abort-job a job that fails is dropped and the queue goes
      // on, so the test of a failing job doesn't stop "dot" for the others.
      args.insert(args.end(), {"-E", "-v", out, "-o", "printer-error-policy=abort-job"});
      const auto r = runBounded(args, 30s, env());
      // The first failure ends the setup, and the server's log goes into the message because
      // lpadmin's own words may say little.
      if (r.status != 0) {
        *startError_ = "lpadmin " + args[4] + " failed: " + r.err + server_->errorLog();
        return;
      }
    }
  }
  // This also runs when nothing was installed; the pointers are then null and deleting them does
  // nothing.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete startError_;
    startError_ = nullptr;
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    // Must come before the next check: without a server startError_ is null too and can't be
    // dereferenced.
    if (!server_) GTEST_SKIP() << "cupsd or lpadmin is not installed";
    ASSERT_EQ(*startError_, "") << "the private cupsd and its queues did not start";
  }

  // No lpoptions of the user's own.
  static std::vector<std::string> env() { return {"HOME=" + scratch_->path.string()}; }

  // Sends a file with lp; the job's number, or 0.
  static int lp(const std::string& queue, const Words& options, const std::string& file) {
    Words args = {"lp", "-h", server_->server(), "-d", queue};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    const auto r = runBounded(args, 30s, env());
    // An EXPECT and not an ASSERT, because an ASSERT returns without a value and can't stand in a
    // function that returns one. Callers check the job number themselves.
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    // For queue "dot" the output "request id is dot-12 (1 file(s))" gives 12. The name goes into
    // the pattern as it is, so a queue's name here must be free of regex characters.
    const std::regex id("request id is " + queue + "-([0-9]+)");
    return std::regex_search(r.out, m, id) ? std::stoi(m[1]) : 0;
  }

  // The program runs once and its output is repeated, so two copies are expected as the same bytes
  // twice in a row, with nothing between them.
  static std::string printBytes(Words words, const std::string& file, int copies) {
    words.insert(words.begin(), "print");
    words.push_back(file);
    const auto r = gwtest::runGridweaver(words, *scratch_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string all;
    for (int i = 0; i < copies; ++i) all += r.out;
    return all;
  }

  static gwtest::ScratchDir* scratch_;
  static PrivateCupsd* server_;
  static std::string* startError_;
};

gwtest::ScratchDir* CupsQueue::scratch_ = nullptr;
PrivateCupsd* CupsQueue::server_ = nullptr;
std::string* CupsQueue::startError_ = nullptr;

TEST_F(CupsQueue, LpPrintsTheBytesOfThePrintCommandForTheSameSettings) {
  const std::string story = *scratch_ / "story.txt";
  // Lines that fit the narrowest column, 28 characters.
  gwtest::writeFile(story,
                    "CITY NEWS IN COLUMNS\r\nThe press runs all night,\r\nand the papers are "
                    "out\r\nby six.\r\n+Extra lines print as is\r\n");
  // One setting said in two ways: lpOptions as lp and the PPD spell it, printWords as the command
  // line does. Both sides must describe the same job, the queue's defaults included. "pan" was
  // made with Columns=4 and Quality=Bold, so a job that gives only Columns=3 is matched by "-c 3
  // --bold".
  struct Case {
    const char* name;
    std::string queue;
    Words lpOptions;
    Words printWords;
    int copies = 1;
  };
  const std::vector<Case> cases = {
      {"the PPD's defaults", "dot", {}, {}},
      {"three columns", "dot", {"-o", "Columns=3"}, {"-c", "3"}},
      {"the job's title, two condensed columns in bold from page 9",
       "dot",
       {"-t", "CITY NEWS", "-o", "PrintTitle=JobTitle", "-o", "Columns=2Condensed", "-o",
        "Quality=Bold", "-o", "FirstPage=9"},
       {"-t", "CITY NEWS", "--condensed", "--bold", "-s", "9"}},
      {"copies on a Gemini, no justification, no page numbers",
       "gem",
       {"-n", "2", "-o", "Justify=False", "-o", "PageNumbers=False", "-o", "Columns=4"},
       {"-p", "gemini", "--no-justify", "--no-page-numbers", "-c", "4"},
       2},
      {"the queue's defaults", "pan", {}, {"-p", "panasonic", "-c", "4", "--bold"}},
      {"the job over the queue's defaults",
       "pan",
       {"-o", "Columns=3"},
       {"-p", "panasonic", "-c", "3", "--bold"}},
      {"filled paragraphs", "dot", {"-o", "Wrap=True"}, {"--wrap"}},
      {"Unix text in code page 437",
       "dot",
       {"-o", "Text=Unix", "-o", "Charset=CP437"},
       {"--text", "unix", "--charset", "cp437"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int job = lp(c.queue, c.lpOptions, story);
    // Zero means that lp named no job, so there is no output to wait for. An ASSERT ends the whole
    // test, and the cases after this one don't run.
    ASSERT_GT(job, 0);
    const auto got = server_->jobOutput(job);
    ASSERT_TRUE(got) << "the backend wrote no job file in time\n" << server_->errorLog();
    const std::string expected = printBytes(c.printWords, story, c.copies);
    // The full outputs are compared; the message adds the first 64 bytes of each in readable form.
    EXPECT_EQ(*got, expected) << gwtest::showBytes(got->substr(0, 64)) << "\n"
                              << gwtest::showBytes(expected.substr(0, 64));
  }
}

TEST_F(CupsQueue, LpDashPPrintsThePagesAskedFor) {
  // Four pages of two columns, a DOS file.
  std::string text;
  for (int i = 1; i <= 400; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::string file = *scratch_ / "four.txt";
  gwtest::writeFile(file, text);
  // The three forms of a page list: a closed range, single pages, and a range open at its end,
  // which on four pages is page 4 alone.
  for (const std::string pages : {"2-3", "1,3", "4-"}) {
    SCOPED_TRACE("lp -P " + pages);
    const int job = lp("dot", {"-P", pages}, file);
    ASSERT_GT(job, 0);
    const auto got = server_->jobOutput(job);
    ASSERT_TRUE(got) << "the backend wrote no job file in time\n" << server_->errorLog();
    const std::string expected = printBytes({"--pages", pages}, file, 1);
    // Two empty outputs would be equal, so this makes sure that the pages asked for exist in the
    // file.
    EXPECT_FALSE(expected.empty());
    // EXPECT_TRUE on the comparison keeps whole pages of printer bytes out of the failure message,
    // which gives the two sizes instead.
    EXPECT_TRUE(*got == expected) << got->size() << " bytes, not " << expected.size();
  }
}

// The listing knows the queues of our own PPDs for what they are, and what
// it advises works: the printer bytes sent to such a queue reach its
// printer unchanged.
TEST_F(CupsQueue, PrintersListsTheQueuesOfOurPpdsAndTheirAdviceHolds) {
  const auto listed = gwtest::runGridweaver({"printers", "--server", server_->server()}, *scratch_);
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* line :
       {"  dot    columns Epson RX-80 family, newspaper columns (Gridweaver)\n",
        "  gem    columns Star Gemini 10X, newspaper columns (Gridweaver)\n",
        "  pan    columns Panasonic KX-P10 family, newspaper columns (Gridweaver)\n"})
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << "in:\n" << listed.out;
  // These search the whole listing, so a queue added to the suite's server must not bring either
  // phrase into it.
  EXPECT_EQ(listed.out.find("driver"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("not meant"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("--output cups:QUEUE"), std::string::npos) << listed.out;

  const std::string story = *scratch_ / "raw.txt";
  gwtest::writeFile(story, "Sent as printer bytes\r\n+to a queue of ours\r\n");
  const std::string expected = printBytes({"-p", "gemini", "-c", "3"}, story, 1);
  // Here the program makes the printer bytes itself and sends them to the queue. If the queue's
  // filter laid them out again as text, the result would differ from the plain print output above.
  const auto sent = gwtest::runGridweaver({"print", "-p", "gemini", "-c", "3", "-o",
                                           "ipp://" + server_->server() + "/printers/gem", story},
                                          *scratch_);
  ASSERT_EQ(sent.status, 0) << sent.err;
  // The queue's newest job is ours.
  const auto jobs =
      runBounded({"lpstat", "-h", server_->server(), "-W", "all", "-o", "gem"}, 30s, env());
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  int job = 0;
  // Earlier jobs to "gem" can be in the list, as "-W all" includes finished ones. The highest
  // number is the newest, compared as a number: of gem-9 and gem-11 it is 11, where text order
  // would pick 9.
  const std::regex id("gem-([0-9]+)");
  for (std::sregex_iterator m(jobs.out.begin(), jobs.out.end(), id), end; m != end; ++m)
    job = std::max(job, std::stoi((*m)[1]));
  ASSERT_GT(job, 0) << jobs.out;
  const auto got = server_->jobOutput(job);
  ASSERT_TRUE(got) << "the backend wrote no job file in time\n" << server_->errorLog();
  EXPECT_EQ(*got, expected) << gwtest::showBytes(got->substr(0, 64));
}

TEST_F(CupsQueue, AJobThatFailsSaysWhyInCupsLogNamingTheJob) {
  const std::string file = *scratch_ / "long.txt";
  // The second line is the one that's too long, which gives the ":2:" and the "40 characters" of
  // the message below. The title given to lp stands where a file's name would.
  gwtest::writeFile(file, "short\r\n" + std::string(40, 'x') + "\r\n");
  ASSERT_GT(lp("dot", {"-t", "Long lines"}, file), 0);
  const std::string message = "\"Long lines\":2: line is 40 characters; a column holds 34";
  // lp returns once the job is queued, before the filter has run, so the log is read again every
  // 50 ms until the message appears or 20 seconds have passed.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (server_->errorLog().find(message) == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  const std::string log = server_->errorLog();
  EXPECT_NE(log.find(message), std::string::npos) << log;
}

}  // namespace
