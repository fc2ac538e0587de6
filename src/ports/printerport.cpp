/*
 * Maps each failure kind to fixed words for messages.
 */
#include "ports/printerport.hpp"

namespace gw {

std::string_view failureText(PrinterFailure failure) {
  switch (failure) {
    case PrinterFailure::printerOutOfPaper:
      return "out of paper";
    case PrinterFailure::printerIoError:
      return "I/O error";
    case PrinterFailure::printerTimeout:
      return "time-out";
  }
  // A value outside the enumerators still gets words.
  return "I/O error";
}

}  // namespace gw
