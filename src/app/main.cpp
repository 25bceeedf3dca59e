// Entry point of the stormreach program: the travel-limited accumulation run.
// Its one optional argument is the path of the keyword input file.
#include <iostream>
#include <optional>
#include <string>

#include "app/run.h"
#include "foundation/process.h"

int main(int argc, char** argv) {
  stormreach::SetFlushToZero();
  std::optional<std::string> argument;
  if (argc > 1) argument = argv[1];
  return stormreach::RunProgram(argument, std::cin);
}
