#include "print/printjob.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/printcommand.hpp"
#include "core/program.hpp"
#include "editor/editrig.hpp"
#include "ports/port_file.hpp"
#include "shell/mainloop.hpp"

namespace {

namespace fs = std::filesystem;
namespace keys = gw::keys;

std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.push_back(std::string(1, c));
  return out;
}
void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// A field's new text: typed over what it offers, the rest deleted, Enter.
std::vector<std::string> fieldEntry(const std::string& text) {
  std::vector<std::string> out = typed(text);
  append(out, std::vector<std::string>(28, keys::del));
  out.push_back(keys::enter);
  return out;
}

// The menu keys that set up, after the first handler pass, the job that
// `gridweaver print` runs for these options.
std::vector<std::string> menuKeys(const gw::PrintOptions& o) {
  std::vector<std::string> out;
  const auto printer = gw::printerModelNamed(o.printer);
  for (auto m = gw::PrinterModel::epsonRx80; m != printer; m = gw::nextChoice(m))
    out.push_back("1");
  const auto format = gw::columnFormatFor(o.columns, o.condensed);
  for (auto f = gw::ColumnFormat::twoPica; f != format; f = gw::nextChoice(f)) out.push_back("2");
  if (o.noJustify) out.push_back("3");
  if (!o.title && !o.title2) out.push_back("4");
  if (o.bold) out.push_back("5");
  if (o.noPageNumbers) out.push_back("6");
  return out;
}

// Option 7 and the dialogs up to the file name's Enter.
std::vector<std::string> jobKeys(const gw::PrintOptions& o) {
  std::vector<std::string> out = {"7"};
  if (o.title || o.title2) {
    append(out, fieldEntry(o.title.value_or("")));
    append(out, fieldEntry(o.title2.value_or("")));
    out.push_back("Y");
  }
  if (!o.noPageNumbers) {
    if (o.startPage != 1) append(out, typed(std::to_string(o.startPage)));
    out.push_back(keys::enter);
  }
  append(out, fieldEntry(o.files.front()));
  return out;
}

// What a run carries from one job to the next besides the settings.
struct Carried {
  int printerColumn = 0;
  int printerWidth = 80;
  double titleTab1 = 0, titleTab2 = 0;
};
Carried carriedBy(gw::Program& p) {
  return {p.printer.printerColumn(), p.printer.printerWidth(), p.state.titleTab1,
          p.state.titleTab2};
}

// The bytes `gridweaver print` sends for `o` in a fresh run, or on a printer
// left as `carried` says.
std::string printCommandBytes(const gw::PrintOptions& o, const std::optional<Carried>& carried) {
  gwtest::EditRig ref;
  gw::Program& p = ref.program;
  gw::applyPrintOptions(p, o);
  if (carried) {
    p.printer.setWidth(carried->printerWidth);
    p.printer.openPrinter();
    p.printer.sendText(std::string(static_cast<std::size_t>(carried->printerColumn), ' '));
    p.printer.closePrinter();
    ref.port.bytes.clear();
    if (!o.title && !o.title2) {
      p.state.titleTab1 = carried->titleTab1;
      p.state.titleTab2 = carried->titleTab2;
    }
  }
  EXPECT_TRUE(p.input.openInput(o.files.front())) << o.files.front();
  EXPECT_EQ(gw::printOpenFile(p), gw::JobEnd::completed);
  return ref.port.bytes;
}

std::vector<std::string> grid(const gw::ConsoleScreen& s) {
  std::vector<std::string> rows;
  for (int r = 1; r <= gw::ConsoleScreen::kRows; ++r) rows.push_back(s.rowText(r));
  return rows;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ssize_t failingRead(int, void*, std::size_t) {
  errno = EIO;
  return -1;
}

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // Short: the file name field holds 28 characters.
    dir_ = "/tmp/gwj" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Lines with CR LF ends.
  std::string writeLines(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return write(name, text);
  }
  std::vector<std::string> numberedLines(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back("Line number " + std::to_string(i) + " of it");
    return out;
  }

  // The notice key, start-up, and the menu keys: the run waits at the menu.
  void startRun(const gw::PrintOptions& o) {
    rig.script({"x"});
    gw::startUp(p);
    rig.script(menuKeys(o));
  }
  // Checks the per-job state the menu's reset puts back, and that the menu
  // is on the screen as it was before any job.
  void expectCleanMenu(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(grid(rig.screen), menuGrid_);
    EXPECT_EQ(p.state.pageNumber, 0);
    EXPECT_EQ(p.state.titleLine1, "");
    EXPECT_EQ(p.state.titleLine2, "");
    EXPECT_EQ(p.state.endOfInput, 0);
    EXPECT_EQ(p.settings.startPage, 1);
    for (int n = 1; n <= p.lines.lineCount; ++n) EXPECT_EQ(p.lines.line(n), "") << "line " << n;
    EXPECT_FALSE(p.input.isOpen());
    EXPECT_FALSE(p.printer.isOpen());
    EXPECT_FALSE(rig.keyboard.interception(gw::CursorKey::left).enabled);
    EXPECT_FALSE(rig.keyboard.interception(gw::CursorKey::right).enabled);
  }
  void noteMenu() { menuGrid_ = grid(rig.screen); }

  std::string dir_;
  gwtest::EditRig rig;
  gw::Program& p = rig.program;
  std::vector<std::string> menuGrid_;
};

// How the first job of a run ends.
enum class Ending {
  lastPage,
  keyWhileReading,
  keyWhileReadingLaterPage,
  keyWhilePrinting,
  missingFile,
  emptyName,
  readFails,
  printerFails,
  printerIsTheFile,  // the file named is the printer's output file
  lineTooLongFirstPage,
  lineTooLongLaterPage,
};

struct EndCase {
  const char* name;
  Ending ending;
  gw::PrintOptions options;  // the file is set by the test
  // The screen the job stops on before the menu comes back, row 17 from
  // column 1; empty when the job goes straight back to the menu.
  std::string errorRow17;
};
std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }

gw::PrintOptions titled(std::string t1, std::string t2, int startPage = 1) {
  gw::PrintOptions o;
  o.title = std::move(t1);
  o.title2 = std::move(t2);
  o.startPage = startPage;
  return o;
}
gw::PrintOptions plain() {
  gw::PrintOptions o;
  o.noPageNumbers = true;
  return o;
}
gw::PrintOptions threeColumns() {
  gw::PrintOptions o;
  o.columns = 3;
  o.startPage = 5;
  return o;
}

const std::string kFileError = "      " + std::string(" * DRIVE/FILE NAME ERROR *      ") + "  ";

const std::vector<EndCase> kEndCases = {
    {"LastPage", Ending::lastPage, titled("CITY NEWS", "Monday", 12), ""},
    {"LastPageThreeColumns", Ending::lastPage, threeColumns(), ""},
    {"KeyWhileReading", Ending::keyWhileReading, titled("T", ""), ""},
    {"KeyWhileReadingLaterPage", Ending::keyWhileReadingLaterPage, plain(), ""},
    {"KeyWhilePrinting", Ending::keyWhilePrinting, titled("TITLE", "TWO"), ""},
    {"MissingFile", Ending::missingFile, plain(), kFileError},
    {"EmptyName", Ending::emptyName, titled("A", "B"), kFileError},
    {"ReadFails", Ending::readFails, plain(), kFileError},
    {"PrinterFails", Ending::printerFails, titled("OUT OF PAPER", ""), kFileError},
    {"PrinterIsTheFile", Ending::printerIsTheFile, plain(), kFileError},
    {"LineTooLongFirstPage", Ending::lineTooLongFirstPage, plain(), ""},
    {"LineTooLongLaterPage", Ending::lineTooLongLaterPage, threeColumns(), ""},
};

class JobEndings : public JobFixture, public ::testing::WithParamInterface<EndCase> {};

// Every way a job ends leads back to the menu with the per-job state put
// back, and the next job prints what `gridweaver print` prints for it.
TEST_P(JobEndings, BackToTheMenuAndTheNextJobPrintsAsTheCommand) {
  const EndCase& c = GetParam();
  const std::string good =
      writeLines("good.txt", {"The first line", "", "  An indented one", "The last line of it"});
  gw::PrintOptions a = c.options;
  std::vector<std::string> chunk = numberedLines(300);
  switch (c.ending) {
    case Ending::lastPage:
    case Ending::keyWhileReading:
    case Ending::keyWhilePrinting:
    case Ending::readFails:
    case Ending::printerFails:
    case Ending::printerIsTheFile:
      a.files = {writeLines("a.txt", numberedLines(30))};
      break;
    case Ending::keyWhileReadingLaterPage:
      a.files = {writeLines("a.txt", numberedLines(200))};
      break;
    case Ending::missingFile:
      a.files = {dir_ + "/missing.txt"};
      break;
    case Ending::emptyName:
      a.files = {""};
      break;
    case Ending::lineTooLongFirstPage:
      chunk[2] = std::string(35, 'W');  // file line 3; columns hold 34
      a.files = {writeLines("a.txt", chunk)};
      break;
    case Ending::lineTooLongLaterPage:
      chunk[159 + 19] = std::string(29, 'W');  // file line 179; columns hold 28
      a.files = {writeLines("a.txt", chunk)};
      break;
  }
  gw::PrintOptions b = a;
  b.files = {good};

  startRun(a);
  // Printing into a.txt itself, through a link to it: refused before a byte
  // is written.
  const std::string link = dir_ + "/LPT1.prn";
  if (c.ending == Ending::printerIsTheFile) fs::create_symlink(a.files.front(), link);
  gw::FilePort intoItself(link);
  const std::string aBefore = slurp(a.files.front());
  std::size_t bytesBeforeB = 0;
  std::vector<std::string> errorScreen;
  std::optional<Carried> carried;

  rig.keys.endWhenIdle = true;
  rig.bounded.then([&] {
    noteMenu();
    if (c.ending == Ending::readFails) p.input.setReadFunction(failingRead);
    if (c.ending == Ending::printerFails) rig.port.failAfter = 40;
    if (c.ending == Ending::printerIsTheFile) p.printer.setPort(&intoItself);
    std::vector<std::string> jobA = jobKeys(a);
    rig.script(jobA);
    if (c.ending == Ending::keyWhileReading) rig.scriptWithLast("q");
    if (c.ending == Ending::keyWhileReadingLaterPage)
      rig.bounded.pressWhen("q", [&] { return !rig.port.bytes.empty() && p.lines.lineCount >= 3; });
    if (c.ending == Ending::keyWhilePrinting)
      rig.bounded.pressWhen("q", [&] { return p.printer.isOpen(); });
  });
  auto atMenuAfterA = [&] {
    expectCleanMenu("after the first job");
    p.input.setReadFunction(&::read);
    rig.port.failAfter.reset();
    p.printer.setPort(&rig.port);
    bytesBeforeB = rig.port.bytes.size();
    carried = carriedBy(p);
    rig.script(jobKeys(b));
  };
  const bool stopsOnScreen = !c.errorRow17.empty() || c.ending == Ending::lineTooLongFirstPage ||
                             c.ending == Ending::lineTooLongLaterPage;
  if (stopsOnScreen) {
    rig.bounded.then([&] {
      errorScreen = grid(rig.screen);
      rig.script({"7"});  // dismisses the screen, selects nothing
    });
  }
  rig.bounded.then(atMenuAfterA);
  rig.bounded.then([&] {
    expectCleanMenu("after the second job");
    rig.script({"8"});
  });
  EXPECT_EQ(gw::mainLoop(p), 0);

  // The first job's end.
  const std::string bytesA = rig.port.bytes.substr(0, bytesBeforeB);
  switch (c.ending) {
    case Ending::lastPage:
      EXPECT_EQ(gwtest::showBytes(bytesA), gwtest::showBytes(printCommandBytes(a, std::nullopt)));
      break;
    case Ending::keyWhileReading:
    case Ending::missingFile:
    case Ending::emptyName:
    case Ending::readFails:
    case Ending::lineTooLongFirstPage:
      EXPECT_EQ(gwtest::showBytes(bytesA), "") << "nothing reaches the printer";
      break;
    case Ending::printerIsTheFile:
      EXPECT_EQ(gwtest::showBytes(slurp(a.files.front())), gwtest::showBytes(aBefore));
      break;
    case Ending::keyWhileReadingLaterPage: {
      // Exactly the first page: what the command sends for the first 106 lines.
      gw::PrintOptions firstPage = a;
      firstPage.files = {writeLines("page1.txt", numberedLines(106))};
      const std::string page1 = printCommandBytes(firstPage, std::nullopt);
      EXPECT_EQ(gwtest::showBytes(bytesA), gwtest::showBytes(page1));
      break;
    }
    case Ending::keyWhilePrinting:
      ASSERT_GE(bytesA.size(), 3u);
      EXPECT_EQ(bytesA.substr(bytesA.size() - 3), "\f\x1b@") << gwtest::showBytes(bytesA);
      EXPECT_EQ(bytesA.find("PAGE"), std::string::npos) << gwtest::showBytes(bytesA);
      break;
    case Ending::printerFails:
      EXPECT_EQ(bytesA.size(), 40u);
      break;
    case Ending::lineTooLongLaterPage:
      EXPECT_NE(bytesA.find("PAGE  5 "), std::string::npos) << "the first page was printed";
      EXPECT_EQ(bytesA.find("PAGE  6 "), std::string::npos);
      break;
  }
  if (!c.errorRow17.empty()) {
    ASSERT_FALSE(errorScreen.empty());
    EXPECT_EQ(errorScreen[16], c.errorRow17);
    EXPECT_EQ(errorScreen[22].substr(7, 32), "*PRESS ANY KEY TO ESCAPE*       ");
  }
  if (c.ending == Ending::lineTooLongFirstPage || c.ending == Ending::lineTooLongLaterPage) {
    ASSERT_FALSE(errorScreen.empty());
    const std::string& row = errorScreen[16];
    EXPECT_EQ(row.substr(2, 12), "   ** LINE #");
    EXPECT_EQ(row.substr(16, 4), c.ending == Ending::lineTooLongFirstPage ? " 3  " : " 20 ");
    EXPECT_EQ(row.substr(23, 17), "TOO LONG **      ");
  }

  // The next job: what it offered, and its bytes.
  EXPECT_EQ(p.fileName, good);
  EXPECT_EQ(p.titleInput1, b.title.value_or(""));
  ASSERT_TRUE(carried);
  EXPECT_EQ(gwtest::showBytes(rig.port.bytes.substr(bytesBeforeB)),
            gwtest::showBytes(printCommandBytes(b, carried)));
}

INSTANTIATE_TEST_SUITE_P(PrintJob, JobEndings, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The prompts of a later job offer what the last one took: the file name
// (also one that failed to open) and both title lines; the starting page
// offers "1" again whatever the last job started at.
TEST_F(JobFixture, LaterJobsOfferTheLastNameAndTitleAndPageOne) {
  const std::string good = writeLines("good.txt", {"Hello"});
  gw::PrintOptions a = titled("FIRST TITLE", "SECOND", 5);
  a.files = {dir_ + "/nosuch.txt"};
  gw::PrintOptions b = titled("FIRST TITLE", "SECOND", 1);
  b.files = {good};
  startRun(a);
  std::optional<Carried> carried;
  std::size_t bytesBeforeB = 0;
  rig.bounded.then([&] { rig.script(jobKeys(a)); });
  rig.bounded.then([&] { rig.script({"x"}); });  // the file error screen
  rig.bounded.then([&] {
    carried = carriedBy(p);
    bytesBeforeB = rig.port.bytes.size();
    rig.recorder.row = -1;
    // The title lines and the starting page as offered, the name corrected.
    rig.script({"7", keys::enter, keys::enter, "Y", keys::enter});
    rig.script(fieldEntry(good));
  });
  rig.bounded.then([&] { rig.script({"8"}); });
  EXPECT_EQ(gw::mainLoop(p), 0);

  auto shown = [&](int row, int column, const std::string& text) {
    for (const auto& frame : rig.recorder.frames) {
      const std::size_t at = static_cast<std::size_t>((row - 1) * 41 + column - 1);
      if (frame.compare(at, text.size(), text) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(shown(12, 1, "FIRST TITLE "));
  EXPECT_TRUE(shown(17, 1, "SECOND "));
  EXPECT_TRUE(shown(13, 22, "1 "));
  EXPECT_TRUE(shown(12, 1, ">" + a.files.front() + " "));
  EXPECT_EQ(p.fileName, good);
  ASSERT_TRUE(carried);
  EXPECT_EQ(gwtest::showBytes(rig.port.bytes.substr(bytesBeforeB)),
            gwtest::showBytes(printCommandBytes(b, carried)));
}

// A printer whose failure shows only when the job is handed over after the
// last page (a command that exits non-zero): the pages are gone, the menu is
// drawn, and the error screen is shown over it so nobody takes the job for
// printed.
class FailsAtJobEnd final : public gw::PrinterPort {
 public:
  std::string_view name() const override { return "|false"; }
  gw::PortStatus open() override { return {}; }
  gw::PortStatus write(std::string_view bytes) override { return {bytes.size(), {}, {}}; }
  gw::PortStatus endJob() override {
    return {0, gw::PrinterFailure::printerIoError, "command exited with status 1"};
  }
};

TEST_F(JobFixture, FailureAtTheJobsEndIsShownOverTheMenu) {
  gw::PrintOptions o = plain();
  o.files = {writeLines("good.txt", {"One line"})};
  FailsAtJobEnd port;
  p.printer.setPort(&port);
  startRun(o);
  std::vector<std::string> screen;
  rig.bounded.then([&] {
    noteMenu();
    rig.script(jobKeys(o));
  });
  rig.bounded.then([&] {
    screen = grid(rig.screen);
    rig.script({"1"});  // dismisses; the printer stays as it was
  });
  rig.bounded.then([&] {
    expectCleanMenu("after the error screen");
    rig.script({"8"});
  });
  EXPECT_EQ(gw::mainLoop(p), 0);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen[16], kFileError);
  EXPECT_EQ(screen[5], menuGrid_[5]) << "the menu stays under the error screen";
  EXPECT_EQ(p.settings.printerModel, gw::PrinterModel::epsonRx80);
}

}  // namespace
