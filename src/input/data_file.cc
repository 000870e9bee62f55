#include "input/data_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "run/fatal.h"

namespace mirvo {

DataFile::~DataFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool DataFile::Open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

std::string_view DataFile::NextChunk() {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) return {buffer_, static_cast<size_t>(n)};
    if (n == 0) return {};
    if (errno == EINTR) continue;
    WriteErrorMessage("Read error in data file: ", path_, false, 1);
  }
}

}  // namespace mirvo
