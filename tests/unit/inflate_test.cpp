// The inflater against zlib: zlib compresses, ours must give the bytes back; hand-made
// streams check each way a stream can be wrong, and zlib must agree on every verdict.
#include "archive/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/zlib_reference.h"

namespace velmora {
namespace {

using testing::zlib_completes;
using Bytes = std::vector<std::uint8_t>;

// Compresses data into a raw DEFLATE stream with the given level, strategy and memory level. When
// flush_every is nonzero, the input goes in pieces of that size, and every piece but the last ends
// with Z_SYNC_FLUSH, which puts an empty stored block and byte alignment inside the stream.
Bytes deflate_with(const Bytes& data, int level, int strategy, int mem_level = 8,
                   std::size_t flush_every = 0) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, strategy) != Z_OK)
    throw std::runtime_error("init");
  // Each sync flush adds a few bytes, so 8 bytes per flush are reserved on top of deflateBound and
  // a 64-byte margin, all in one output buffer that every call shares.
  Bytes out(deflateBound(&z, data.size()) + 64 + (flush_every ? data.size() / flush_every * 8 : 0));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  std::size_t pos = 0;
  // The do-while runs once even for empty input, so an empty stream still gets its Z_FINISH and
  // its final block.
  do {
    const std::size_t piece =
        flush_every ? std::min(flush_every, data.size() - pos) : data.size() - pos;
    z.next_in = const_cast<Bytef*>(data.data() + pos);
    z.avail_in = static_cast<uInt>(piece);
    pos += piece;
    // Only the call that takes the last piece finishes the stream. It must return Z_STREAM_END,
    // and the earlier calls Z_OK; any other result throws.
    const int flush = pos == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
    const int rc = deflate(&z, flush);
    if (rc != (flush == Z_FINISH ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate");
  } while (pos < data.size());
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Text-like bytes drawn from a fixed word list that includes multi-byte UTF-8 and CRLF, picked by
// a linear congruential generator so that a seed always gives the same bytes. The last word is cut
// to reach exactly n.
Bytes text_like(std::size_t n, unsigned seed) {
  static const char* words[] = {"velmora ",      "planète ", "anneau ",     "fichier ",
                                "installation ", "\r\n",     "{\"name\": ", "0x7fff, ",
                                "désinstaller ", "électron "};
  Bytes out;
  std::uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245 + 12345;
    const char* w = words[(x >> 16) % 10];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

Bytes random_bytes(std::size_t n, unsigned seed) {
  Bytes out(n);
  std::uint32_t x = seed;
  // Only the top byte of each step is kept, since the low bits of such a power-of-two generator
  // repeat with short periods.
  for (auto& b : out) b = static_cast<std::uint8_t>((x = x * 1664525 + 1013904223) >> 24);
  return out;
}

// Short repeating patterns: matches at distances 1 to 7, copied over themselves.
Bytes short_periods(std::size_t n) {
  Bytes out;
  // The period goes 1, 2, …, 7, 1, … and each run is at most 3000 bytes, so one full cycle is
  // 21000 bytes and 60000 bytes cover it almost three times.
  for (unsigned period = 1; out.size() < n; period = period % 7 + 1)
    for (unsigned i = 0; i < 3000 && out.size() < n; ++i)
      out.push_back(static_cast<std::uint8_t>('a' + i % period));
  return out;
}

// One rare byte among frequent ones: long codes that need a second-level table.
Bytes skewed(std::size_t n) {
  Bytes out(n);
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525 + 1013904223;
    const unsigned r = x >> 16;
    // About one byte in 4096 is a rare value from 200 to 249. Of the rest, two thirds are 'e' and
    // one third is spread over 'a' to 't'.
    out[i] = static_cast<std::uint8_t>(r % 4096 == 0 ? 200 + r % 50
                                                     : (r % 3 ? 'e' : 'a' + (r >> 3) % 20));
  }
  return out;
}

// Repeats of a random block 30,000 bytes back: distances near the 32 KiB limit.
Bytes far_repeats(std::size_t n) {
  // The block is shorter than the 32 KiB window, so each repeat can match the copy before it at
  // distance 30000.
  Bytes block = random_bytes(30000, 3);
  Bytes out;
  while (out.size() < n) out.insert(out.end(), block.begin(), block.end());
  out.resize(n);
  return out;
}

TEST(Inflate, GivesBackWhatZlibCompressed) {
  struct Data {
    const char* what;
    Bytes bytes;
  };
  // The data sets cover an empty stream, a lone byte, text, incompressible bytes, self-overlapping
  // matches, rare long codes and distances near the window limit.
  const std::vector<Data> data = {
      {"empty", {}},
      {"one byte", {'x'}},
      {"text", text_like(200000, 1)},
      {"random", random_bytes(100000, 2)},
      {"short periods", short_periods(60000)},
      {"skewed", skewed(300000)},
      {"far repeats", far_repeats(150000)},
  };
  struct Mode {
    const char* what;
    int level, strategy, mem_level;
    std::size_t flush_every;
  };
  // The modes give stored blocks (level 0), fixed codes, dynamic codes at two levels, Huffman-only
  // and run-length matching, memory level 1, and sync flushes every 7777 bytes.
  const std::vector<Mode> modes = {
      {"level 9", 9, Z_DEFAULT_STRATEGY, 8, 0},
      {"level 1", 1, Z_DEFAULT_STRATEGY, 8, 0},
      {"stored", 0, Z_DEFAULT_STRATEGY, 8, 0},
      {"fixed codes", 9, Z_FIXED, 8, 0},
      {"huffman only", 6, Z_HUFFMAN_ONLY, 8, 0},
      {"run lengths", 6, Z_RLE, 8, 0},
      {"small blocks", 6, Z_DEFAULT_STRATEGY, 1, 0},
      {"sync flushes", 6, Z_DEFAULT_STRATEGY, 8, 7777},
  };
  // Every data set goes through every mode and must come back with status Complete, the exact size
  // and identical bytes.
  for (const auto& d : data) {
    for (const auto& m : modes) {
      SCOPED_TRACE(std::string(d.what) + ", " + m.what);
      const Bytes stream = deflate_with(d.bytes, m.level, m.strategy, m.mem_level, m.flush_every);
      // The buffer has exactly the expected size; for the empty set it is zero bytes, and a stream
      // that only ends must still complete in it.
      Bytes out(d.bytes.size());
      const InflateResult r = inflate_raw(stream, out);
      ASSERT_EQ(r.status, InflateStatus::Complete);
      ASSERT_EQ(r.produced, d.bytes.size());
      ASSERT_TRUE(out == d.bytes);
    }
  }
}

TEST(Inflate, NeverWritesPastTheBufferAndReportsTheExcess) {
  const Bytes original = short_periods(20000);
  for (const Bytes& stream :
       {deflate_with(original, 9, Z_DEFAULT_STRATEGY), deflate_with(original, 0, 0)}) {
    // Limits run from 0 to one byte short of the output. 2999 and 3001 fall on either side of the
    // first run boundary of short_periods, whose first run is 3000 bytes.
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2999}, std::size_t{3001},
                              original.size() - 9, original.size() - 1}) {
      SCOPED_TRACE(limit);
      // The span handed over is `limit` bytes, but the buffer is 64 bytes longer and filled with
      // 0xA5, so any write past the limit shows as a changed byte in the tail.
      Bytes buffer(limit + 64, 0xA5);
      const InflateResult r = inflate_raw(stream, std::span<std::uint8_t>(buffer.data(), limit));
      EXPECT_EQ(r.status, InflateStatus::TooLong);
      EXPECT_LE(r.produced, limit);
      for (std::size_t i = limit; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
      // zlib, given the same limit, must also fail to finish.
      EXPECT_FALSE(zlib_completes(stream, limit));
    }
    // A larger buffer: the stream ends early and says how much it wrote.
    Bytes roomy(original.size() + 100);
    const InflateResult r = inflate_raw(stream, roomy);
    // Spare room is fine: produced is the real output size, not the buffer size.
    EXPECT_EQ(r.status, InflateStatus::Complete);
    EXPECT_EQ(r.produced, original.size());
  }
}

TEST(Inflate, EveryCutShortStreamFailsAndTrailingBytesAreIgnored) {
  const Bytes original = text_like(5000, 9);
  for (const Bytes& whole : {deflate_with(original, 9, Z_DEFAULT_STRATEGY),
                             deflate_with(original, 9, Z_FIXED), deflate_with(original, 0, 0)}) {
    Bytes out(original.size());
    // Every proper prefix, from empty to one byte short, must fail with a status other than
    // Complete or TooLong. The buffer holds the whole output, so the cause is the missing input
    // and never a lack of room.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      const InflateResult r = inflate_raw(part, out);
      ASSERT_NE(r.status, InflateStatus::Complete) << "cut at " << cut;
      ASSERT_NE(r.status, InflateStatus::TooLong) << "cut at " << cut;
    }
    Bytes padded = whole;
    // Bytes after the final block are never needed: the padded stream still gives Complete and the
    // original output.
    padded.insert(padded.end(), {0xFF, 0x00, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const InflateResult r = inflate_raw(padded, out);
    EXPECT_EQ(r.status, InflateStatus::Complete);
    EXPECT_TRUE(out == original);
  }
}

// Writes DEFLATE bits: fields least significant bit first, Huffman codes most significant first.
class BitWriter {
 public:
  // Writes the low n bits of value, least significant first, which is how DEFLATE stores header
  // fields and extra bits.
  BitWriter& bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) put((value >> i) & 1);
    return *this;
  }
  // Writes an n-bit Huffman code, most significant bit first: code(0b101, 3) puts 1, 0, 1 in
  // stream order.
  BitWriter& code(std::uint32_t code, unsigned n) {
    for (unsigned i = n; i-- > 0;) put((code >> i) & 1);
    return *this;
  }
  // Pads with zero bits to the next byte boundary, where a stored block's length fields must
  // start.
  BitWriter& align() {
    while (used_ % 8) put(0);
    return *this;
  }
  // Aligns first so that each listed byte lands whole; used below for the length fields and the
  // raw data of stored blocks.
  BitWriter& bytes(std::initializer_list<std::uint8_t> list) {
    align();
    for (auto b : list) bits(b, 8);
    return *this;
  }
  Bytes done() const { return out_; }

 private:
  // used_ counts all bits written. A new zero byte starts at every multiple of 8, and each byte
  // fills from bit 0 upward.
  void put(unsigned bit) {
    if (used_ % 8 == 0) out_.push_back(0);
    out_.back() |= static_cast<std::uint8_t>(bit << (used_ % 8));
    ++used_;
  }
  Bytes out_;
  std::size_t used_ = 0;
};

// Canonical Huffman codes from code lengths: shorter lengths first, and within one length in
// symbol order, with the code shifted left at each new length. For example, lengths {1,0,2,2} give
// 0, nothing, 2 and 3, that is 0, 10 and 11. A symbol of length 0 keeps code 0 and is never
// written.
std::vector<std::uint32_t> canonical(const std::vector<unsigned>& lengths) {
  std::vector<std::uint32_t> codes(lengths.size());
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= 15; ++len, code <<= 1)
    for (std::size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = code++;
  return codes;
}

// A dynamic block header; the code lengths are sent with a code where 0-15 take 4 bits,
// so `sequence` may hold any of them, plus 16 when `with_repeat` gives symbol 16 a code.
void dynamic_header(BitWriter& w, bool final, unsigned nlit, unsigned ndist,
                    const std::vector<unsigned>& sequence, bool with_repeat = false) {
  // BFINAL, block type 2 (dynamic), HLIT, HDIST, then HCLEN 15, which announces all 19 code-length
  // code lengths.
  w.bits(final, 1).bits(2, 2).bits(nlit - 257, 5).bits(ndist - 1, 5).bits(19 - 4, 4);
  // Sixteen symbols of 4 bits fill the code exactly; 16, 17 and 18 are left without a code.
  std::vector<unsigned> cl(19, 4);
  cl[16] = cl[17] = cl[18] = 0;
  // Taking 15 and 16 to 5 bits splits one 4-bit code in two, so the code stays complete. Symbols 0
  // to 14 keep codes 0 to 14, and 15 and 16 get 30 and 31 on 5 bits.
  if (with_repeat) cl[15] = 5, cl[16] = 5;  // 15 and 16 share the last 4-bit slot
  static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  // Each length is sent in 3 bits, in DEFLATE's fixed permutation order.
  for (unsigned s : order) w.bits(cl[s], 3);
  const auto codes = canonical(cl);
  for (unsigned s : sequence) {
    w.code(codes[s], cl[s]);
    // Symbol 16 carries 2 extra bits, and 0 means repeat the previous length 3 times.
    if (s == 16) w.bits(0, 2);
  }
}

// The dynamic header sends the literal/length and the distance code lengths as one run, so they
// are joined here.
std::vector<unsigned> lengths_sequence(std::vector<unsigned> litlen, std::vector<unsigned> dist) {
  litlen.insert(litlen.end(), dist.begin(), dist.end());
  return litlen;
}

TEST(Inflate, HandMadeStreamsGetZlibsVerdict) {
  struct Case {
    const char* what;
    Bytes stream;
    InflateStatus status;
    std::string output;  // when complete
  };
  std::vector<Case> cases;
  // LEN 5, then NLEN 0xFFFA, its one's complement, then the five data bytes.
  cases.push_back(
      {"stored",
       BitWriter().bits(1, 1).bits(0, 2).bytes({5, 0, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}).done(),
       InflateStatus::Complete, "hello"});
  // NLEN 0 is not the complement of LEN 5.
  cases.push_back({"stored, lengths disagree",
                   BitWriter().bits(1, 1).bits(0, 2).bytes({5, 0, 0, 0, 'h'}).done(),
                   InflateStatus::Malformed, ""});
  // The header promises 5 bytes but only one follows, which must read as Truncated rather than
  // Malformed.
  cases.push_back({"stored, data cut short",
                   BitWriter().bits(1, 1).bits(0, 2).bytes({5, 0, 0xFA, 0xFF, 'h'}).done(),
                   InflateStatus::Truncated, ""});
  // Block type 3 is reserved; the 13 zero bits only give the decoder more input to read.
  cases.push_back({"block type 3", BitWriter().bits(1, 1).bits(3, 2).bits(0, 13).done(),
                   InflateStatus::Malformed, ""});
  // Fixed code: 'a' (0x30 + 0x61, 8 bits), length 3 (symbol 257, 7 bits), then a distance.
  auto fixed = [](unsigned dist_code) {
    return BitWriter()
        .bits(1, 1)
        .bits(1, 2)
        .code(0x30 + 'a', 8)
        .code(1, 7)
        .code(dist_code, 5)
        .code(0, 7)
        .done();
  };
  // Distance code 0 is distance 1, so the length-3 copy overlaps its own output and 'a' becomes
  // "aaaa".
  cases.push_back(
      {"fixed, distance 1 copies the last byte", fixed(0), InflateStatus::Complete, "aaaa"});
  // Distance code 1 is distance 2, which reaches one byte before anything was written.
  cases.push_back(
      {"fixed, distance before the output start", fixed(1), InflateStatus::Malformed, ""});
  // The fixed code has 5-bit codes for 30 and 31, but neither stands for a distance.
  cases.push_back({"fixed, distance code 30", fixed(30), InflateStatus::Malformed, ""});
  // In the fixed code, the 8-bit codes from 0xC0 cover symbols 280 to 287, so 0xC0 + 6 is symbol
  // 286, which is never valid in data.
  cases.push_back({"fixed, length symbol 286",
                   BitWriter().bits(1, 1).bits(1, 2).code(0xC0 + 6, 8).code(0, 7).done(),
                   InflateStatus::Malformed, ""});
  // BFINAL is 0, so after this block ends the decoder needs another block header and finds no
  // input.
  cases.push_back({"non-final empty block, then the end of the input",
                   BitWriter().bits(0, 1).bits(1, 2).code(0, 7).done(), InflateStatus::Truncated,
                   ""});

  // Dynamic: only 'a' (1 bit) and end of block (1 bit); one distance code.
  std::vector<unsigned> lit(257, 0);
  // Two 1-bit codes make a complete code; in canonical order 'a' gets 0 and end of block gets 1.
  lit['a'] = 1, lit[256] = 1;
  {
    BitWriter w;
    // The case expects Complete, so a distance code made of a single 1-bit code must be accepted.
    dynamic_header(w, true, 257, 1, lengths_sequence(lit, {1}));
    // Two 'a' literals, then end of block; the distance code is never used.
    w.code(0, 1).code(0, 1).code(1, 1);
    cases.push_back({"dynamic", w.done(), InflateStatus::Complete, "aa"});
  }
  {
    std::vector<unsigned> only_end(257, 0);
    only_end[256] = 1;
    BitWriter w;
    // A lone 1-bit end-of-block code with no distance codes must still give a complete, empty
    // block.
    dynamic_header(w, true, 257, 1, lengths_sequence(only_end, {0}));
    w.code(0, 1);
    cases.push_back({"dynamic, a lone end-of-block code", w.done(), InflateStatus::Complete, ""});
  }
  {
    std::vector<unsigned> incomplete(257, 0);
    // Two 2-bit codes fill only half of the code space; this case expects Malformed for that.
    incomplete['a'] = 2, incomplete[256] = 2;
    BitWriter w;
    dynamic_header(w, true, 257, 1, lengths_sequence(incomplete, {1}));
    w.code(0, 2).code(1, 2);
    cases.push_back({"dynamic, incomplete code", w.done(), InflateStatus::Malformed, ""});
  }
  {
    std::vector<unsigned> over(257, 0);
    // Three 1-bit codes need more than the two such codes that exist.
    over['a'] = 1, over['b'] = 1, over[256] = 1;
    BitWriter w;
    dynamic_header(w, true, 257, 1, lengths_sequence(over, {1}));
    w.code(0, 8);
    cases.push_back({"dynamic, over-subscribed code", w.done(), InflateStatus::Malformed, ""});
  }
  {
    std::vector<unsigned> no_end(257, 0);
    // The code is complete, but without symbol 256 the block could never end.
    no_end['a'] = 1, no_end['b'] = 1;
    BitWriter w;
    dynamic_header(w, true, 257, 1, lengths_sequence(no_end, {1}));
    w.code(0, 8);
    cases.push_back({"dynamic, no end-of-block code", w.done(), InflateStatus::Malformed, ""});
  }
  {
    BitWriter w;
    // The only length sent is a repeat code 16, with no earlier length for it to copy.
    dynamic_header(w, true, 257, 1, {16}, true);
    w.code(0, 16);
    cases.push_back(
        {"dynamic, repeat with nothing before", w.done(), InflateStatus::Malformed, ""});
  }
  {
    BitWriter w;
    // HLIT 30 announces 287 literal/length codes, one more than the 286 allowed; the zero bits
    // after it only give the header more to read.
    w.bits(1, 1).bits(2, 2).bits(287 - 257, 5).bits(0, 5).bits(0, 4).bits(0, 24);
    cases.push_back({"dynamic, 287 length codes", w.done(), InflateStatus::Malformed, ""});
  }
  {
    BitWriter w;
    // HDIST 30 announces 31 distance codes, one more than the 30 allowed.
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(31 - 1, 5).bits(0, 4).bits(0, 24);
    cases.push_back({"dynamic, 31 distance codes", w.done(), InflateStatus::Malformed, ""});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 64 bytes are more than any expected output, so a verdict here comes from the stream and
    // never from room; zlib gets the same limit.
    Bytes out(64);
    const InflateResult r = inflate_raw(c.stream, out);
    EXPECT_EQ(r.status, c.status);
    Bytes zout;
    const bool zlib_ok = zlib_completes(c.stream, out.size(), &zout);
    // zlib must complete exactly when the case expects Complete and, in that case, must produce
    // the same text.
    EXPECT_EQ(zlib_ok, c.status == InflateStatus::Complete);
    if (c.status == InflateStatus::Complete) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.produced)),
                c.output);
      EXPECT_EQ(std::string(zout.begin(), zout.end()), c.output);
    }
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A stream of independent pieces as the archive builder writes them: a full flush after
// every `piece` bytes ends the piece with an empty stored block and forgets the window.
Bytes deflate_pieces(const Bytes& data, std::size_t piece, int flush = Z_FULL_FLUSH) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Each flush adds an empty stored block and alignment, so 16 bytes per piece are reserved beyond
  // deflateBound.
  Bytes out(deflateBound(&z, data.size()) + data.size() / piece * 16 + 64);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t pos = 0; pos < data.size(); pos += piece) {
    const std::size_t n = std::min(piece, data.size() - pos);
    z.next_in = const_cast<Bytef*>(data.data() + pos);
    z.avail_in = static_cast<uInt>(n);
    // Every piece but the last ends with `flush`, a full flush unless the caller picks another;
    // the call with the last piece finishes the stream.
    deflate(&z, pos + n == data.size() ? Z_FINISH : flush);
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

TEST(InflatePieces, SideBySideGivesThePlainResult) {
  // Ten whole pieces and 123 bytes more, so the last piece is short.
  constexpr std::size_t kPiece = 4096;
  const Bytes text = text_like(10 * kPiece + 123, 4);
  Bytes cut = deflate_pieces(text, kPiece);
  // Dropping the last 10 bytes cuts into the final piece, so the stream cannot finish.
  cut.resize(cut.size() - 10);
  // The stream ends where a piece does; what follows looks like the next pieces.
  Bytes ended = deflate_pieces(Bytes(text.begin(), text.begin() + 3 * kPiece), kPiece);
  const Bytes rest = deflate_pieces(Bytes(text.begin() + 3 * kPiece, text.end()), kPiece);
  // 00 00 FF FF are the length fields of an empty stored block, the bytes a full flush leaves.
  // Placed after a final block, they make the stream that follows look like more pieces.
  ended.insert(ended.end(), {0x00, 0x00, 0xFF, 0xFF});
  ended.insert(ended.end(), rest.begin(), rest.end());
  // Stored data full of the boundary's own bytes: chance boundaries inside a piece.
  Bytes lookalike;
  // The boundary bytes recur every 6 bytes of the data, so places that look like a piece end
  // appear throughout each piece.
  for (std::size_t i = 0; i < 12 * kPiece; ++i) lookalike.push_back("\0\0\xFF\xFFxy"[i % 6]);
  struct Case {
    const char* what;
    Bytes original, stream;
    std::size_t buffer;
    unsigned segments;  // 1: inflated plainly
    bool whole = true;  // gives the original back
  };
  // Only the cases cut every kPiece bytes with full flushes and given a buffer of exact size
  // expect 3 segments. Another piece size, sync flushes, a final block in the middle, a cut or a
  // buffer off by one byte all expect 1.
  const std::vector<Case> cases = {
      {"pieces", text, deflate_pieces(text, kPiece), text.size(), 3},
      {"pieces of another size", text, deflate_pieces(text, kPiece / 2), text.size(), 1},
      {"a final block where a piece ends, then more", text, ended, text.size(), 1, false},
      {"pieces that still refer back", text, deflate_pieces(text, kPiece, Z_SYNC_FLUSH),
       text.size(), 1},
      {"one stream", text, deflate_with(text, 6, Z_DEFAULT_STRATEGY), text.size(), 1},
      {"chance boundaries in stored data", lookalike, deflate_pieces(lookalike, kPiece),
       lookalike.size(), 3},
      {"chance boundaries, stored only", lookalike, deflate_with(lookalike, 0, 0), lookalike.size(),
       1},
      {"the last piece cut short", text, cut, text.size(), 1, false},
      {"a buffer one byte short", text, deflate_pieces(text, kPiece), text.size() - 1, 1, false},
      {"a buffer one byte long", text, deflate_pieces(text, kPiece), text.size() + 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes plain(c.buffer), side(c.buffer);
    const InflateResult p = inflate_raw(c.stream, plain);
    const InflateResult s = inflate_raw_pieces(c.stream, side, kPiece, 3);
    // In every case, failures included, the piece-wise result must match the plain one in status,
    // produced count and written bytes.
    EXPECT_EQ(s.status, p.status);
    EXPECT_EQ(s.produced, p.produced);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(p.produced),
                           side.begin()));
    EXPECT_EQ(s.segments, c.segments);
    if (c.whole) {
      EXPECT_EQ(p.status, InflateStatus::Complete);
      EXPECT_TRUE(plain == c.original);
    }
  }
}

}  // namespace
}  // namespace velmora
