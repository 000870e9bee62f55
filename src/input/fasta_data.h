// Reads a FASTA file (-fasta): each record, opened by a '>' line, is one
// series of the bases A, C, G and T, and any other letter (N and the other
// IUPAC codes, gaps) ends a segment of it, so that no pattern spans a base
// that is not known.
#ifndef MIRVO_INPUT_FASTA_DATA_H_
#define MIRVO_INPUT_FASTA_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "input/data_file.h"

namespace mirvo {

struct FastaRecord {
  std::string name;  // the '>' line's first word
  std::string bases;  // A, C, G and T only, folded to uppercase
  // The lengths of the runs of A, C, G and T, in order, none empty.
  std::vector<int64_t> segments;
  int64_t dropped = 0;  // bytes of sequence that were not A, C, G or T
};

// Every record of `file`, in order. Lowercase is folded to uppercase, white
// space and ';' comment lines are skipped. Sequence before the first '>'
// line, or a record of more than `maxLength` bases, is fatal.
std::vector<FastaRecord> GetFastaData(DataFile& file, int maxLength);

}  // namespace mirvo

#endif  // MIRVO_INPUT_FASTA_DATA_H_
