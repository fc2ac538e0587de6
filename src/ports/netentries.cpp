#include "ports/netentries.hpp"

#include <mutex>

namespace gw {

namespace {

const NetEntries& (*netSource)() = nullptr;

}  // namespace

void provideNetEntries(const NetEntries& (*source)()) { netSource = source; }

const NetEntries& netEntries() {
  static const NetEntries stub{nullptr, nullptr,
                               "this program was built without its network module"};
  return netSource ? netSource() : stub;
}

}  // namespace gw
