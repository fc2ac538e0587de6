#pragma once
// What a job reads with, made once for the run: the paragraph filler for
// --wrap and the hyphenation it uses. Every front end and the print command
// make it the same way.
#include <memory>
#include <string>

namespace gw {

class Hyphenator;
class WrapReader;

struct JobReading {
  JobReading();
  ~JobReading();
  std::unique_ptr<Hyphenator> hyphenator;
  std::unique_ptr<WrapReader> wrap;  // null without --wrap
  // False after saying why (an unknown --language).
  bool load(bool wrapText, const std::string& language);
};

}  // namespace gw
