#include "input/data_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  inMemory_ = true;
  memory_ = bytes;
}

std::string_view DataFile::NextChunk() {
  if (inMemory_) return std::exchange(memory_, {});
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) return {buffer_, static_cast<size_t>(n)};
    if (n == 0) return {};
    if (errno == EINTR) continue;
    ThrowFatal("Read error in data file: ", Printable(path_));
  }
}

}  // namespace mirvo
