#pragma once
// The six option handlers: each press moves its setting on by one (wrapping
// to 1), brings the derived values up to date and rewrites the value on the
// menu in the colours in force.
namespace gw {
struct Program;

void choosePrinter(Program& p);       // key "1"
void chooseColumnFormat(Program& p);  // key "2"
void chooseRightJustify(Program& p);  // key "3"
void choosePrintTitle(Program& p);    // key "4"
void choosePrintQuality(Program& p);  // key "5"
void choosePaginate(Program& p);      // key "6"

// Runs handler 1..6.
void runOptionHandler(Program& p, int option);
// The first handler pass: all six once, in menu order.
void runFirstHandlerPass(Program& p);

}  // namespace gw
