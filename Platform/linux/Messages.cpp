// Registered messages and broadcasts over the D-Bus session bus (sd-bus).
#include "Platform/Messages.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "Platform/Trace.h"

namespace platform {
namespace {

constexpr const char* kObjectPath = "/com/trabeq/Olmira/Messages";
constexpr const char* kInterface = "com.trabeq.Olmira.Messages";
constexpr const char* kMember = "Broadcast";

// ---------------------------------------------------------------------------
// Names and numbers

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07u;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 0x811C9DC5u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x01000193u;
  }
  return hash;
}

class NameTable {
 public:
  MessageNumber Register(std::string_view name) {
    if (name.empty() || name.size() > kMaxMessageNameLength || !IsValidUtf8(name)) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto known = m_numbers.find(std::string(name));
    if (known != m_numbers.end()) return known->second;
    if (m_numbers.size() >= kMaxRegisteredMessages) {
      if (!m_fullTraced) {
        m_fullTraced = true;
        OLMIRA_TRACE("Messages: the table of %zu message names is full\n", kMaxRegisteredMessages);
      }
      return 0;
    }
    MessageNumber number = HashNumber(name);
    // Another name took this number first: use the next free one.
    while (m_names.count(number) != 0) number = Next(number);
    m_numbers.emplace(std::string(name), number);
    m_names.emplace(number, std::string(name));
    return number;
  }

  // The number a received name is delivered with. A name the process did not
  // register takes no place in the table (any program may send names without
  // end): it gets its hash number, or the next one no registered name holds,
  // so that it never passes for a registered message. 0 for an invalid name.
  MessageNumber NumberOfReceived(std::string_view name) const {
    if (name.empty() || name.size() > kMaxMessageNameLength || !IsValidUtf8(name)) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto known = m_numbers.find(std::string(name));
    if (known != m_numbers.end()) return known->second;
    MessageNumber number = HashNumber(name);
    while (m_names.count(number) != 0) number = Next(number);
    return number;
  }

  // Remembers the name of a message just handed to the loop, so that
  // GetMessageName finds it while the loop handles it: the last few only.
  void NoteDelivered(MessageNumber number, const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_names.count(number) != 0) return;
    m_delivered.emplace_front(number, name);
    if (m_delivered.size() > kDeliveredKept) m_delivered.pop_back();
  }

  bool Lookup(MessageNumber number, std::string* name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_names.find(number);
    if (found != m_names.end()) {
      *name = found->second;
      return true;
    }
    for (const auto& [delivered, text] : m_delivered) {
      if (delivered == number) {
        *name = text;
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::size_t kDeliveredKept = 64;

  static MessageNumber HashNumber(std::string_view name) {
    constexpr std::uint64_t kRange = 0x100000000ull - kFirstRegisteredMessage;
    return static_cast<MessageNumber>(kFirstRegisteredMessage + Fnv1a(name) % kRange);
  }
  static MessageNumber Next(MessageNumber number) {
    return number == 0xFFFFFFFFu ? kFirstRegisteredMessage : number + 1;
  }

  mutable std::mutex m_lock;
  std::unordered_map<std::string, MessageNumber> m_numbers;
  std::unordered_map<MessageNumber, std::string> m_names;
  std::deque<std::pair<MessageNumber, std::string>> m_delivered;  // newest first
  bool m_fullTraced = false;
};

NameTable& Names() {
  static NameTable table;
  return table;
}

// ---------------------------------------------------------------------------
// The connection

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Drop(); }

  // True when the connection is open (opening it when needed).
  bool Open() {
    if (m_bus != nullptr) return true;
    if (m_off) return false;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
      TurnOff("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
      return false;
    }
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, address);
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_set_description(bus, "olmira-messages");
    if (result >= 0) result = sd_bus_start(bus);
    // Subscribing is a round trip: once it returns, this process's own
    // broadcasts come back to it.
    sd_bus_slot* match = nullptr;
    if (result >= 0) {
      result = sd_bus_match_signal(bus, &match, nullptr, kObjectPath, kInterface, kMember,
                                   &Connection::OnSignal, this);
    }
    if (result < 0) {
      sd_bus_flush_close_unref(bus);
      TurnOff(std::string("cannot connect to the session bus (") + std::strerror(-result) + ")");
      return false;
    }
    m_bus = bus;
    m_match = match;
    return true;
  }

  void Close() {
    Drop();
    m_off = false;
    m_traced = false;
    m_reason.clear();
  }

  const std::string& Reason() const { return m_reason; }

  bool Post(const std::string& name) {
    if (!Open()) return false;
    int result = sd_bus_emit_signal(m_bus, kObjectPath, kInterface, kMember, "s", name.c_str());
    if (result >= 0) result = sd_bus_flush(m_bus);
    if (result < 0) {
      CheckLost(result);
      return false;
    }
    return true;
  }

  int Fd() {
    if (!Open()) return -1;
    return sd_bus_get_fd(m_bus);
  }

  // Reads everything the bus has for this process into the queue, without waiting.
  void Drain() {
    while (m_bus != nullptr) {
      const int result = sd_bus_process(m_bus, nullptr);
      if (result == 0) return;
      if (result < 0) {
        Lost(result);
        return;
      }
    }
  }

  bool Pop(Message* message) {
    if (m_queue.empty()) return false;
    *message = m_queue.front().message;
    Names().NoteDelivered(message->number, m_queue.front().name);
    m_queue.pop_front();
    return true;
  }

  // Waits up to `timeout` (negative: without limit) for the bus to have
  // something; false when the connection is gone.
  bool Wait(std::chrono::microseconds timeout) {
    const std::uint64_t usec = timeout.count() < 0 ? UINT64_MAX : static_cast<std::uint64_t>(timeout.count());
    const int result = sd_bus_wait(m_bus, usec);
    if (result < 0 && result != -EINTR) {
      Lost(result);
      return false;
    }
    return true;
  }

  bool IsOpen() const { return m_bus != nullptr; }

 private:
  static int OnSignal(sd_bus_message* signal, void* data, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(signal, "s", &name) < 0 || name == nullptr) return 0;
    const MessageNumber number = Names().NumberOfReceived(name);
    if (number == 0) return 0;
    Message message;
    message.window = kBroadcastWindow;
    message.number = number;
    static_cast<Connection*>(data)->m_queue.push_back(Arrival{message, name});
    return 0;
  }

  void TurnOff(const std::string& reason) {
    m_off = true;
    m_reason = reason;
    if (!m_traced) {
      m_traced = true;
      OLMIRA_TRACE("Messages are off: %s\n", reason.c_str());
    }
  }

  // A failed call: if the connection is gone with it, messages go off.
  void CheckLost(int result) {
    if (m_bus != nullptr && sd_bus_is_open(m_bus) <= 0) {
      Lost(result);
    } else {
      OLMIRA_TRACE("Messages: cannot post (%s)\n", std::strerror(-result));
    }
  }

  void Lost(int result) {
    Drop();
    TurnOff(std::string("the session bus connection was lost (") + std::strerror(-result) + ")");
  }

  void Drop() {
    if (m_match != nullptr) m_match = sd_bus_slot_unref(m_match);
    if (m_bus != nullptr) m_bus = sd_bus_flush_close_unref(m_bus);
    m_queue.clear();
  }

  sd_bus* m_bus = nullptr;
  sd_bus_slot* m_match = nullptr;
  // A received message with its name (the name of an unregistered message
  // is known only here).
  struct Arrival {
    Message message;
    std::string name;
  };
  std::deque<Arrival> m_queue;
  bool m_off = false;     // no bus: stay off until Close
  bool m_traced = false;  // the reason was traced
  std::string m_reason;
};

Connection& TheConnection() {
  static Connection connection;
  return connection;
}

}  // namespace

MessageNumber RegisterMessage(const char* name) {
  if (name == nullptr) return 0;
  return Names().Register(name);
}

std::string GetMessageName(MessageNumber number) {
  std::string name;
  Names().Lookup(number, &name);
  return name;
}

bool OpenMessageConnection(std::string* error) {
  Connection& connection = TheConnection();
  const bool open = connection.Open();
  if (!open && error != nullptr) *error = connection.Reason();
  return open;
}

void CloseMessageConnection() { TheConnection().Close(); }

bool PostBroadcast(MessageNumber number) {
  std::string name;
  if (!Names().Lookup(number, &name)) {
    OLMIRA_TRACE("Messages: cannot post message %u, it is not registered\n", number);
    return false;
  }
  return TheConnection().Post(name);
}

int GetMessageFd() { return TheConnection().Fd(); }

std::size_t PollMessages(const std::function<void(const Message&)>& handler) {
  Connection& connection = TheConnection();
  if (!connection.Open()) return 0;
  connection.Drain();
  std::size_t count = 0;
  Message message;
  // One at a time: the handler may post, or even close the connection.
  while (connection.Pop(&message)) {
    ++count;
    if (handler) handler(message);
  }
  return count;
}

bool WaitForMessage(std::chrono::milliseconds timeout, Message* message) {
  using Clock = std::chrono::steady_clock;
  const bool unlimited = timeout.count() < 0;
  const Clock::time_point deadline = Clock::now() + (unlimited ? std::chrono::milliseconds(0) : timeout);
  Connection& connection = TheConnection();
  Message next;
  for (;;) {
    if (connection.Open()) {
      connection.Drain();
      if (connection.Pop(&next)) {
        if (message != nullptr) *message = next;
        return true;
      }
    }
    std::chrono::microseconds left(-1);
    if (!unlimited) {
      left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
    }
    if (connection.IsOpen()) {
      connection.Wait(left);
    } else {
      // Nothing can arrive: wait out the time like an empty queue would.
      std::this_thread::sleep_for(unlimited ? std::chrono::microseconds(std::chrono::hours(1)) : left);
    }
  }
}

}  // namespace platform
