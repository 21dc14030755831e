// The report window at scale, driven as a user drives it but offscreen
// (QT_QPA_PLATFORM=offscreen): the package analysis of a product tree that
// gives a report of about 100,000 lines, the same analysis a second time in
// the same window, and the saved report opened again. Each measurement runs
// in a fresh process with the page cache dropped first (when the benchmark
// may drop it), interleaved with its references: the report text built
// without a window, and the same text opened as a plain-text file. Prints
// the median of the rounds, processor time beside wall time, and the
// window's resident memory.
//
//   window_benchmark [rounds] [folder-for-the-hives]     (default 3 rounds)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTextDocument>

#include "CommandIds.h"
#include "MainFrm.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraPackage/OlmiraPackage.h"
#include "OlmiraPackage/PackageReport.h"
#include "OlmiraPackageCheckApp.h"
#include "OlmiraPackageCheckDoc.h"
#include "OlmiraPackageCheckView.h"
#include "Platform/MessageBox.h"
#include "Platform/Registry.h"
#include "ProductTree.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// About 100,000 report lines: 17,113 keys of six lines each (the key and its five values).
const benchtree::TreeShape kShape{{10, 10, 10, 16}, 5};

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return -1;
}

// Processor and wall time since it was made.
struct Stopwatch {
  double cpu = ProcessorSeconds();
  Clock::time_point wall = Clock::now();
  double Cpu() const { return ProcessorSeconds() - cpu; }
  double Wall() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
};

// Counts the paints of the view's viewport: the report is on screen once
// the first paint after the command has run.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// Whether some pixels are dark: text on the light background.
bool HoldsText(const QImage& image) {
  int dark = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (qGray(image.pixel(x, y)) < 100) ++dark;
    }
  }
  return dark > 50;
}

// Runs the event loop until the viewport has painted, then until the layout
// of the whole text is done (what the scroll bar needs), and prints both.
void WaitUntilShown(COlmiraPackageCheckView* view, PaintCounter& counter, const Stopwatch& watch,
                    const char* name) {
  const int before = counter.paints;
  view->viewport()->update();
  while (counter.paints == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // A paint while the layout has not sized the text draws nothing: the
  // first screen counts as shown once a picture of the viewport holds text.
  while (!HoldsText(view->viewport()->grab().toImage())) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const double shownCpu = watch.Cpu(), shownWall = watch.Wall();
  // The layout goes on in steps while the event loop is idle; documentSize()
  // finishes it, as scrolling to the end would.
  view->document()->documentLayout()->documentSize();
  QCoreApplication::processEvents();
  std::printf("RESULT %s_shown_cpu=%.3f %s_shown_wall=%.3f %s_done_cpu=%.3f %s_done_wall=%.3f %s_rss=%.1f\n", name,
              shownCpu, name, shownWall, name, watch.Cpu(), name, watch.Wall(), name, ResidentMb());
  std::fflush(stdout);
}

struct Window {
  COlmiraPackageCheckApp app;
  PaintCounter counter;

  bool Start() {
    app.Prompts().openFileName = [](QWidget*) { return QString(); };
    app.Prompts().saveFileName = [](QWidget*, const QString&) { return QString(); };
    app.Prompts().saveChanges = [](QWidget*, const QString&) { return QMessageBox::Discard; };
    if (!app.InitInstance({})) return false;
    app.GetView()->viewport()->installEventFilter(&counter);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
  }
  void Analyse() { app.GetMainFrame()->GetAction(cmd::ID_PACKAGE_ANALYSIS)->trigger(); }
};

int ChildAnalysis(int argc, char** argv) {
  QApplication qt(argc, argv);
  Window window;
  if (!window.Start()) return 1;
  std::printf("RESULT window_rss=%.1f\n", ResidentMb());
  {
    const Stopwatch watch;
    window.Analyse();
    WaitUntilShown(window.app.GetView(), window.counter, watch, "first");
  }
  {
    const Stopwatch watch;
    window.Analyse();
    WaitUntilShown(window.app.GetView(), window.counter, watch, "second");
  }
  for (int i = 0; i < 3; ++i) {
    window.Analyse();
    window.app.GetView()->document()->documentLayout()->documentSize();
    QCoreApplication::processEvents();
  }
  std::printf("RESULT fifth_rss=%.1f lines=%d\n", ResidentMb(), window.app.GetView()->document()->blockCount());

  window.app.GetDocument()->SetModifiedFlag(false);
  return 0;
}

int ChildOpen(int argc, char** argv, const char* name, const char* path) {
  QApplication qt(argc, argv);
  Window window;
  if (!window.Start()) return 1;
  const Stopwatch watch;
  if (!window.app.OpenDocumentFile(QString::fromLocal8Bit(path))) return 1;
  WaitUntilShown(window.app.GetView(), window.counter, watch, name);
  return 0;
}

// The report text alone, as the headless command builds it.
int ChildBuild() {
  platform::SetMessageBoxHandler([](const char*, const char*, unsigned) { return platform::IDOK; });
  const Stopwatch watch;
  const std::unique_ptr<LibRegistry> registry(new LibRegistry("OLMIRA"));
  const std::string report = BuildPackageReport(OlmiraPackage());
  std::printf("RESULT build_cpu=%.3f build_wall=%.3f build_mb=%.2f build_rss=%.1f\n", watch.Cpu(), watch.Wall(),
              static_cast<double>(report.size()) / 1e6, ResidentMb());
  return 0;
}

// Saves the analysis as the user would (rich text) and its text as a plain file.
int ChildSave(int argc, char** argv, const char* rtf, const char* txt) {
  QApplication qt(argc, argv);
  Window window;
  if (!window.Start()) return 1;
  window.Analyse();
  if (!window.app.GetDocument()->OnSaveDocument(QString::fromLocal8Bit(rtf))) return 1;
  QFile text(QString::fromLocal8Bit(txt));
  if (!text.open(QIODevice::WriteOnly)) return 1;
  text.write(window.app.GetView()->toPlainText().toUtf8());
  window.app.GetDocument()->SetModifiedFlag(false);
  return 0;
}

void SetString(platform::HKEY root, const char* path, const char* name, const std::string& value) {
  platform::HKEY key = nullptr;
  platform::RegCreateKeyEx(root, path, "", platform::KEY_ALL_ACCESS, &key);
  platform::RegSetValueEx(key, name, platform::REG_SZ, reinterpret_cast<const std::uint8_t*>(value.c_str()),
                          static_cast<std::uint32_t>(value.size() + 1));
  platform::RegCloseKey(key);
}

bool PrepareHives(const std::filesystem::path& folder) {
  const std::string machineHive = (folder / "machine.hive").string();
  ::setenv("OLMIRA_MACHINE_HIVE", machineHive.c_str(), 1);
  ::setenv("OLMIRA_USER_HIVE", (folder / "user.hive").string().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::RegCloseHives();
  if (!std::filesystem::exists(machineHive)) {
    std::printf("Building the product tree in %s ...\n", machineHive.c_str());
    benchtree::TreeCounts counts;
    if (benchtree::BuildProductTree(platform::HKEY_LOCAL_MACHINE, kShape, &counts) != platform::ERROR_SUCCESS) {
      return false;
    }
  }
  // One program and one library in the application folder (no "Cannot find
  // files" box on the terminal); the user tree marked as copied
  // (the first-run copy has a benchmark of its own).
  std::filesystem::create_directories(folder / "apps");
  std::ofstream(folder / "apps" / "Olmira.exe") << "MZ";
  std::ofstream(folder / "apps" / "OlmiraLib.dll") << "MZ";
  SetString(platform::HKEY_LOCAL_MACHINE, benchtree::kProductKey, "PathApplications", (folder / "apps").string());
  SetString(platform::HKEY_CURRENT_USER, benchtree::kProductKey, "XP-2000", "");
  platform::RegCloseHives();
  return true;
}

bool DropPageCache() {
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  if (!drop) return false;
  drop << "3";
  drop.flush();
  return static_cast<bool>(drop);
}

// Runs this program again with `arguments`; its RESULT lines go into `results`.
bool RunChild(const std::vector<std::string>& arguments, std::map<std::string, std::vector<double>>* results) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("RESULT ", 0) != 0) continue;
    std::istringstream pairs(line.substr(7));
    std::string pair;
    while (pairs >> pair) {
      const std::size_t equals = pair.find('=');
      if (equals != std::string::npos) (*results)[pair.substr(0, equals)].push_back(std::atof(pair.c_str() + equals + 1));
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child-analysis") == 0) return ChildAnalysis(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--child-open-rtf") == 0) return ChildOpen(argc, argv, "rtf", argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--child-open-txt") == 0) return ChildOpen(argc, argv, "txt", argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "--child-build") == 0) return ChildBuild();
  if (argc >= 4 && std::strcmp(argv[1], "--child-save") == 0) return ChildSave(argc, argv, argv[2], argv[3]);

  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::filesystem::path folder =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "olmira-window-bench";
  std::filesystem::create_directories(folder);
  if (!PrepareHives(folder)) {
    std::fprintf(stderr, "cannot build the product tree\n");
    return 1;
  }
  const std::string rtf = (folder / "report.rtf").string();
  const std::string txt = (folder / "report.txt").string();
  std::map<std::string, std::vector<double>> results;
  if (!RunChild({"--child-save", rtf, txt}, &results)) {
    std::fprintf(stderr, "cannot save the report\n");
    return 1;
  }

  bool dropped = true;
  const std::vector<std::vector<std::string>> children = {
      {"--child-build"}, {"--child-analysis"}, {"--child-open-rtf", rtf}, {"--child-open-txt", txt}};
  for (int round = 0; round < rounds; ++round) {
    for (const std::vector<std::string>& child : children) {
      dropped = DropPageCache() && dropped;
      if (!RunChild(child, &results)) std::fprintf(stderr, "%s failed\n", child.front().c_str());
    }
  }

  const auto m = [&results](const char* key) { return Median(results[key]); };
  std::printf("Report window, offscreen; median of %d rounds, each measurement in a fresh process%s\n", rounds,
              dropped ? ", page cache dropped before each" : " (the page cache could not be dropped: warm caches)");
  std::printf("  report: %.0f lines, %.2f MB of text\n", m("lines"), m("build_mb"));
  std::printf("                                      processor   wall     (layout of the whole text done)\n");
  const auto row = [&m](const char* label, const std::string& name) {
    std::printf("  %-34s %7.2f s %7.2f s    (%.2f s cpu, %.2f s wall)\n", label, m((name + "_shown_cpu").c_str()),
                m((name + "_shown_wall").c_str()), m((name + "_done_cpu").c_str()), m((name + "_done_wall").c_str()));
  };
  std::printf("  reference: report text, no window %7.2f s %7.2f s\n", m("build_cpu"), m("build_wall"));
  row("analysis, first run, shown", "first");
  row("analysis, second run, shown", "second");
  row("saved report (RTF) opened, shown", "rtf");
  row("reference: same text as .txt", "txt");
  std::printf("  targets: analysis within 1 s of processor time (first and second run), RTF open within 2 s\n");
  std::printf("  resident memory: window %.1f MB; after the first report %.1f MB, second %.1f MB, fifth %.1f MB; "
              "after opening the RTF %.1f MB (target: under 100 MB)\n",
              m("window_rss"), m("first_rss"), m("second_rss"), m("fifth_rss"), m("rtf_rss"));
  return 0;
}
