/*
 * Hands out one shared do-nothing view, built on the first call.
 */
#include "core/jobview.hpp"

namespace gw {

JobView& silentJobView() {
  static JobView silent;
  return silent;
}

}  // namespace gw
