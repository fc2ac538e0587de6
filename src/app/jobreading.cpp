/*
 * Loads hyphenation patterns and builds the paragraph filler on them when wrapping is wanted;
 * otherwise both pointers stay null.
 */
#include "app/jobreading.hpp"

#include "devices/messages.hpp"
#include "text/hyphenation.hpp"
#include "text/wrapreader.hpp"

namespace gw {

// Defined here because unique_ptr's deleter needs both types complete.
JobReading::JobReading() = default;
JobReading::~JobReading() = default;

bool JobReading::load(bool wrapText, const std::string& language) {
  if (!wrapText) return true;
  std::string error;
  hyphenator = Hyphenator::load(language, error);
  if (!hyphenator) {
    complain("--language: " + error);
    return false;
  }
  wrap = std::make_unique<WrapReader>(hyphenator.get());
  return true;
}

}  // namespace gw
