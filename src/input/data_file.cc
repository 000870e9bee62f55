#include "input/data_file.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/printable.h"

namespace mirvo {

DataFile::~DataFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool DataFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    path_ = path;
    error_ = errno;
    return false;
  }
  return Adopt(fd, path);
}

bool DataFile::Adopt(int fd, const std::string& name) {
  if (fd_ >= 0) ::close(fd_);
  path_ = name;
  fd_ = fd;
  error_ = 0;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error_ = EISDIR;
  } else {
    regular_ = S_ISREG(st.st_mode);
    sizeHint_ = regular_ ? static_cast<int64_t>(st.st_size) : 0;
    // A positional read takes nothing from the file; a pipe or terminal
    // cannot be tried that way (ESPIPE) and is read as it comes.
    char byte;
    if (::pread(fd_, &byte, 1, 0) < 0 && errno != ESPIPE) error_ = errno;
  }
  if (error_ != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void DataFile::UseMemory(std::string_view bytes, const std::string& name) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = name;
  error_ = 0;
  regular_ = true;
  sizeHint_ = static_cast<int64_t>(bytes.size());
  inMemory_ = true;
  memory_ = bytes;
}

namespace {

// The UTF-8 byte-order mark, which some editors write at the start of a
// text file: an encoding mark, not data.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string_view DataFile::ReadChunk(char* into, size_t room) {
  for (;;) {
    const ssize_t n = ::read(fd_, into, room);
    if (n > 0) return {into, static_cast<size_t>(n)};
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor with nothing yet: wait for data.
      struct pollfd wait = {fd_, POLLIN, 0};
      if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    ThrowFatal("Read error in data file: ", Printable(path_) + " (" + std::strerror(errno) + ")");
  }
}

std::string_view DataFile::NextChunk() {
  std::string_view chunk;
  if (inMemory_) {
    chunk = std::exchange(memory_, {});
  } else {
    if (!regular_ && bytesWithoutData_ > kMaxBytesWithoutData) {
      ThrowFatal("No data in data file: ",
                 Printable(path_) + " gave " + std::to_string(bytesWithoutData_) +
                     " bytes without a code, token or line (max = " +
                     std::to_string(kMaxBytesWithoutData) + ").");
    }
    chunk = ReadChunk(buffer_, sizeof buffer_);
    // A mark cut short by a read that returned early is completed first.
    while (!markChecked_ && !chunk.empty() && chunk.size() < kByteOrderMark.size() &&
           kByteOrderMark.starts_with(chunk)) {
      const std::string_view more =
          ReadChunk(buffer_ + chunk.size(), sizeof buffer_ - chunk.size());
      if (more.empty()) break;
      chunk = {buffer_, chunk.size() + more.size()};
    }
  }
  bytesWithoutData_ += static_cast<int64_t>(chunk.size());
  if (!markChecked_ && !chunk.empty()) {
    markChecked_ = true;
    if (chunk.starts_with(kByteOrderMark)) {
      chunk.remove_prefix(kByteOrderMark.size());
      if (chunk.empty()) return NextChunk();
    }
  }
  return chunk;
}

}  // namespace mirvo
