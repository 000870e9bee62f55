#include "base/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace mirvo {
namespace {

std::string Printf3(float v, int width) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%*.3f", width, static_cast<double>(v));
  return buf;
}

TEST(FormatFixed3Test, SameBytesAsPrintf) {
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[] = {0.0f,     -0.0f,      0.0005f,   -0.0005f,  0.0625f,   2.0625f,
                         -2.0625f, 0.0015f,    1e-30f,    -1e-30f,   -0.0004f,  999.9995f,
                         123456.7f, 1e10f,     -1e10f,    3e38f,     -3e38f,    inf,
                         -inf,      std::nanf(""), -std::nanf(""), 1.0f / 3, 0.9995f, 9.9995f};
  for (const float v : cases) {
    for (const int width : {0, 9}) {
      EXPECT_EQ(FormatFixed3(v, width), Printf3(v, width)) << v << " width " << width;
    }
  }
}

TEST(FormatFixed3Test, SameBytesAsPrintfOnManyFloats) {
  // Every 4099th float bit pattern over the whole range, both signs.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099) {
    float v;
    const uint32_t b = static_cast<uint32_t>(bits);
    std::memcpy(&v, &b, sizeof v);
    const std::string got = FormatFixed3(v, 9);
    const std::string want = Printf3(v, 9);
    if (got != want) {
      ADD_FAILURE() << "bits " << std::hex << b << ": " << got << " vs " << want;
      return;
    }
  }
  // Values near every thousandth tie in [0, 20).
  for (int k = 0; k < 20000; ++k) {
    const float tie = static_cast<float>((k + 0.5) / 1000.0);
    for (float v = std::nextafter(tie, 0.0f), i = 0; i < 3; ++i, v = std::nextafter(v, 100.0f)) {
      ASSERT_EQ(FormatFixed3(v, 9), Printf3(v, 9)) << v;
    }
  }
}

TEST(OutputTest, FieldsMatchTheirFormats) {
  Output out;
  out.PadRight("AB", 5);
  out.Char('|');
  out.PadRight("ABCDEFG", 5);  // never cut
  out.Char('|');
  out.Int(-42, 6);
  out.Int(12345, 3);
  out.CharField('-', 9);
  out.Printf("%3d%s", 7, "x");
  EXPECT_EQ(out.text(), "AB   |ABCDEFG|   -4212345        -  7x");
}

// Written to a pipe, an Output widens it to a whole buffer, so that a long
// report is not passed on 64 KiB at a time; what it writes arrives intact.
TEST(OutputTest, WidensAPipeToItsBuffer) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int before = ::fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(before, 0);
  if (static_cast<size_t>(before) >= kOutputBufferSize) {
    ::close(fds[0]);
    ::close(fds[1]);
    GTEST_SKIP() << "pipes start at a whole buffer here";
  }
  {
    Output out(fds[1], true);
    const int after = ::fcntl(fds[1], F_GETPIPE_SZ);
    // A system that refuses the size (a per-user limit) leaves the pipe.
    int probe[2];
    ASSERT_EQ(::pipe(probe), 0);
    const bool allowed = ::fcntl(probe[1], F_SETPIPE_SZ, static_cast<int>(kOutputBufferSize)) >= 0;
    ::close(probe[0]);
    ::close(probe[1]);
    if (allowed) {
      EXPECT_GE(static_cast<size_t>(after), kOutputBufferSize);
    } else {
      EXPECT_EQ(after, before);
    }
    out.Write("through the pipe\n");
    out.Flush();
  }
  char got[64] = {};
  ASSERT_EQ(::read(fds[0], got, sizeof got - 1), 17);
  EXPECT_STREQ(got, "through the pipe\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace mirvo
