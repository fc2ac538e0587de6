// How evenly a text is set in a column, and how fast the filler sets it.
//
//   gridweaver-fillbench set WIDTH [--ragged] [--language L]   < text > lines
//       [--hyphen-penalty N] [--run-penalty N] [--longest-run N]
//       [--lines-per-hyphen N] [--threads N] (set, speed): other
//       weights than the program's, to weigh hyphens against blanks
//       fills the text's paragraphs as gridweaver print --wrap does and
//       writes the lines as the program stores them (widened), LF ended
//   gridweaver-fillbench measure WIDTH [--justify]              < lines
//       figures for lines set by any tool: a line is a paragraph's last
//       when a blank line or the end follows it; with --justify the other
//       lines are first widened by the program's justification
//   gridweaver-fillbench speed WIDTH MIB [--language L]         < text
//       fills the text, repeated to MIB mebibytes, and says how fast
//
// Figures over the widened lines (the lines that are not a paragraph's
// last): the sum over their gaps of the squared blanks beyond one, the
// widest gap, the lines ending in a hyphen and the longest run of such
// lines one after another.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "print/justify.hpp"
#include "support/justifyline.hpp"
#include "text/filler.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace {

std::vector<std::string> readLines(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

struct Figures {
  long lines = 0;
  long widened = 0;
  long squares = 0;        // over the gaps: the squared blanks added to each
  double lineSquares = 0;  // over the lines: the squared blanks added per gap
  long raggedSquares = 0;  // over the lines: the squared blanks short of the width
  long widestGap = 0;
  long hyphenEnds = 0;
  long longestHyphenRun = 0;
  long tooLong = 0;
};

Figures measure(const std::vector<std::string>& lines, int width, bool justify) {
  Figures f;
  long run = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (isBlank(line)) {
      run = 0;
      continue;
    }
    ++f.lines;
    if (static_cast<int>(line.size()) > width) ++f.tooLong;
    const bool last = i + 1 == lines.size() || isBlank(lines[i + 1]);
    if (last) {
      run = 0;
      continue;
    }
    if (justify) gwtest::justifyLine(line, true, width);
    if (static_cast<int>(line.size()) < width) {
      const long shortBy = width - static_cast<long>(line.size());
      f.raggedSquares += shortBy * shortBy;
    }
    ++f.widened;
    if (line.back() == '-') {
      ++f.hyphenEnds;
      f.longestHyphenRun = std::max(f.longestHyphenRun, ++run);
    } else {
      run = 0;
    }
    long gaps = 0;
    long added = 0;
    std::size_t p = line.find_first_not_of(' ');
    while (p < line.size()) {
      const std::size_t gap = line.find(' ', p);
      if (gap == std::string::npos) break;
      const std::size_t next = line.find_first_not_of(' ', gap);
      const long blanks = static_cast<long>((next == std::string::npos ? line.size() : next) - gap);
      f.squares += (blanks - 1) * (blanks - 1);
      ++gaps;
      added += blanks - 1;
      f.widestGap = std::max(f.widestGap, blanks);
      p = next == std::string::npos ? line.size() : next;
    }
    if (gaps > 0) {
      const double perGap = static_cast<double>(added) / static_cast<double>(gaps);
      f.lineSquares += perGap * perGap;
    }
  }
  return f;
}

void report(const Figures& f) {
  std::printf(
      "{\"lines\": %ld, \"widened\": %ld, \"squares\": %ld, \"line_squares\": %.1f, "
      "\"ragged_squares\": %ld, \"widest_gap\": %ld, "
      "\"hyphen_ends\": %ld, \"longest_hyphen_run\": %ld, \"too_long\": %ld}\n",
      f.lines, f.widened, f.squares, f.lineSquares, f.raggedSquares, f.widestGap, f.hyphenEnds,
      f.longestHyphenRun, f.tooLong);
}

// The text set as the program sets it with --wrap, one line after another.
class Setter {
 public:
  Setter(int width, bool justify, const gw::Hyphenator* hyphenator, gw::FillOptions o)
      : width_(width) {
    o.width = width;
    o.justify = justify;
    o.hyphenator = hyphenator;
    filler_.emplace(o);
    justify_ = justify;
  }
  template <class Out>
  void add(const std::string& line, Out&& out) {
    gw::decodeColumns(line, decoded_);
    filler_->addLine(decoded_);
    drain(out);
  }
  template <class Out>
  void end(Out&& out) {
    filler_->endText();
    drain(out);
  }

 private:
  template <class Out>
  void drain(Out& out) {
    while (filler_->takeLine(line_)) {
      gw::encodeColumns(line_.text, bytes_);
      gw::storeFilledLine(stored_, bytes_, line_.widen() && justify_, width_);
      out(stored_);
    }
  }
  int width_;
  bool justify_ = true;
  std::optional<gw::ParagraphFiller> filler_;
  std::u32string decoded_;
  gw::FilledLine line_;
  std::string bytes_;
  std::string stored_;
};

int usage() {
  std::fputs(
      "usage: gridweaver-fillbench set WIDTH [--ragged] [--language L] < text\n"
      "       gridweaver-fillbench measure WIDTH [--justify] < lines\n"
      "       gridweaver-fillbench speed WIDTH MIB [--language L] < text\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const int width = std::atoi(argv[2]);
  if (width < 1) return usage();
  bool ragged = false;
  bool justify = false;
  std::string language(gw::kDefaultLanguage);
  double mib = 0;
  gw::FillOptions tuning;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ragged") {
      ragged = true;
    } else if (a == "--justify") {
      justify = true;
    } else if (a == "--hyphen-penalty" && i + 1 < argc) {
      tuning.hyphenPenalty = std::atof(argv[++i]);
    } else if (a == "--run-penalty" && i + 1 < argc) {
      tuning.hyphenRunPenalty = std::atof(argv[++i]);
    } else if (a == "--longest-run" && i + 1 < argc) {
      tuning.longestHyphenRun = std::atoi(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc) {
      tuning.threads = std::atoi(argv[++i]);
    } else if (a == "--lines-per-hyphen" && i + 1 < argc) {
      tuning.linesPerHyphen = std::atoi(argv[++i]);
    } else if (a == "--language" && i + 1 < argc) {
      language = argv[++i];
    } else if (mode == "speed" && mib == 0) {
      mib = std::atof(a.c_str());
    } else {
      return usage();
    }
  }

  const std::vector<std::string> lines = readLines(std::cin);
  if (mode == "measure") {
    report(measure(lines, width, justify));
    return 0;
  }

  std::string error;
  const std::unique_ptr<gw::Hyphenator> hyphenator = gw::Hyphenator::load(language, error);
  if (!hyphenator) {
    std::fprintf(stderr, "gridweaver-fillbench: %s\n", error.c_str());
    return 1;
  }
  Setter setter(width, !ragged, hyphenator.get(), tuning);
  if (mode == "set") {
    std::string out;
    auto put = [&](const std::string& l) {
      out += l;
      out += '\n';
    };
    for (const std::string& l : lines) setter.add(l, put);
    setter.end(put);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (mode == "speed" && mib > 0) {
    std::size_t textBytes = 0;
    for (const std::string& l : lines) textBytes += l.size() + 1;
    if (textBytes == 0) return usage();
    const auto wanted = static_cast<std::size_t>(mib * 1024 * 1024);
    std::size_t done = 0;
    std::size_t produced = 0;
    auto count = [&](const std::string& l) { produced += l.size() + 1; };
    const auto start = std::chrono::steady_clock::now();
    while (done < wanted) {
      for (const std::string& l : lines) setter.add(l, count);
      setter.add(std::string(), count);  // the copies apart
      done += textBytes;
    }
    setter.end(count);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "{\"mib\": %.1f, \"seconds\": %.3f, \"mib_per_second\": %.1f, \"out_bytes\": %zu}\n",
        static_cast<double>(done) / (1024.0 * 1024.0), seconds,
        static_cast<double>(done) / (1024.0 * 1024.0) / seconds, produced);
    return 0;
  }
  return usage();
}
