// zrreport: RD curves, BD-rates and the HTML report of a result folder.
#include <iostream>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "report/report_cli.h"

int main(int argc, char** argv) {
  // A large folder's rows are read on several threads into lists that grow by large blocks: each
  // goes back once freed, so that the analyses built beside the rows do not add to what the
  // reading threads' arenas kept.
  platform::ReturnLargeBlocksWhenFreed();
  std::vector<std::string> args(argv + 1, argv + argc);
  return report::RunReport(args, std::cout, std::cerr);
}
