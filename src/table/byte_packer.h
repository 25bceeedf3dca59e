// Explicit byte order for binary file layouts (shapefile main and index
// files): every number is put and taken byte by byte with shifts, so the
// result does not depend on the machine's own byte order. The reader checks
// every access against the bytes it holds; a read past the end answers 0 and
// marks the view as overrun, so a broken file can never be read out of range.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace stormreach {

inline void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32BE(uint8_t* p, int32_t v) { PutU32BE(p, static_cast<uint32_t>(v)); }
inline void PutI32LE(uint8_t* p, int32_t v) { PutU32LE(p, static_cast<uint32_t>(v)); }
inline void PutF64LE(uint8_t* p, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

inline uint32_t GetU32BE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint32_t GetU32LE(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline double GetF64LE(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t{p[i]} << (8 * i);
  return std::bit_cast<double>(bits);
}

// Bounds-checked view of a file image.
class ByteView {
 public:
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  bool Has(int64_t at, int64_t count) const {
    return at >= 0 && count >= 0 && at <= size() && count <= size() - at;
  }
  bool overrun() const { return overrun_; }
  int32_t I32BE(int64_t at) { return Has(at, 4) ? static_cast<int32_t>(GetU32BE(Ptr(at))) : Miss(); }
  int32_t I32LE(int64_t at) { return Has(at, 4) ? static_cast<int32_t>(GetU32LE(Ptr(at))) : Miss(); }
  double F64LE(int64_t at) { return Has(at, 8) ? GetF64LE(Ptr(at)) : Miss(); }
  // The `count` bytes from `at`, checked once for a run of values read with
  // the Get functions; null (and an overrun) when they are not all there.
  const uint8_t* Block(int64_t at, int64_t count) {
    if (Has(at, count)) return Ptr(at);
    Miss();
    return nullptr;
  }

 private:
  const uint8_t* Ptr(int64_t at) const { return bytes_.data() + at; }
  int32_t Miss() {
    overrun_ = true;
    return 0;
  }
  std::span<const uint8_t> bytes_;
  bool overrun_ = false;
};

}  // namespace stormreach
