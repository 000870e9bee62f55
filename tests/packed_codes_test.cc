// PackedCodes against a plain loop: indices in order of first appearance, the packed bits of
// every window as KeyAt reads them up to the key width, and the zero padding past both arrays.
#include "analysis/packed_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

template <typename Code>
struct Plain {
  std::vector<uint32_t> dense;  // each code's index in order of first appearance
  int distinct = 0;
  int bits = 0;  // the fewest that number 0 .. distinct - 1

  explicit Plain(std::basic_string_view<Code> codes) {
    std::map<Code, uint32_t> index;
    for (const Code code : codes) {
      const auto [it, fresh] = index.emplace(code, static_cast<uint32_t>(index.size()));
      dense.push_back(it->second);
    }
    distinct = static_cast<int>(index.size());
    bits =
        distinct <= 1 ? 0 : static_cast<int>(std::bit_width(static_cast<uint32_t>(distinct - 1)));
  }

  // Bit t of the codes written one after the other, each from its highest bit; 0 past the end.
  int Bit(uint64_t t) const {
    const uint64_t code = t / static_cast<uint64_t>(bits);
    if (code >= dense.size()) return 0;
    const int shift = bits - 1 - static_cast<int>(t % static_cast<uint64_t>(bits));
    return static_cast<int>((dense[code] >> shift) & 1);
  }

  // The first kKeyBits bits from window j's first code on, in the highest bits.
  uint64_t Key(size_t j) const {
    uint64_t key = 0;
    if (bits == 0) return key;
    for (int t = 0; t < kKeyBits; ++t) {
      key |= static_cast<uint64_t>(Bit(j * static_cast<uint64_t>(bits) + static_cast<uint64_t>(t)))
             << (63 - t);
    }
    return key;
  }

  // The C codes from window j on (0 past the end) as one number, the first in the highest bits.
  uint64_t Codes(size_t j, int C) const {
    uint64_t key = 0;
    if (bits == 0) return key;
    for (int i = 0; i < C; ++i) {
      const size_t at = j + static_cast<size_t>(i);
      const uint64_t code = at < dense.size() ? dense[at] : 0;
      key |= code << (64 - bits * (i + 1));
    }
    return key;
  }
};

// The sequence of `length` codes drawn from `alphabet`, each letter of it placed somewhere when
// there is room, so that it has them all and meets them in no set order.
template <typename Code>
std::basic_string<Code> Drawn(const std::vector<Code>& alphabet, size_t length, SplitMix64* rng) {
  std::basic_string<Code> codes(length, Code{});
  for (Code& code : codes) code = alphabet[rng->Below(alphabet.size())];
  if (length >= alphabet.size()) {
    std::vector<size_t> at(length);
    for (size_t i = 0; i < length; ++i) at[i] = i;
    for (size_t i = 0; i < alphabet.size(); ++i) {
      std::swap(at[i], at[i + rng->Below(length - i)]);
      codes[at[i]] = alphabet[i];
    }
  }
  return codes;
}

// `k` distinct codes of the `values` a code can take, in shuffled order.
template <typename Code>
std::vector<Code> Alphabet(size_t k, size_t values, SplitMix64* rng) {
  std::vector<Code> all(values);
  for (size_t v = 0; v < values; ++v) all[v] = static_cast<Code>(v);
  for (size_t i = 0; i < k; ++i) std::swap(all[i], all[i + rng->Below(values - i)]);
  all.resize(k);
  return all;
}

template <typename Code>
void ExpectPackedAsThePlainLoop(std::basic_string_view<Code> codes, const std::string& name) {
  const Plain<Code> plain(codes);
  const size_t n = codes.size();
  BasicPackedCodes<Code> packed(codes);
  ASSERT_EQ(packed.size(), n) << name;
  ASSERT_EQ(packed.distinct(), plain.distinct) << name;
  ASSERT_EQ(packed.codeBits(), plain.bits) << name;

  size_t wrong = 0;
  for (size_t i = 0; i < n; ++i) wrong += packed.dense()[i] != plain.dense[i];
  EXPECT_EQ(wrong, 0u) << name << ": indices";
  size_t nonzero = 0;
  for (size_t i = n; i < n + kCodePadding; ++i) nonzero += packed.dense()[i] != 0;
  EXPECT_EQ(nonzero, 0u) << name << ": padding of the indices";

  packed.Pack();
  const size_t bytes = (n * static_cast<size_t>(plain.bits) + 7) / 8;
  wrong = 0;
  for (size_t b = 0; b < bytes; ++b) {
    int byte = 0;
    for (int t = 0; t < 8; ++t) byte = (byte << 1) | plain.Bit(8 * b + static_cast<uint64_t>(t));
    wrong += packed.packed()[b] != byte;
  }
  EXPECT_EQ(wrong, 0u) << name << ": packed bits";
  nonzero = 0;
  for (size_t b = bytes; b < bytes + kCodePadding; ++b) nonzero += packed.packed()[b] != 0;
  EXPECT_EQ(nonzero, 0u) << name << ": padding of the packed codes";

  // Whole codes a key holds: kKeyBits / bits of them.
  const int whole = plain.bits == 0 ? 0 : kKeyBits / plain.bits;
  size_t wrongKeys = 0, wrongCodes = 0, wrongFirst = 0;
  for (size_t j = 0; j < n; ++j) {
    const uint64_t key = packed.KeyAt(j);
    wrongKeys += (key & TopBits(kKeyBits)) != plain.Key(j);
    wrongCodes += (key & TopBits(plain.bits * whole)) != plain.Codes(j, whole);
    wrongFirst += (key & TopBits(plain.bits)) != plain.Codes(j, 1);
  }
  EXPECT_EQ(wrongKeys, 0u) << name << ": keys of " << kKeyBits << " bits";
  EXPECT_EQ(wrongCodes, 0u) << name << ": keys of " << whole << " codes";
  EXPECT_EQ(wrongFirst, 0u) << name << ": keys of one code";
}

// Lengths about a key's whole codes (57 for 1 bit, 28 for 2, 19 for 3, 9 for 6, 7 for 8), one
// load and the padding (128 codes, 128 packed bytes: 1024 codes of 1 bit, 171 of 6).
constexpr size_t kLengths[] = {0,  1,  2,   3,   6,   7,   8,   9,   10,   15,   16,   17,
                               18, 19, 20,  27,  28,  29,  30,  56,  57,   58,   59,   63,
                               64, 65, 127, 128, 129, 170, 171, 172, 1023, 1024, 1025, 4099};

TEST(PackedCodesTest, IndexesPacksAndPadsAsAPlainLoop) {
  struct Case {
    const char* name;
    size_t letters;
  };
  const Case cases[] = {
      {"one letter, no bits", 1}, {"2 letters", 2},   {"3 letters", 3},    {"4 letters", 4},
      {"5 letters", 5},           {"52 letters", 52}, {"every byte", 256},
  };
  SplitMix64 rng(57);
  for (const Case& c : cases) {
    const std::vector<char> alphabet = Alphabet<char>(c.letters, 256, &rng);
    for (const size_t length : kLengths) {
      const std::string codes = Drawn(alphabet, length, &rng);
      ExpectPackedAsThePlainLoop<char>(codes, std::string(c.name) + ", " + std::to_string(length));
    }
  }
}

// State numbers of more than 8 bits, whose codes complete two bytes at a time.
TEST(PackedCodesTest, PacksStateNumbersAsAPlainLoop) {
  struct Case {
    const char* name;
    size_t states;
    std::vector<size_t> lengths;
  };
  const Case cases[] = {
      {"300 states, 9 bits", 300, {0, 1, 5, 6, 7, 127, 128, 129, 4099}},
      {"1000 states, 10 bits", 1000, {1, 5, 6, 7, 102, 103, 104, 5000}},
      {"512 states, 9 bits exactly", 512, {600}},
      {"513 states, 10 bits", 513, {600}},
      {"every state number, 16 bits", 65536, {65536, 70001}},
  };
  SplitMix64 rng(16);
  for (const Case& c : cases) {
    const std::vector<char16_t> alphabet = Alphabet<char16_t>(c.states, 65536, &rng);
    for (const size_t length : c.lengths) {
      const std::u16string codes = Drawn(alphabet, length, &rng);
      ExpectPackedAsThePlainLoop<char16_t>(codes,
                                           std::string(c.name) + ", " + std::to_string(length));
    }
  }
}

TEST(IndexCodesTest, NumbersLettersInOrderOfFirstAppearance) {
  struct Case {
    const char* name;
    std::string codes;
    std::string order;  // the distinct letters as they first appear
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one", "AAAA", "A"},
      {"not alphabetical", "BABCAB", "BAC"},
      {"case counts", "aAaA", "aA"},
      {"the end bytes", std::string("\xff\x00\xff\x01", 4), std::string("\xff\x00\x01", 3)},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 256> index{};
    EXPECT_EQ(IndexCodes(c.codes, &index), static_cast<int>(c.order.size())) << c.name;
    for (size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(size_t{index[static_cast<unsigned char>(c.order[i])]}, i)
          << c.name << " letter " << i;
    }
  }
}

TEST(TopBitsTest, SetsTheHighestBits) {
  struct Case {
    const char* name;
    int bits;
    uint64_t expected;
  };
  const Case cases[] = {
      {"none", 0, 0},
      {"one", 1, 0x8000000000000000},
      {"a code of 6", 6, 0xFC00000000000000},
      {"a key", kKeyBits, 0xFFFFFFFFFFFFFF80},
      {"all", 64, 0xFFFFFFFFFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(TopBits(c.bits), c.expected) << c.name;
}

TEST(LoadTest, ReadsEightBytesEitherWay) {
  const uint8_t bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};
  EXPECT_EQ(LoadHighFirst(bytes), 0x0123456789ABCDEFu);
  EXPECT_EQ(LoadLittle(bytes), 0xEFCDAB8967452301u);
  EXPECT_EQ(LoadHighFirst(bytes + 1), 0x23456789ABCDEFFFu);
}

}  // namespace
}  // namespace mirvo
