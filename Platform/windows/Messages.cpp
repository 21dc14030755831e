// Registered messages on Win32: RegisterWindowMessageW gives the number, a
// broadcast is PostMessageW to HWND_BROADCAST, and a hidden top-level window
// of the thread that runs the message loop receives them (a message-only
// window would not: broadcasts reach top-level windows only).
#include "Platform/windows/Win32.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "Platform/Messages.h"
#include "Platform/Trace.h"

namespace platform {
namespace {

// Class name under which the listener window's class is registered and then created; both calls
// must use the same name.
constexpr wchar_t kListenerClass[] = L"OlmiraMessageListener";

// Not tried yet while window is null and failed is false; open once window is set; after a failed
// creation, OpenMessageConnection refuses at once without trying again.
struct Connection {
  HWND window = nullptr;
  bool failed = false;  // no further attempt until CloseMessageConnection
  // Filled by ListenerProcedure while Pump dispatches, and emptied front first, in arrival order,
  // by PollMessages and WaitForMessage.
  std::deque<Message> arrived;
};

Connection g_connection;  // belongs to the message loop's thread

// With length -1 the name is read up to and including its zero, and MB_ERR_INVALID_CHARS makes any
// invalid sequence return 0.
bool IsValidUtf8(const char* name) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0) != 0;
}

// Only registered numbers addressed to the listener window are queued, reported as
// kBroadcastWindow. Messages sent during CreateWindowExW arrive before g_connection.window is set,
// so they and all others go to DefWindowProcW.
LRESULT CALLBACK ListenerProcedure(HWND window, UINT number, WPARAM wParam, LPARAM lParam) {
  if (number >= kFirstRegisteredMessage && window == g_connection.window) {
    Message message;
    message.window = kBroadcastWindow;
    message.number = number;
    message.wParam = wParam;
    message.lParam = lParam;
    g_connection.arrived.push_back(message);
    return 0;
  }
  return ::DefWindowProcW(window, number, wParam, lParam);
}

// Hands the window's pending messages to its procedure.
void Pump() {
  // Filtering on the listener window removes only its messages; other windows of the thread keep
  // theirs in the queue.
  MSG pending{};
  while (::PeekMessageW(&pending, g_connection.window, 0, 0, PM_REMOVE)) ::DispatchMessageW(&pending);
}

}  // namespace

MessageNumber RegisterMessage(const char* name) {
  // Empty, too long or invalid UTF-8 names give 0, the same value RegisterWindowMessageW returns
  // when it fails.
  if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxMessageNameLength || !IsValidUtf8(name)) return 0;
  return ::RegisterWindowMessageW(win32::Widen(name).c_str());
}

std::string GetMessageName(MessageNumber number) {
  // Numbers below the registered range have no name, so PostBroadcast refuses them.
  if (number < kFirstRegisteredMessage) return {};
  // Registered messages and clipboard formats share one table of names.
  wchar_t name[kMaxMessageNameLength + 1];
  // The buffer holds kMaxMessageNameLength characters plus the zero; a result of 0 means the
  // number has no registered name.
  const int length = ::GetClipboardFormatNameW(number, name, static_cast<int>(kMaxMessageNameLength + 1));
  return length <= 0 ? std::string() : win32::Narrow(std::wstring_view(name, static_cast<std::size_t>(length)));
}

bool OpenMessageConnection(std::string* error) {
  // Calling again while open is harmless, so every caller below may open on demand.
  if (g_connection.window != nullptr) return true;
  if (g_connection.failed) {
    if (error != nullptr) *error = "The message window could not be created.";
    return false;
  }
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ListenerProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kListenerClass;
  ::RegisterClassW(&windowClass);  // fails harmlessly when registered already
  // Top-level and never shown: WS_POPUP without WS_VISIBLE.
  g_connection.window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kListenerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                          nullptr, instance, nullptr);
  // Recording the failure stops every later call from retrying the creation until
  // CloseMessageConnection resets the state.
  if (g_connection.window == nullptr) {
    g_connection.failed = true;
    OLMIRA_TRACE("Messages: cannot create the message window (error %lu)\n", ::GetLastError());
    if (error != nullptr) *error = "The message window could not be created.";
    return false;
  }
  return true;
}

void CloseMessageConnection() {
  if (g_connection.window != nullptr) ::DestroyWindow(g_connection.window);
  // Resetting also clears failed and drops any queued messages, so the next open tries to create
  // the window afresh.
  g_connection = Connection{};
}

bool PostBroadcast(MessageNumber number) {
  // The connection is opened first, so this thread's listener exists among the top-level windows
  // that receive the broadcast.
  if (GetMessageName(number).empty() || !OpenMessageConnection()) return false;
  return ::PostMessageW(win32::kBroadcastHwnd, number, 0, 0) != 0;
}

// There is no file descriptor to wait on here; -1 says so.
int GetMessageFd() { return -1; }

std::size_t PollMessages(const std::function<void(const Message&)>& handler) {
  if (!OpenMessageConnection()) return 0;
  // Pumping moves every pending message into arrived before the handler is called, so one call
  // hands out all that had arrived.
  Pump();
  std::size_t handed = 0;
  while (!g_connection.arrived.empty()) {
    const Message message = g_connection.arrived.front();
    g_connection.arrived.pop_front();
    handler(message);
    ++handed;
  }
  return handed;
}

bool WaitForMessage(std::chrono::milliseconds timeout, Message* message) {
  // A negative timeout waits without limit; zero checks the queue once and returns.
  const ULONGLONG start = ::GetTickCount64();
  const bool connected = OpenMessageConnection();
  for (;;) {
    if (connected) Pump();
    if (connected && !g_connection.arrived.empty()) {
      *message = g_connection.arrived.front();
      g_connection.arrived.pop_front();
      return true;
    }
    DWORD wait = INFINITE;
    if (timeout.count() >= 0) {
      const ULONGLONG spent = ::GetTickCount64() - start;
      if (spent >= static_cast<ULONGLONG>(timeout.count())) return false;
      // The wait is what remains of the timeout: with 500 ms asked and 120 ms spent, the next wait
      // is 380 ms.
      wait = static_cast<DWORD>(static_cast<ULONGLONG>(timeout.count()) - spent);
    }
    // With no handles, MsgWaitForMultipleObjects returns when input reaches the thread or the wait
    // ends, and the loop pumps again; without a connection, the loop only sleeps out the remaining
    // time.
    if (connected) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    } else {
      ::Sleep(wait);
    }
  }
}

}  // namespace platform
