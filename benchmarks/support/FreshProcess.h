#pragma once
// Measuring programs as a user runs them: a fresh process, the page cache
// dropped before each run, the reference run in the same rounds (interleaved),
// medians of wall time, processor time (user and system) and peak resident
// memory of the child.

#include <string>
#include <vector>

namespace benchproc {

struct Run {
  double wallMs = 0;
  double cpuMs = 0;
  double peakMb = 0;
  int status = -1;  // exit status, -1 when killed or not started
};

// Drops the page cache: the whole system's when the process may (root:
// /proc/sys/vm/drop_caches), and in any case the pages of `files`
// (posix_fadvise). Returns whether the whole cache was dropped.
bool DropPageCache(const std::vector<std::string>& files);

// Runs `argv` with standard output to /dev/null and standard error kept, and
// waits for it.
Run RunProgram(const std::vector<std::string>& argv);

// The runs of one command over the rounds, and their medians.
struct Series {
  std::vector<Run> runs;
  double MedianWall() const;
  double MedianCpu() const;
  double MedianPeak() const;
  bool AllSucceeded() const;
};

// One command measured over rounds, each run from a dropped page cache.
struct Contender {
  std::string label;
  std::vector<std::string> argv;
  Series series;
};

// Runs every contender once per round, in turn (so that all meet the same
// load), dropping the page cache of `files` before each run.
// Returns whether the whole system's cache could be dropped.
bool Interleave(std::vector<Contender>* contenders, int rounds, const std::vector<std::string>& files);

// Prints "label: wall / cpu / peak" lines, and each one's ratio to the first.
void PrintTable(const std::vector<Contender>& contenders);

}  // namespace benchproc
