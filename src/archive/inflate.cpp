#include "archive/inflate.h"

#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <exception>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// A decode table entry:
//   bits 0-3   bits the code takes (for a link: the primary table's bits)
//   bits 4-7   extra bits that follow (for a link: the subtable's bits)
//   bits 8-11  kind; an entry without a kind is an invalid code
//   bits 16-31 literal byte, length or distance base, or the subtable's first index
constexpr std::uint32_t kLiteral = 0x100;
constexpr std::uint32_t kBase = 0x200;  // a length or a distance
constexpr std::uint32_t kEnd = 0x400;
constexpr std::uint32_t kLink = 0x800;
constexpr std::uint32_t kKinds = kLiteral | kBase | kEnd | kLink;

constexpr std::uint32_t make_entry(std::uint32_t value, std::uint32_t extra, std::uint32_t kind) {
  return value << 16 | kind | extra << 4;
}

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitlenBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kCodelenBits = 7;
// Room for two refills of input, and for three literals, a longest match and a word of overshoot.
constexpr std::ptrdiff_t kFastInput = 16;
constexpr std::ptrdiff_t kFastOutput = 3 + 258 + 8;
constexpr unsigned kLitlenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
// Each code longer than the primary bits can open at most one subtable of at most
// 2^(15 - primary) entries.
constexpr std::size_t kLitlenTableSize =
    (1u << kLitlenBits) + kLitlenSymbols * (1u << (kMaxCodeBits - kLitlenBits));
constexpr std::size_t kDistTableSize =
    (1u << kDistBits) + kDistSymbols * (1u << (kMaxCodeBits - kDistBits));

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                     4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                     9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodelenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol decodes to, before the code length is added. Symbols 286, 287 and the
// distances 30, 31 exist only in the fixed code and are invalid.
constexpr std::array<std::uint32_t, kLitlenSymbols> litlen_values() {
  std::array<std::uint32_t, kLitlenSymbols> v{};
  for (unsigned s = 0; s < 256; ++s) v[s] = make_entry(s, 0, kLiteral);
  v[256] = make_entry(0, 0, kEnd);
  for (unsigned s = 257; s < 286; ++s)
    v[s] = make_entry(kLengthBase[s - 257], kLengthExtra[s - 257], kBase);
  return v;
}
constexpr std::array<std::uint32_t, kDistSymbols> dist_values() {
  std::array<std::uint32_t, kDistSymbols> v{};
  for (unsigned s = 0; s < 30; ++s) v[s] = make_entry(kDistBase[s], kDistExtra[s], kBase);
  return v;
}
constexpr auto kLitlenValues = litlen_values();
constexpr auto kDistValues = dist_values();

std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) r = r << 1 | (code & 1);
  return r;
}

// Builds a canonical Huffman decode table. Over-subscribed lengths are refused, and so are
// incomplete ones, except a lone code of length 1 where `lone_allowed` (as zlib accepts).
// No lengths at all give a table of invalid entries.
bool build_table(const std::uint8_t* lengths, unsigned count, const std::uint32_t* values,
                 unsigned primary_bits, std::uint32_t* table, bool lone_allowed) {
  unsigned per_length[kMaxCodeBits + 1] = {};
  for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  unsigned max_length = kMaxCodeBits;
  while (max_length > 0 && per_length[max_length] == 0) --max_length;
  const std::size_t primary_size = std::size_t{1} << primary_bits;
  if (max_length == 0) {
    std::memset(table, 0, primary_size * sizeof *table);
    return true;
  }
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - static_cast<int>(per_length[len]);
    if (left < 0) return false;
  }
  if (left > 0) {
    if (!lone_allowed || max_length != 1) return false;
    std::memset(table, 0, primary_size * sizeof *table);
  }

  // Symbols sorted by code length, then by value: their canonical order.
  unsigned offset[kMaxCodeBits + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeBits; ++len)
    offset[len + 1] = offset[len] + per_length[len];
  std::uint16_t sorted[kLitlenSymbols];
  for (unsigned s = 0; s < count; ++s)
    if (lengths[s]) sorted[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);

  std::uint32_t code = 0;
  unsigned i = 0;
  std::size_t next_sub = primary_size;
  std::uint32_t sub_prefix = ~0u;
  std::size_t sub_start = 0;
  unsigned sub_bits = 0;
  for (unsigned len = 1; len <= max_length; ++len) {
    for (unsigned n = 0; n < per_length[len]; ++n, ++i, ++code) {
      const std::uint32_t entry = values[sorted[i]];
      const std::uint32_t reversed = reverse_bits(code, len);
      if (len <= primary_bits) {
        const std::uint32_t e = entry | len;
        for (std::size_t k = reversed; k < primary_size; k += std::size_t{1} << len) table[k] = e;
        continue;
      }
      const std::uint32_t prefix = reversed & static_cast<std::uint32_t>(primary_size - 1);
      if (prefix != sub_prefix) {
        // A subtable wide enough for every code sharing this prefix.
        sub_bits = len - primary_bits;
        int room = 1 << sub_bits;
        for (unsigned l = len; l < max_length; ++l) {
          // The codes still to place.
          room -= static_cast<int>(l == len ? per_length[l] - n : per_length[l]);
          if (room <= 0) break;
          ++sub_bits;
          room <<= 1;
        }
        sub_prefix = prefix;
        sub_start = next_sub;
        next_sub += std::size_t{1} << sub_bits;
        std::memset(table + sub_start, 0, (std::size_t{1} << sub_bits) * sizeof *table);
        table[prefix] =
            make_entry(static_cast<std::uint32_t>(sub_start), sub_bits, kLink) | primary_bits;
      }
      const std::uint32_t e = entry | (len - primary_bits);
      for (std::size_t k = reversed >> primary_bits; k < (std::size_t{1} << sub_bits);
           k += std::size_t{1} << (len - primary_bits))
        table[sub_start + k] = e;
    }
    code <<= 1;
  }
  return true;
}

class Inflater {
 public:
  // With `stop`, decoding also ends at the first block boundary at or past that input byte.
  Inflater(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
           std::size_t stop = SIZE_MAX)
      : in_begin_(in.data()),
        in_(in.data()),
        in_end_(in.data() + in.size()),
        out_start_(out.data()),
        out_(out.data()),
        out_end_(out.data() + out.size()),
        stop_(stop) {}

  // Whether the last run ended at a block boundary exactly on `stop`.
  bool reached_stop() const { return reached_stop_; }
  // After a complete run: where the final block's header starts and where the block ends.
  FinalBlock final_block() const { return {final_header_bit_, bit_position()}; }

  InflateResult run() {
    InflateStatus status = InflateStatus::Complete;
    for (bool final = false; !final && status == InflateStatus::Complete;) {
      final_header_bit_ = bit_position();
      refill();
      final = bits_ & 1;
      const unsigned type = (bits_ >> 1) & 3;
      consume(3);
      if (type == 0) {
        status = stored_block();
      } else if (type == 1) {
        fixed_tables();
        status = huffman_block();
      } else if (type == 2) {
        status = dynamic_tables();
        if (status == InflateStatus::Complete) status = huffman_block();
      } else {
        status = InflateStatus::Malformed;
      }
      if (stop_ != SIZE_MAX && status == InflateStatus::Complete && !final && !overrun()) {
        const std::size_t bit = bit_position();
        if (bit >= stop_ * 8) {
          reached_stop_ = bit == stop_ * 8;
          return {reached_stop_ ? InflateStatus::Complete : InflateStatus::Malformed,
                  static_cast<std::size_t>(out_ - out_start_)};
        }
      }
    }
    // Whatever went wrong, it came from bits past the end of the input.
    if (overrun()) status = InflateStatus::Truncated;
    return {status, static_cast<std::size_t>(out_ - out_start_)};
  }

 private:
  // Keeps at least 56 bits in the buffer. Past the end of the input zero bytes are fed
  // and counted; consuming any of them means the stream was cut short.
  void refill() {
    if (in_end_ - in_ >= 8) {
      refill_unchecked();
      return;
    }
    while (count_ <= 56) {
      if (in_ < in_end_) {
        bits_ |= std::uint64_t{*in_++} << count_;
      } else {
        ++fed_zeros_;
      }
      count_ += 8;
    }
  }
  void refill_unchecked() {
    std::uint64_t word;
    std::memcpy(&word, in_, 8);  // little-endian targets only
    bits_ |= word << count_;
    in_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  void consume(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  std::uint32_t take(unsigned n) {
    const auto v = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    consume(n);
    return v;
  }
  bool overrun() const { return fed_zeros_ * 8 > count_; }
  // The next bit to decode, counted from the start of the input.
  std::size_t bit_position() const {
    return (static_cast<std::size_t>(in_ - in_begin_) + fed_zeros_) * 8 - count_;
  }
  // Zero bytes fed endlessly still decode to something; stop once they are surely used.
  bool far_past_end() const { return fed_zeros_ > 16; }

  InflateStatus stored_block() {
    consume(count_ & 7);
    refill();
    const std::uint32_t len = take(16);
    const std::uint32_t nlen = take(16);
    if (overrun()) return InflateStatus::Truncated;
    if (len != (~nlen & 0xFFFF)) return InflateStatus::Malformed;
    // Hand the whole bytes still in the buffer back to the input.
    in_ -= (count_ >> 3) - fed_zeros_;
    bits_ = 0;
    count_ = 0;
    fed_zeros_ = 0;
    if (static_cast<std::size_t>(out_end_ - out_) < len) return InflateStatus::TooLong;
    if (static_cast<std::size_t>(in_end_ - in_) < len) return InflateStatus::Truncated;
    if (len > 0) std::memcpy(out_, in_, len);  // an empty buffer may have no address
    out_ += len;
    in_ += len;
    return InflateStatus::Complete;
  }

  void fixed_tables() {
    if (fixed_ready_) return;
    std::uint8_t lengths[kLitlenSymbols + kDistSymbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + kLitlenSymbols, 5, kDistSymbols);
    build_table(lengths, kLitlenSymbols, kLitlenValues.data(), kLitlenBits, litlen_.data(), true);
    build_table(lengths + kLitlenSymbols, kDistSymbols, kDistValues.data(), kDistBits, dist_.data(),
                true);
    fixed_ready_ = true;
  }

  InflateStatus dynamic_tables() {
    fixed_ready_ = false;
    refill();
    const unsigned nlit = take(5) + 257;
    const unsigned ndist = take(5) + 1;
    const unsigned ncode = take(4) + 4;
    if (nlit > 286 || ndist > 30) return InflateStatus::Malformed;

    std::uint8_t code_lengths[19] = {};
    for (unsigned i = 0; i < ncode; ++i) {
      if (count_ < 3) refill();
      code_lengths[kCodelenOrder[i]] = static_cast<std::uint8_t>(take(3));
    }
    static constexpr auto kCodelenValues = [] {
      std::array<std::uint32_t, 19> v{};
      for (unsigned s = 0; s < 19; ++s) v[s] = make_entry(s, 0, kLiteral);
      return v;
    }();
    std::uint32_t codelen_table[1u << kCodelenBits];
    if (!build_table(code_lengths, 19, kCodelenValues.data(), kCodelenBits, codelen_table, false))
      return overrun() ? InflateStatus::Truncated : InflateStatus::Malformed;

    std::uint8_t lengths[kLitlenSymbols + kDistSymbols];
    for (unsigned n = 0; n < nlit + ndist;) {
      refill();
      if (far_past_end()) return InflateStatus::Truncated;
      const std::uint32_t e = codelen_table[bits_ & ((1u << kCodelenBits) - 1)];
      if (!(e & kKinds)) return InflateStatus::Malformed;
      consume(e & 15);
      const unsigned symbol = e >> 16;
      unsigned repeat;
      std::uint8_t value = 0;
      if (symbol < 16) {
        lengths[n++] = static_cast<std::uint8_t>(symbol);
        continue;
      } else if (symbol == 16) {
        if (n == 0) return InflateStatus::Malformed;
        value = lengths[n - 1];
        repeat = 3 + take(2);
      } else if (symbol == 17) {
        repeat = 3 + take(3);
      } else {
        repeat = 11 + take(7);
      }
      if (repeat > nlit + ndist - n) return InflateStatus::Malformed;
      std::memset(lengths + n, value, repeat);
      n += repeat;
    }
    if (overrun()) return InflateStatus::Truncated;
    if (lengths[256] == 0) return InflateStatus::Malformed;
    if (!build_table(lengths, nlit, kLitlenValues.data(), kLitlenBits, litlen_.data(), true) ||
        !build_table(lengths + nlit, ndist, kDistValues.data(), kDistBits, dist_.data(), true))
      return InflateStatus::Malformed;
    return InflateStatus::Complete;
  }

  InflateStatus huffman_block() {
    for (;;) {
      // Far from both ends nothing needs checking but the distance.
      while (in_end_ - in_ >= kFastInput && out_end_ - out_ >= kFastOutput) {
        refill_unchecked();
        std::uint32_t e = litlen_entry();
        if (e & kLiteral) {
          // 56 bits hold three literal codes of at most 15 bits each.
          consume(e & 15);
          *out_++ = static_cast<std::uint8_t>(e >> 16);
          e = litlen_entry();
          if (!(e & kLiteral)) goto length_or_end;
          consume(e & 15);
          *out_++ = static_cast<std::uint8_t>(e >> 16);
          e = litlen_entry();
          if (!(e & kLiteral)) goto length_or_end;
          consume(e & 15);
          *out_++ = static_cast<std::uint8_t>(e >> 16);
          continue;
        }
      length_or_end:
        if (!(e & kBase)) {
          if (!(e & kEnd)) return InflateStatus::Malformed;
          consume(e & 15);
          return InflateStatus::Complete;
        }
        if (count_ < 48) refill_unchecked();
        std::uint32_t length, distance;
        if (!read_match(e, length, distance)) return InflateStatus::Malformed;
        if (distance > static_cast<std::size_t>(out_ - out_start_)) return InflateStatus::Malformed;
        copy_match(length, distance, kFastOutput);
      }

      // Near either end: every byte and every bit is checked.
      refill();
      std::uint32_t e = litlen_entry();
      if (e & kLiteral) {
        consume(e & 15);
        if (out_ == out_end_) return InflateStatus::TooLong;
        *out_++ = static_cast<std::uint8_t>(e >> 16);
        if (far_past_end()) return InflateStatus::Truncated;
        continue;
      }
      if (!(e & kBase)) {
        if (!(e & kEnd)) return InflateStatus::Malformed;
        consume(e & 15);
        return InflateStatus::Complete;
      }
      // 56 bits hold the longest length and distance with their extra bits (48).
      std::uint32_t length, distance;
      if (!read_match(e, length, distance)) return InflateStatus::Malformed;
      if (far_past_end()) return InflateStatus::Truncated;
      if (distance > static_cast<std::size_t>(out_ - out_start_)) return InflateStatus::Malformed;
      const std::size_t room = static_cast<std::size_t>(out_end_ - out_);
      if (length > room) return InflateStatus::TooLong;
      copy_match(length, distance, room);
    }
  }

  // The entry for the next code, following a link to a second-level table; the link's
  // bits are consumed, the code's own are not.
  std::uint32_t entry(const std::uint32_t* table, unsigned primary_bits) {
    std::uint32_t e = table[bits_ & ((1u << primary_bits) - 1)];
    if (e & kLink) [[unlikely]] {
      consume(primary_bits);
      e = table[(e >> 16) + (bits_ & ((1u << ((e >> 4) & 15)) - 1))];
    }
    return e;
  }
  std::uint32_t litlen_entry() { return entry(litlen_.data(), kLitlenBits); }

  // The length whose code `e` is next, then the distance; false for an invalid distance code.
  bool read_match(std::uint32_t e, std::uint32_t& length, std::uint32_t& distance) {
    consume(e & 15);
    length = (e >> 16) + take((e >> 4) & 15);
    const std::uint32_t d = entry(dist_.data(), kDistBits);
    if (!(d & kBase)) return false;
    consume(d & 15);
    distance = (d >> 16) + take((d >> 4) & 15);
    return true;
  }

  void copy_match(std::uint32_t length, std::uint32_t distance, std::size_t room) {
    std::uint8_t* dst = out_;
    const std::uint8_t* src = out_ - distance;
    std::uint8_t* const end = out_ + length;
    out_ = end;
    if (distance >= 8 && room >= length + 8u) {
      // Whole words, overshooting by up to 7 bytes that later output overwrites.
      do {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
      } while (dst < end);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      while (dst < end) *dst++ = *src++;
    }
  }

  const std::uint8_t* const in_begin_;
  const std::uint8_t* in_;
  const std::uint8_t* const in_end_;
  std::uint8_t* const out_start_;
  std::uint8_t* out_;
  std::uint8_t* const out_end_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  std::size_t fed_zeros_ = 0;
  const std::size_t stop_;
  bool reached_stop_ = false;
  std::size_t final_header_bit_ = 0;
  bool fixed_ready_ = false;
  // 43 KB of tables, too much for the stack of whichever thread inflates: Inflaters live on
  // the heap.
  std::array<std::uint32_t, kLitlenTableSize> litlen_;
  std::array<std::uint32_t, kDistTableSize> dist_;
};

// Where an empty stored block ends: "00 00 FF FF" after a byte-aligned header. Such a
// boundary may also be a chance match inside compressed data; decoding tells them apart.
std::vector<std::size_t> empty_stored_block_ends(std::span<const std::uint8_t> in) {
  std::vector<std::size_t> ends;
  const std::uint8_t* p = in.data();
  const std::uint8_t* const end = in.data() + in.size();
  while (end - p >= 4) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
    if (!p || end - p < 2) break;
    if (p[1] == 0xFF && p - in.data() >= 2 && p[-1] == 0 && p[-2] == 0) {
      ends.push_back(static_cast<std::size_t>(p + 2 - in.data()));
      p += 2;
    } else {
      ++p;
    }
  }
  return ends;
}

struct Segment {
  std::size_t in_start;   // byte where the segment's first block starts
  std::size_t in_stop;    // byte where the next segment starts (SIZE_MAX for the last)
  std::size_t out_start;  // its first output byte
  std::size_t out_size;   // the output it must give exactly
  bool ok = false;
};

void inflate_segment(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, Segment& seg) {
  const bool last = seg.in_stop == SIZE_MAX;
  auto inflater =
      std::make_unique<Inflater>(in.subspan(seg.in_start), out.subspan(seg.out_start, seg.out_size),
                                 last ? SIZE_MAX : seg.in_stop - seg.in_start);
  const InflateResult r = inflater->run();
  seg.ok = r.status == InflateStatus::Complete && r.produced == seg.out_size &&
           (last || inflater->reached_stop());
}

}  // namespace

InflateResult inflate_raw_pieces(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                 std::size_t piece_size, unsigned threads) {
  if (threads < 2 || piece_size == 0 || out.size() <= piece_size) return inflate_raw(in, out);
  const std::size_t pieces = (out.size() + piece_size - 1) / piece_size;

  // The k-th boundary found is taken for the end of the k-th piece; segments then start
  // at chosen boundaries, spread evenly over the output.
  const std::vector<std::size_t> ends = empty_stored_block_ends(in);
  std::vector<Segment> segments;
  segments.push_back({0, SIZE_MAX, 0, 0});
  for (unsigned i = 1; i < threads; ++i) {
    const std::size_t k = pieces * i / threads;
    if (k == 0 || k > ends.size() || k * piece_size >= out.size()) continue;
    if (segments.back().out_start >= k * piece_size) continue;
    segments.push_back({ends[k - 1], SIZE_MAX, k * piece_size, 0});
  }
  if (segments.size() < 2) return inflate_raw(in, out);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    segments[i].in_stop = last ? SIZE_MAX : segments[i + 1].in_start;
    segments[i].out_size = (last ? out.size() : segments[i + 1].out_start) - segments[i].out_start;
  }

  // Each segment writes only its own part of the buffer and reads no output before its start.
  // Without threads (refused by the system, or no memory for them) the plain path serves.
  std::vector<std::thread> workers;
  bool started = true;
  try {
    workers.reserve(segments.size() - 1);
    for (std::size_t i = 1; i < segments.size(); ++i)
      workers.emplace_back(inflate_segment, in, out, std::ref(segments[i]));
  } catch (const std::exception&) {
    started = false;
  }
  if (started) inflate_segment(in, out, segments[0]);
  for (auto& w : workers) w.join();

  bool all_ok = started;
  for (const auto& seg : segments) all_ok = all_ok && seg.ok;
  if (all_ok) return {InflateStatus::Complete, out.size(), static_cast<unsigned>(segments.size())};
  // Not pieces after all, or a damaged stream: decode it plainly, which also names the fault.
  return inflate_raw(in, out);
}

std::optional<FinalBlock> find_final_block(std::span<const std::uint8_t> in,
                                           std::span<std::uint8_t> scratch) {
  auto inflater = std::make_unique<Inflater>(in, scratch);
  const InflateResult r = inflater->run();
  if (r.status != InflateStatus::Complete || r.produced != scratch.size()) return std::nullopt;
  return inflater->final_block();
}

InflateResult inflate_raw(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  auto inflater = std::make_unique<Inflater>(in, out);
  return inflater->run();
}

}  // namespace velmora
