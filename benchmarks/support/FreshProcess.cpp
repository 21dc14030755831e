/*
 * Runs commands each in a fresh process and turns their figures into medians. RunProgram starts
 * the launcher with a result file of its own, waits for it, and reads back wall time, processor
 * time, peak memory and exit status. Interleave calls RunProgram for every contender in turn each
 * round, dropping page caches first, and fills each contender's Series. PrintTable then prints
 * each Series' medians and their ratios to the first contender's.
 */
#include "FreshProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

extern char** environ;

namespace benchproc {
namespace {

// An empty list gives 0; an even count averages the two middle values: {1,2,3,4} gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Field>
double MedianOf(const std::vector<Run>& runs, Field field) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(run.*field);
  return Median(values);
}

}  // namespace

// The stream is closed in its own scope before the per-file pass. Files that cannot be opened are
// skipped, and only the whole-system drop decides the result.
bool DropPageCache(const std::vector<std::string>& files) {
  ::sync();
  bool whole = false;
  {
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (drop) {
      drop << "3\n";
      drop.flush();
      whole = static_cast<bool>(drop);
    }
  }
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  return whole;
}

Run RunProgram(const std::vector<std::string>& argv) {
  // Started through a small launcher: see Launch.cpp.
  static int s_count = 0;
  // Each call gets its own name from the process id and a call counter: process 4242's third run
  // writes /tmp/olmira-bench-run.4242.2.
  const std::string result = "/tmp/olmira-bench-run." + std::to_string(::getpid()) + "." + std::to_string(s_count++);
  std::vector<std::string> launch = {OLMIRA_BENCH_LAUNCH, result};
  launch.insert(launch.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& arg : launch) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Run run;
  pid_t child = 0;
  if (::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return run;
  int status = 0;
  // A failed spawn, or a launcher that does not exit with 0, leaves the default Run with status
  // -1.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  std::ifstream figures(result);
  long peakKb = 0;
  figures >> run.wallMs >> run.cpuMs >> peakKb >> run.status;
  // The launcher writes peak memory in kB: 51200 kB become 50 MB.
  run.peakMb = static_cast<double>(peakKb) / 1024;
  std::remove(result.c_str());
  return run;
}

double Series::MedianWall() const { return MedianOf(runs, &Run::wallMs); }
double Series::MedianCpu() const { return MedianOf(runs, &Run::cpuMs); }
double Series::MedianPeak() const { return MedianOf(runs, &Run::peakMb); }
// An empty series counts as all succeeded.
bool Series::AllSucceeded() const {
  return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.status == 0; });
}

bool Interleave(std::vector<Contender>* contenders, int rounds, const std::vector<std::string>& files) {
  bool whole = true;
  for (int round = 0; round < rounds; ++round) {
    for (Contender& contender : *contenders) {
      // The drop is called first so that it still runs after an earlier one failed. whole stays
      // true only if every drop succeeded.
      whole = DropPageCache(files) && whole;
      contender.series.runs.push_back(RunProgram(contender.argv));
    }
  }
  return whole;
}

// Ratios are taken against the first contender, which therefore shows 1.00 x.
void PrintTable(const std::vector<Contender>& contenders) {
  if (contenders.empty()) return;
  const Series& reference = contenders.front().series;
  for (const Contender& contender : contenders) {
    const Series& s = contender.series;
    std::printf("    %-40s wall %8.1f ms (%5.2f x)  cpu %8.1f ms (%5.2f x)  peak %6.1f MB%s\n", contender.label.c_str(),
                s.MedianWall(), s.MedianWall() / reference.MedianWall(), s.MedianCpu(),
                s.MedianCpu() / reference.MedianCpu(), s.MedianPeak(), s.AllSucceeded() ? "" : "  (a run FAILED)");
  }
}

}  // namespace benchproc
