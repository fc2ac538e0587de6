#pragma once
// How the screen model reaches a person. The terminal front end is one; tests
// use none.
namespace gw {

class Display {
 public:
  virtual ~Display() = default;
  // Brings the person's view up to date with the screen model. `urgent` is
  // set right before the program sleeps; otherwise a display may skip the
  // work when it drew less than about 1/60 s ago.
  virtual void present(bool urgent) = 0;
};

}  // namespace gw
