// A benchmark's figure beside its goal: "FALLS SHORT" is printed after a figure that misses it,
// and the benchmark ends with kShortStatus when any did (bench/run-all lists those).
#pragma once

#include <cstdio>
#include <string>

namespace bench {

constexpr int kShortStatus = 2;

class Goals {
 public:
  // "(goal >= 10000)" after a figure that should reach `goal`, with FALLS SHORT when it does not.
  std::string atLeast(double figure, double goal, const char* unit = "") {
    return mark(figure >= goal, ">=", goal, unit);
  }
  // "(goal <= 50 ms)" after a figure that should stay at or below `goal`.
  std::string atMost(double figure, double goal, const char* unit = "") {
    return mark(figure <= goal, "<=", goal, unit);
  }
  // A goal that is a plain yes or no, such as "the job succeeded".
  std::string holds(bool ok, const char* what) {
    if (!ok) missed_ = true;
    return std::string("(goal: ") + what + ")" + (ok ? "" : " FALLS SHORT");
  }
  int status() const { return missed_ ? kShortStatus : 0; }

 private:
  std::string mark(bool ok, const char* op, double goal, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "(goal %s %g%s%s)%s", op, goal, *unit ? " " : "", unit,
                  ok ? "" : " FALLS SHORT");
    if (!ok) missed_ = true;
    return text;
  }
  bool missed_ = false;
};

}  // namespace bench
