/*
 * Makes the hyphenator first and then the paragraph filler that is built on it; without wrapping
 * it makes neither and still succeeds.
 */
#include "print/jobreading.hpp"

#include "devices/messages.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace gw {

JobReading::JobReading() = default;
// Defined here, where WrapReader is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
JobReading::~JobReading() = default;

bool JobReading::load(bool wrapText, const std::string& language, std::string_view directory) {
  if (!wrapText) return true;
  std::string error;
  hyphenator = Hyphenator::load(language, error, directory);
  if (!hyphenator) {
    if (language == kDefaultLanguage)
      complain(words.wrap + ": " + error + "; " + words.language +
               " chooses other installed patterns");
    else
      complain(words.language + words.languageIs + shownName(language) + ": " + error);
    return false;
  }
  wrap = std::make_unique<WrapReader>(hyphenator.get());
  return true;
}

}  // namespace gw
