#pragma once
// The check of --output on the command line: a destination that names
// nothing (an empty text, "|" without a command, a scheme without its
// printer) is wrong use, told before any job starts. What can only be known
// by trying (a missing directory, a queue the server lacks) is still the
// job's failure.
#include <string>

namespace CLI {
class Validator;
}

namespace gw {

// Empty when `destination` names something to try; else what is missing.
std::string destinationTextError(const std::string& destination);

CLI::Validator printerDestination();

}  // namespace gw
