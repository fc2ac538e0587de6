#pragma once
// The en-US hyphenation patterns, loaded once for every test that hyphenates.
#include <memory>
#include <stdexcept>
#include <string>

#include "text/hyphenation.hpp"

namespace gwtest {

inline const gw::Hyphenator& english() {
  static const std::unique_ptr<gw::Hyphenator> h = [] {
    std::string error;
    auto loaded = gw::Hyphenator::load("en-us", error);
    if (!loaded) throw std::runtime_error(error);
    return loaded;
  }();
  return *h;
}

}  // namespace gwtest
