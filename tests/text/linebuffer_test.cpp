/*
 * Checks that a line buffer's numbers run from 1 to kCapacity and that the first number past
 * either end throws.
 */
#include "core/linebuffer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(LineBuffer, NumbersOutsideOneTo250NameNoLine) {
  gw::LineBuffer b;
  b.line(1) = "first";
  b.line(gw::LineBuffer::kCapacity) = "last";
  // Through a const reference, line() is checked for reading as well as for writing.
  const gw::LineBuffer& held = b;
  EXPECT_EQ(held.line(1), "first");
  EXPECT_EQ(held.line(gw::LineBuffer::kCapacity), "last");
  for (int n : {0, -1, gw::LineBuffer::kCapacity + 1}) {
    EXPECT_THROW((void)b.line(n), std::out_of_range) << n;
    EXPECT_THROW((void)held.line(n), std::out_of_range) << n;
  }
}

}  // namespace
