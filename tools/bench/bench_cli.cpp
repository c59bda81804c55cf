/*
 * Parses a load benchmark's command line into rates, step length and core numbers, and supplies
 * what run_load_bench needs around its measurements: it looks for both peer programs first, then
 * reads the options, and prints the load average before and after the steps.
 */
#include "bench_cli.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "peers/find_program.h"

namespace bench {

namespace {

// "STACK,BARESIP,SIPP"; a missing or negative number leaves that one unpinned.
Cores cores_from(const char* text) {
  Cores cores;
  int* const fields[] = {&cores.stack, &cores.baresip, &cores.load};
  const char* position = text;
  for (int* field : fields) {
    char* end = nullptr;
    const long value = std::strtol(position, &end, 10);
    // strtol leaves end at position when it finds no number, so an empty entry stops the parse:
    // "2,,5" sets the stack's core to 2 and leaves the other two at their defaults.
    if (end == position) break;
    *field = static_cast<int>(value);
    if (*end != ',') break;
    position = end + 1;
  }
  return cores;
}

}  // namespace

void print_load_average(const char* when) {
  std::ifstream file("/proc/loadavg");
  std::string load;
  std::getline(file, load);
  std::printf("load average %s: %s\n", when, load.c_str());
}

RateOptions rate_options_from(int argc, char** argv, const std::vector<int>& default_rates,
                              std::chrono::seconds default_length) {
  RateOptions options{.rates = {}, .length = default_length, .cores = {}};
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    // ++index consumes the option's value too, so it is not read again as a rate; an argument that
    // matches neither option is taken as a rate.
    if (argument == "--seconds" && index + 1 < argc)
      options.length = std::chrono::seconds(std::atoi(argv[++index]));
    else if (argument == "--cores" && index + 1 < argc)
      options.cores = cores_from(argv[++index]);
    else
      options.rates.push_back(std::atoi(argument.c_str()));
  }
  if (options.rates.empty()) options.rates = default_rates;
  return options;
}

std::string ratio(double ours, double yardstick) {
  if (yardstick <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours / yardstick);
  return text;
}

bool load_peers_installed() {
  if (peers::find_program("sipp") && peers::find_program("baresip")) return true;
  std::fprintf(stderr, "needs sipp (Debian sip-tester) and baresip (Debian baresip-core)\n");
  return false;
}

}  // namespace bench
