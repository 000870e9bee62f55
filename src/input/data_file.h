// The data file of a run: opened once, checked on that descriptor, and read
// front to back through one fixed buffer; or bytes already in memory, which
// the readers take the same way.
#ifndef MIRVO_INPUT_DATA_FILE_H_
#define MIRVO_INPUT_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirvo {

// Bytes read from the file per system call.
inline constexpr size_t kReadChunkSize = size_t{1} << 16;
// Most bytes an input that may not end (a pipe, a device) can hand out
// without any data in them (only ignored bytes, separators, comments,
// blanks) before reading stops: 1 GiB, far beyond any real file's padding,
// so that /dev/zero or `yes ,` end instead of being read forever.
inline constexpr int64_t kMaxBytesWithoutData = int64_t{1} << 30;

class DataFile {
 public:
  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  // Opens `path` and checks that it can be read as data: not a directory,
  // and its first byte (if any) readable. False if not.
  bool Open(const std::string& path);
  // The same check on a descriptor that is already open, such as standard
  // input; `name` is what messages call it. The descriptor is closed with
  // this object either way.
  bool Adopt(int fd, const std::string& name);
  // Reads `bytes` instead of a descriptor: one chunk, then the end. They
  // have an end, like a regular file, so a limit is reported with the true
  // length. `bytes` must outlive the reading; `name` is what messages call
  // them.
  void UseMemory(std::string_view bytes, const std::string& name);

  // Hands every chunk of the file to `consume(std::string_view)`, in order,
  // without the UTF-8 byte-order mark that may open it. A read error is
  // fatal ("Read error in data file: ", with the system's reason), never an
  // early end; a non-blocking descriptor is waited for.
  template <typename Consume>
  void ForEachChunk(Consume&& consume) {
    for (;;) {
      const std::string_view chunk = NextChunk();
      if (chunk.empty()) return;
      consume(chunk);
    }
  }
  // The same, until `consume` returns false.
  template <typename Consume>
  void ForEachChunkWhile(Consume&& consume) {
    for (;;) {
      const std::string_view chunk = NextChunk();
      if (chunk.empty() || !consume(chunk)) return;
    }
  }

  // A regular file has an end; a pipe, FIFO or device may not, so its
  // readers stop as soon as a limit is passed.
  bool regular() const { return regular_; }
  // The bytes a regular file or memory holds (0 if unknown): no reader
  // takes more codes than that, so it is room enough to reserve.
  int64_t sizeHint() const { return sizeHint_; }
  // The readers say when a chunk held data (a code, a token, a line): an
  // input that may not end is fatal after kMaxBytesWithoutData bytes
  // without any ("No data in data file: ").
  void NoteData() { bytesWithoutData_ = 0; }
  // The open descriptor, -1 for bytes in memory: what an output of the run
  // checks it will not overwrite.
  int descriptor() const { return inMemory_ ? -1 : fd_; }
  // Why Open or Adopt failed: an errno value (EISDIR for a directory).
  int error() const { return error_; }

 private:
  std::string_view NextChunk();
  // One read into `into`; empty at the end.
  std::string_view ReadChunk(char* into, size_t room);

  int fd_ = -1;
  bool regular_ = false;
  int64_t sizeHint_ = 0;
  // In memory: what NextChunk hands out once.
  bool inMemory_ = false;
  std::string_view memory_;
  int error_ = 0;
  bool markChecked_ = false;  // the start was looked at for a byte-order mark
  int64_t bytesWithoutData_ = 0;
  std::string path_;
  char buffer_[kReadChunkSize];
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_DATA_FILE_H_
