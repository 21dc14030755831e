/*
 * Writes text to the stream until the first failure, keeping that failure's errno.
 */
#include "ReportSink.h"

#include <cerrno>

void StreamSink::Write(std::string_view text) {
  if (m_error != 0 || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), m_stream) != text.size()) m_error = errno != 0 ? errno : EIO;
}
