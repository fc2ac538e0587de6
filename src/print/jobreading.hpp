#pragma once
// What a job reads with, made once for the run: the paragraph filler for
// --wrap and the hyphenation it uses. Every front end and the print command
// make it the same way.
#include <memory>
#include <string>
#include <string_view>

#include "text/hyphenation.hpp"

namespace gw {

class WrapReader;

// What the messages of a failed load call the options that choose the
// patterns: the print command's own, or a CUPS queue's.
struct ReadingWords {
  std::string wrap = "--wrap";
  std::string language = "--language";
  std::string languageIs = " ";  // between the option and its value
};

struct JobReading {
  JobReading();
  ~JobReading();
  ReadingWords words;
  std::unique_ptr<Hyphenator> hyphenator;
  std::unique_ptr<WrapReader> wrap;  // null without --wrap
  // False after saying why: patterns not installed, or a --language that
  // names none. The default language's missing patterns are put down to
  // --wrap, which needs them, not to a --language that was never given.
  bool load(bool wrapText, const std::string& language,
            std::string_view directory = kHyphenDirectory);
};

}  // namespace gw
