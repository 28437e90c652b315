/*
 * Builds the bytes of hand-made AVI files as nested RIFF chunks and of Matroska files as nested
 * EBML elements, and locates the committed real fixtures. Each builder returns a finished string
 * whose size field is computed from the body it is given, so a file is composed inside out by
 * concatenation, as in Riff(List("hdrl", Avih(...) + VideoList("XVID"))). Only Chunk's Declared
 * size and Open's unknown size let a test write a size that does not match the bytes.
 */
#pragma once
// Byte builders for hand-made AVI and Matroska files, and the folder of the committed real ones.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace media_fixtures {

// KADROLIX_TEST_SOURCE_DIR must be defined wherever this header is compiled.
inline std::filesystem::path DataFolder() { return std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / "intake/data"; }

// ---- RIFF / AVI ----------------------------------------------------------------------------------------

inline std::string Le32(std::uint32_t v) {
  // Least significant byte first: 0x01020304 gives the bytes 04 03 02 01.
  return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}
inline std::string Le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }

// A chunk with its real size (or Declared when given), padded to an even length.
inline std::string Chunk(std::string_view id, std::string_view body, std::int64_t declared = -1) {
  // A negative Declared writes the body's own length; any other value is written as it is, even
  // when it disagrees with the body.
  std::string c = std::string(id) + Le32(declared < 0 ? std::uint32_t(body.size()) : std::uint32_t(declared));
  c += body;
  // The pad byte is not counted in the size field: a 3-byte body gives size 3 and 12 bytes in all.
  if (body.size() & 1) c += '\0';
  return c;
}
inline std::string List(std::string_view type, std::string_view body) {
  return Chunk("LIST", std::string(type) + std::string(body));
}
inline std::string Riff(std::string_view body, std::int64_t declared = -1) {
  return Chunk("RIFF", "AVI " + std::string(body), declared);
}

inline std::string Avih(std::uint32_t usPerFrame, std::uint32_t frames, std::uint32_t streams, std::uint32_t width,
                        std::uint32_t height) {
  // The frame time lands at offset 0, the frame count at 16, the stream count at 24, and the width
  // and height at 32 and 36; the other fields stay zero.
  std::string b = Le32(usPerFrame) + Le32(0) + Le32(0) + Le32(0) + Le32(frames) + Le32(0) + Le32(streams) + Le32(0) +
                  Le32(width) + Le32(height);
  b.resize(56, '\0');
  return Chunk("avih", b);
}
inline std::string Strh(std::string_view type, std::string_view handler) {
  std::string b = std::string(type) + std::string(handler);
  b.resize(56, '\0');
  return Chunk("strh", b);
}
inline std::string AudioStrf(std::uint16_t tag, std::uint16_t channels, std::uint32_t averageBytes) {
  return Chunk("strf", Le16(tag) + Le16(channels) + Le32(44100) + Le32(averageBytes) + Le16(4) + Le16(16) + Le16(0));
}
inline std::string VideoStrf(std::string_view compression) {
  // The frame is always 32 by 24 here, whatever Avih says, and the compression text is cut or
  // zero-filled to fit the 40 bytes.
  std::string b = Le32(40) + Le32(32) + Le32(24) + Le16(1) + Le16(24) + std::string(compression);
  b.resize(40, '\0');
  return Chunk("strf", b);
}
// A stream list padded with Junk bytes of filler, as writers leave room for an index.
inline std::string VideoList(std::string_view handler, std::size_t junk = 0) {
  return List("strl",
              Strh("vids", handler) + VideoStrf(handler) + (junk ? Chunk("JUNK", std::string(junk, '\0')) : ""));
}
inline std::string AudioList(std::uint16_t tag, std::uint16_t channels, std::uint32_t averageBytes,
                             std::size_t junk = 0) {
  return List("strl", Strh("auds", std::string(4, '\0')) + AudioStrf(tag, channels, averageBytes) +
                          (junk ? Chunk("JUNK", std::string(junk, '\0')) : ""));
}

// ---- EBML / Matroska -----------------------------------------------------------------------------------

// An element ID as written (its length marker is part of the value).
inline std::string Id(std::uint32_t id) {
  std::string s;
  // Leading zero bytes are dropped and inner ones kept: 0xAE gives one byte, 0x2AD7B1 three, and
  // an id of 0 an empty string.
  for (int shift = 24; shift >= 0; shift -= 8)
    if (id >> shift || !s.empty()) s += char(id >> shift & 0xFF);
  return s;
}
// A size in Length bytes (the shortest that holds it when 0).
inline std::string Size(std::uint64_t size, int length = 0) {
  // The first length whose range, less its all-ones value, holds Size is taken: 126 fits one byte,
  // 127 needs two, and eight is the most.
  if (length == 0) {
    length = 1;
    while (length < 8 && size >= (std::uint64_t(1) << (7 * length)) - 1) ++length;
  }
  std::string s(length, '\0');
  for (int i = length - 1; i >= 0; --i, size >>= 8) s[i] = char(size & 0xFF);
  // The marker bit sits Length places from the top of the first byte: 127 in two bytes becomes 40
  // 7F.
  s[0] = char(static_cast<unsigned char>(s[0]) | (0x80 >> (length - 1)));
  return s;
}
// Open writes this in place of a length, so a reader must find the element's end from what follows
// it.
inline const std::string kUnknownSize = std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);

inline std::string El(std::uint32_t id, std::string_view body) {
  return Id(id) + Size(body.size()) + std::string(body);
}
inline std::string Open(std::uint32_t id, std::string_view body) { return Id(id) + kUnknownSize + std::string(body); }
inline std::string Uint(std::uint32_t id, std::uint64_t v) {
  std::string b;
  // Big-endian with leading zero bytes dropped, yet at least one byte: 0 gives 00, 1000000 gives
  // 0F 42 40.
  for (int shift = 56; shift >= 0; shift -= 8)
    if (v >> shift || !b.empty() || shift == 0) b += char(v >> shift & 0xFF);
  return El(id, b);
}
inline std::string Float(std::uint32_t id, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string b;
  for (int shift = 56; shift >= 0; shift -= 8) b += char(bits >> shift & 0xFF);
  return El(id, b);
}

inline std::string EbmlHeader(std::string_view docType = "matroska", std::uint64_t version = 4) {
  return El(0x1A45DFA3, Uint(0x4286, 1) + El(0x4282, docType) + Uint(0x4287, version) + Uint(0x4285, 2));
}
inline std::string Segment(std::string_view body) { return El(0x18538067, body); }
inline std::string Info(double duration, std::uint64_t scale = 1000000) {
  return El(0x1549A966, Uint(0x2AD7B1, scale) + Float(0x4489, duration));
}
inline std::string Tracks(std::string_view entries) { return El(0x1654AE6B, entries); }
inline std::string Cluster(std::string_view body = "\xE7\x81\x00") { return El(0x1F43B675, body); }

inline std::string VideoTrack(std::uint64_t number, std::string_view codec, std::uint64_t width, std::uint64_t height) {
  // The Uint of 0x83 is 1 here and 2 in AudioTrack, which tells the two kinds of track apart.
  return El(0xAE,
            Uint(0xD7, number) + Uint(0x83, 1) + El(0x86, codec) + El(0xE0, Uint(0xB0, width) + Uint(0xBA, height)));
}
inline std::string AudioTrack(std::uint64_t number, std::string_view codec, std::uint64_t channels, double rate,
                              std::string_view language = "rus", std::string_view name = "") {
  return El(0xAE, Uint(0xD7, number) + Uint(0x83, 2) + El(0x86, codec) + El(0x22B59C, language) +
                      (name.empty() ? "" : El(0x536E, name)) + El(0xE1, Float(0xB5, rate) + Uint(0x9F, channels)));
}

}  // namespace media_fixtures
