// The preview reads its stream a piece at a time: any cut of the stream
// draws what the whole draws, sheets leave while the stream still comes,
// memory stays flat, endless and writer-less inputs say what is happening;
// the printer family is taken from the stream when none is named, and a PDF
// may go to standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/binaryrun.hpp"
#include "commands/printcommand.hpp"
#include "preview/preview.hpp"
#include "preview/printhead.hpp"
#include "print/printjob.hpp"
#include "support/rig.hpp"

namespace {

namespace fs = std::filesystem;
using gw::PrinterModel;
using gwtest::runGridweaver;
using gwtest::ScratchDir;
using gwtest::showBytes;

// The bytes of a job of `lines` short lines, as the print command sends them.
std::string jobBytes(const std::string& printer, int columns, int lines) {
  ScratchDir dir;
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + " of the news\r";
  gwtest::writeFile(dir / "in.txt", text);
  gw::PrintOptions o;
  o.printer = printer;
  o.columns = columns;
  o.title = "NEWS";
  gwtest::Rig rig;
  gw::applyPrintOptions(rig.program, o);
  EXPECT_TRUE(rig.program.input.openInput(dir / "in.txt"));
  EXPECT_EQ(gw::printOpenFile(rig.program), gw::JobEnd::completed);
  rig.program.input.closeInput();
  return rig.port.bytes;
}

// Every mark on the paper in order, a sheet's end as a mark of its own.
struct Marks final : gw::SheetSink {
  std::vector<std::string> marks;
  void glyph(const gw::PlacedGlyph& g) override {
    marks.push_back("g " + std::to_string(g.x) + " " + std::to_string(g.y) + " " +
                    std::to_string(g.code) + " " + std::to_string(g.style.cellWidth) +
                    (g.style.emphasis ? " E" : "") + (g.style.doubleStrike ? " G" : ""));
  }
  void dots(const gw::DotColumn& c) override {
    marks.push_back("d " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                    std::to_string(c.bits));
  }
  void sheetEnd() override { marks.push_back("sheet"); }
};

// A bit image and a tab list long enough to straddle many cuts, and the
// other families' pitch commands: ESC K 32 0 and its 32 columns, "A", ESC D
// 5 10 15 20 0, HT, "B", ESC B 2, "C", ESC P 0, "D", FF.
const std::string kCommands = std::string("\x1bK\x20\x00", 4) + std::string(32, '\x5a') + "A" +
                              std::string(
                                  "\x1b"
                                  "D\x05\x0a\x0f\x14\x00",
                                  7) +
                              "\tB" +
                              std::string(
                                  "\x1b"
                                  "B\x02",
                                  3) +
                              "C" + std::string("\x1bP\x00", 3) + "D\x0c";

TEST(PreviewStream, AnyCutOfTheStreamDrawsWhatTheWholeDraws) {
  std::string random(3000, '\0');
  unsigned v = 2024;
  for (auto& b : random) {
    v = v * 1103515245u + 12345u;
    b = static_cast<char>(v >> 16);
  }
  struct Case {
    const char* name;
    PrinterModel family;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"gemini job", PrinterModel::gemini10x, jobBytes("gemini", 3, 200)},
      {"panasonic job", PrinterModel::panasonicKxp10, jobBytes("panasonic", 3, 200)},
      // A bit image and a tab list long enough to straddle many cuts, and
      // the other families' pitch commands.
      {"commands", PrinterModel::epsonRx80, kCommands},
      {"random", PrinterModel::epsonRx80, random},
  };
  for (const Case& c : cases) {
    Marks whole;
    gw::PrintHead head(c.family, {}, whole);
    head.run(c.bytes);
    for (std::size_t piece : {1, 2, 3, 5, 64, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Marks cut;
      gw::PrintHead pieces(c.family, {}, cut);
      for (std::size_t at = 0; at < c.bytes.size(); at += piece)
        pieces.feed(std::string_view(c.bytes).substr(at, piece));
      pieces.finish();
      EXPECT_EQ(cut.marks, whole.marks);
      EXPECT_EQ(pieces.sheets(), head.sheets());
      EXPECT_EQ(pieces.unknownCommands(), head.unknownCommands());
      EXPECT_EQ(pieces.truncated(), head.truncated());
      EXPECT_EQ(pieces.otherPrinters(), head.otherPrinters());
    }
  }
}

// A stream that makes sheet k while the preview asks for its k-th piece, and
// looks whether the sheet before is already on disk (under the name it has
// until the last sheet's number is known: out-3.png.XXXXXX).
class SheetByPiece final : public gw::ByteSource {
 public:
  SheetByPiece(const ScratchDir& dir, int sheets) : dir_(dir), sheets_(sheets) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    if (made_ == sheets_) return 0;
    if (made_ > 0) seenBefore.push_back(written("out-" + std::to_string(made_) + ".png"));
    ++made_;
    const std::string sheet = "sheet " + std::to_string(made_) + "\x0c";
    EXPECT_LE(sheet.size(), size);
    sheet.copy(buffer, sheet.size());
    return static_cast<std::ptrdiff_t>(sheet.size());
  }
  std::string error() const override { return {}; }
  std::vector<bool> seenBefore;  // for pieces 2 on: was the sheet before written

 private:
  bool written(const std::string& sheet) const {
    for (const auto& entry : fs::directory_iterator(dir_.path)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(sheet, 0) == 0 && entry.file_size() > 0) return true;
    }
    return false;
  }
  const ScratchDir& dir_;
  int sheets_;
  int made_ = 0;
};

TEST(PreviewStream, SheetsLeaveWhileTheStreamStillComes) {
  ScratchDir dir;
  SheetByPiece source(dir, 4);
  gw::PreviewSettings s;
  s.output = dir / "out.png";
  s.dpi = 10;
  const gw::PreviewResult r = gw::renderPreview(source, s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pages, 4);
  EXPECT_EQ(source.seenBefore, (std::vector<bool>{true, true, true}));
}

TEST(PreviewStream, MemoryStaysFlatWhateverTheSize) {
  ScratchDir dir;
  gwtest::writeFile(dir / "small.prn", "x");
  // 24 MiB of zero bytes (a sparse file): drawn as nothing, read in full.
  {
    const int fd = ::open((dir / "zeros.prn").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 24 << 20), 0);
    ::close(fd);
  }
  const auto small = runGridweaver({"preview", dir / "small.prn", "-o", dir / "s.pdf"}, dir);
  const auto large = runGridweaver({"preview", dir / "zeros.prn", "-o", dir / "z.pdf"}, dir);
  ASSERT_EQ(small.status, 0) << small.err;
  ASSERT_EQ(large.status, 0) << large.err;
  EXPECT_NE(large.err.find("puts nothing on paper"), std::string::npos) << large.err;
  EXPECT_LT(large.maxRssKiB - small.maxRssKiB, 12 * 1024)
      << "peak " << large.maxRssKiB << " KiB against " << small.maxRssKiB << " KiB";
}

TEST(PreviewStream, EndlessInputsStopAtTheLimitAndPdfGoesToStandardOutput) {
  ScratchDir dir;
  gwtest::writeFile(dir / "job.prn", "Hello\x0cWorld\x0c");
  struct Case {
    std::vector<std::string> args;
    std::string stdinPath;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"preview", "/dev/zero", "-o", dir / "z.pdf", "--max-input", "1"},
       "/dev/null",
       1,
       "gridweaver: /dev/zero: stopped after 1 MiB; a stream that is not a regular file may "
       "hold no more (--max-input raises the limit)\n"},
      {{"preview", "-", "-o", dir / "z.pdf", "--max-input", "1"},
       "/dev/zero",
       1,
       "gridweaver: standard input: stopped after 1 MiB; a stream that is not a regular file "
       "may hold no more (--max-input raises the limit)\n"},
      {{"preview", dir / "job.prn", "-o", "-"},
       "/dev/null",
       0,
       "gridweaver: 2 sheets drawn: standard output\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto r = runGridweaver(c.args, dir, c.stdinPath);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(r.out.substr(0, 5), "%PDF-");
      EXPECT_NE(r.out.find("%%EOF"), std::string::npos);
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_FALSE(fs::exists(dir / "z.pdf"));
  EXPECT_FALSE(fs::exists(dir / "-")) << "- is standard output, not a file";

  // Not to a terminal, though.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const auto terminal =
      runGridweaver({"preview", dir / "job.prn", "-o", "-"}, dir, "/dev/null", slave);
  ::close(slave);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[256];
  const ssize_t shown = ::read(master, buf, sizeof buf);
  ::close(master);
  EXPECT_EQ(terminal.status, 2);
  EXPECT_NE(terminal.err.find("standard output is a terminal"), std::string::npos) << terminal.err;
  EXPECT_LE(shown, 0) << "nothing reached the terminal";
}

TEST(PreviewStream, AFifoWithoutAWriterIsSaidToBeWaitedFor) {
  ScratchDir dir;
  const std::string fifo = dir / "job.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  gwtest::RunResult r;
  std::thread preview([&] { r = runGridweaver({"preview", fifo, "-o", dir / "f.pdf"}, dir); });
  // The preview says it waits before anyone writes; give it a while to say
  // so (the time is a bound on the wait, not a measure).
  bool said = false;
  for (int i = 0; i < 1000 && !said; ++i) {
    said = gwtest::readFile(dir / ".stderr").find("waiting") != std::string::npos;
    if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    const int w = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    const std::string job = "Hello\x0c";
    EXPECT_EQ(::write(w, job.data(), job.size()), static_cast<ssize_t>(job.size()));
    ::close(w);
  }
  preview.join();
  EXPECT_TRUE(said) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "gridweaver: " + fifo +
                       ": waiting for a program to write to this FIFO\n"
                       "gridweaver: 1 sheet drawn: " +
                       (dir / "f.pdf") + "\n");
  EXPECT_EQ(gwtest::readFile(dir / "f.pdf").substr(0, 5), "%PDF-");
}

TEST(PreviewFamily, TakenFromThePitchCommandsWhenNoneIsNamed) {
  ScratchDir dir;
  const std::string gemini = jobBytes("gemini", 3, 200);
  const std::string panasonic = jobBytes("panasonic", 3, 200);
  const std::string epson = jobBytes("epson", 3, 200);
  struct Case {
    const char* name;
    std::string bytes;
    std::string printer;  // -p, or empty
    std::string family;
    std::string printerName;  // as the printer's row names it
    bool guessed;
    std::vector<gw::OtherPitchCommand> others;
  };
  const gw::OtherPitchCommand geminiPitch{"GEMINI 10X", "ESC B n"};
  const gw::OtherPitchCommand panasonicPitch{"PANASONIC KX-P10", "ESC P n"};
  const std::vector<Case> cases = {
      {"gemini", gemini, "", "gemini", "GEMINI 10X", true, {}},
      {"panasonic", panasonic, "", "panasonic", "PANASONIC KX-P10", true, {}},
      {"epson", epson, "", "epson", "EPSON RX80", false, {}},
      {"gemini as -p epson says", gemini, "epson", "epson", "EPSON RX80", false, {geminiPitch}},
      {"panasonic as -p gemini says",
       panasonic,
       "gemini",
       "gemini",
       "GEMINI 10X",
       false,
       {panasonicPitch}},
      {"gemini then panasonic",
       gemini + panasonic,
       "",
       "gemini",
       "GEMINI 10X",
       true,
       {panasonicPitch}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gw::PreviewSettings s;
    s.output = dir / "f.pdf";
    s.printer = c.printer;
    const gw::PreviewResult r = gw::renderPreview(c.bytes, s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.family, c.family);
    EXPECT_EQ(r.printerName, c.printerName);
    EXPECT_EQ(r.familyGuessed, c.guessed);
    EXPECT_EQ(r.otherFamilyCommands, c.others);
    // A guess draws what naming the family draws.
    s.printer = c.family;
    EXPECT_EQ(r.pages, gw::renderPreview(c.bytes, s).pages);
  }
  // Drawn for the wrong family, the Gemini's pitch commands swallow text.
  gw::PreviewSettings wrong;
  wrong.output = dir / "f.pdf";
  wrong.printer = "epson";
  gw::PreviewSettings right = wrong;
  right.printer = "gemini";
  EXPECT_NE(gw::renderPreview(gemini, wrong).pages, gw::renderPreview(gemini, right).pages);

  // What the command says.
  gwtest::writeFile(dir / "g.prn", gemini);
  const auto guessed = runGridweaver({"preview", dir / "g.prn", "-o", dir / "g.pdf"}, dir);
  EXPECT_EQ(guessed.status, 0) << guessed.err;
  EXPECT_NE(guessed.err.find("drawn for the GEMINI 10X (guessed from its pitch commands)"),
            std::string::npos)
      << guessed.err;
  const auto named =
      runGridweaver({"preview", dir / "g.prn", "-o", dir / "g.pdf", "-p", "epson"}, dir);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.err.find("gridweaver: " + (dir / "g.prn") +
                           ": holds the GEMINI 10X's pitch command ESC B n, which the EPSON "
                           "RX80 reads differently; drawn for the EPSON RX80 (as -p says; -p "
                           "chooses)\n"),
            std::string::npos)
      << named.err;
}

}  // namespace
