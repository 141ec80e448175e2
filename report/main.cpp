// zrreport: RD curves, BD-rates and the HTML report of a result folder.
#include <iostream>
#include <string>
#include <vector>

#include "report/report_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return report::RunReport(args, std::cout, std::cerr);
}
