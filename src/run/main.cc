// The program's entry point: one analysis over standard output and error.
#include <unistd.h>

#include "base/output.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  mirvo::Output out(STDOUT_FILENO, /*checked=*/true);
  mirvo::Output err(STDERR_FILENO, /*checked=*/false);
  return mirvo::RunMirvo(argc, argv, out, err);
}
