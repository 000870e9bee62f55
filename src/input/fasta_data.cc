/*
 * Parses FASTA text one character at a time into records of upper-case A, C, G and T, with the
 * lengths of their unbroken runs. GetFastaData feeds chunks to Consume and must call Finish at the
 * end, which closes the last record. All parsing state lives in the reader, so a header, line or
 * run may cross from one chunk to the next. For example, ">x y" followed by "ACNNgt" gives name x,
 * bases ACGT, segments 2 and 2, and dropped = 2.
 */
#include "input/fasta_data.h"

#include "base/ascii.h"
#include "base/error.h"
#include "input/code_sequence.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

class FastaReader {
 public:
  FastaReader(int maxLength, bool stopAtLimit) : maxLength_(maxLength), stopAtLimit_(stopAtLimit) {}

  // False once reading can stop.
  bool Consume(std::string_view chunk, DataFile& file) {
    for (const char ch : chunk) {
      if (ch == '\n') {
        if (inHeader_) NameRecord();
        inHeader_ = inComment_ = false;
        lineStart_ = true;
        ++line_;
        continue;
      }
      if (inHeader_) {
        if (header_.size() < kMaxHeader) header_.push_back(ch);
        continue;
      }
      if (inComment_) continue;
      // Only the first character of a line can open a header or comment; a '>' further along is
      // counted as dropped.
      if (lineStart_ && (ch == '>' || ch == ';')) {
        lineStart_ = false;
        if (ch == ';') {
          inComment_ = true;
          continue;
        }
        // The old record must be closed and checked before emplace_back, because both steps act on
        // records_.back().
        EndSegment();
        if (!records_.empty()) CheckLength(false);
        if (stopAtLimit_ && records_.size() >= static_cast<size_t>(kMaxStreamedSeries)) {
          ThrowTooManyStreamedSeries("records");
        }
        records_.emplace_back();
        inHeader_ = true;
        header_.clear();
        file.NoteData();
        continue;
      }
      lineStart_ = false;
      if (IsWhiteSpace(ch)) continue;
      if (records_.empty()) {
        ThrowFatal("Not a FASTA file: ", "sequence before the first '>' line, on line " +
                                             std::to_string(line_) + ".");
      }
      FastaRecord& record = records_.back();
      char base = ch;
      if (base >= 'a' && base <= 'z') base = static_cast<char>(base - 'a' + 'A');
      if (base == 'A' || base == 'C' || base == 'G' || base == 'T') {
        if (static_cast<int64_t>(record.bases.size()) >= maxLength_) {
          ++over_;
          // A regular file is read on past the limit, so that the error can give the true length.
          if (stopAtLimit_) return false;
          continue;
        }
        record.bases.push_back(base);
        ++run_;
        file.NoteData();
      } else {
        ++record.dropped;
        // The bases on either side of a dropped character must not count as neighbours, so the run
        // ends here.
        EndSegment();
      }
    }
    return true;
  }

  std::vector<FastaRecord> Finish(bool stopped) {
    // A header on the last line may have no newline after it and would otherwise stay unnamed.
    if (inHeader_) NameRecord();
    EndSegment();
    if (!records_.empty()) CheckLength(stopped);
    return std::move(records_);
  }

 private:
  // Longest header kept: the name is its first word.
  static constexpr size_t kMaxHeader = 4096;

  void NameRecord() {
    size_t start = 0;
    while (start < header_.size() && IsWhiteSpace(header_[start])) ++start;
    size_t end = start;
    while (end < header_.size() && !IsWhiteSpace(header_[end])) ++end;
    records_.back().name = header_.substr(start, end - start);
  }
  // A record over the limit is fatal once it is known how long it is.
  void CheckLength(bool stopped) {
    // over_ needs no reset between records, since any value above zero ends in the throw.
    if (over_ > 0) {
      ThrowListTooLong(maxLength_, static_cast<int64_t>(records_.back().bases.size()) + over_,
                       stopped);
    }
  }
  void EndSegment() {
    // Runs of length zero are not stored, so consecutive dropped characters make one break.
    if (run_ > 0) records_.back().segments.push_back(run_);
    run_ = 0;
  }

  const int64_t maxLength_;
  const bool stopAtLimit_;
  std::vector<FastaRecord> records_;
  std::string header_;
  bool inHeader_ = false;
  bool inComment_ = false;
  bool lineStart_ = true;
  int64_t line_ = 1;
  int64_t run_ = 0;   // bases in the segment being read
  int64_t over_ = 0;  // bases past the limit in the last record
};

}  // namespace

std::vector<FastaRecord> GetFastaData(DataFile& file, int maxLength) {
  FastaReader reader(maxLength, !file.regular());
  bool stopped = false;
  file.ForEachChunkWhile([&](std::string_view chunk) {
    stopped = !reader.Consume(chunk, file);
    return !stopped;
  });
  return reader.Finish(stopped);
}

}  // namespace mirvo
