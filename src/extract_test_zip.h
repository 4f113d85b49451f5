// Test-only zip byte builder: writes archives the way an attacker would, field by field.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pelmar::testzip {

// The optional fields change only what the headers claim. The stored payload still comes from
// data, so a declared_size of 5 can sit over 100 real bytes. An unset field falls back to the
// value worked out from data.
struct Entry {
  std::string name;
  std::string data;  // uncompressed content
  bool deflate = false;
  std::optional<std::uint32_t> crc;            // override the header CRC-32
  std::optional<std::uint32_t> declared_size;  // override the uncompressed size
  std::optional<std::uint16_t> method;         // override the method field
  std::uint16_t made_by = 0x0314;              // Unix, version 20
  // The Unix mode sits in the upper 16 bits; 0100644 is a regular file with rw-r--r--.
  std::uint32_t external = 0100644u << 16;
  std::uint16_t flags = 0;
  // An index into the entries given to build. It must name an earlier entry, because offsets are
  // looked up while the list is still being walked.
  std::optional<std::size_t> share_data_of;  // point at another entry's local header
};

struct Options {
  std::string comment;
  std::string trailing;  // bytes after the comment
  std::optional<std::uint16_t> disk_count, total_count;
  std::optional<std::uint32_t> cd_size, cd_offset;
};

// Low byte first, as zip needs: 0x0314 becomes 14 03. Bits above the lowest 16 are dropped.
inline void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Negative window bits give a bare deflate stream without zlib's header and checksum, which is the
// form zip entries hold. The buffer is sized from deflateBound, so a single Z_FINISH call has room
// for the whole stream.
inline std::string raw_deflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Local headers and payloads go straight to out while central records gather in cd, which is
// appended once the entries are done.
inline std::string build(const std::vector<Entry>& entries, const Options& opt = {}) {
  std::string out, cd;
  std::vector<std::uint32_t> offsets;
  std::vector<std::string> payloads;
  for (const auto& e : entries) {
    std::string payload = e.deflate ? raw_deflate(e.data) : e.data;
    std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
    std::uint32_t usize = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    std::uint32_t offset;
    // No local header is written for a sharing entry. Its central record keeps its own name, CRC
    // and method but points at the earlier offset and takes that payload's size.
    if (e.share_data_of) {
      offset = offsets[*e.share_data_of];
      payload = payloads[*e.share_data_of];
    } else {
      offset = static_cast<std::uint32_t>(out.size());
      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, e.flags);
      put16(out, method);
      put16(out, 0);
      // DOS date 1980-01-01: month 1 << 5 | day 1 = 0x21.
      put16(out, 0x21);
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(payload.size()));
      put32(out, usize);
      put16(out, static_cast<std::uint32_t>(e.name.size()));
      put16(out, 0);
      out += e.name;
      out += payload;
    }
    offsets.push_back(offset);
    payloads.push_back(payload);
    put32(cd, 0x02014b50);
    put16(cd, e.made_by);
    put16(cd, 20);
    put16(cd, e.flags);
    put16(cd, method);
    put16(cd, 0);
    put16(cd, 0x21);
    put32(cd, crc);
    put32(cd, static_cast<std::uint32_t>(payload.size()));
    put32(cd, usize);
    put16(cd, static_cast<std::uint32_t>(e.name.size()));
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put32(cd, e.external);
    put32(cd, offset);
    cd += e.name;
  }
  // Taken before cd is appended, so it is where the directory really starts, even when the end
  // record is told otherwise.
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += cd;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  auto n = static_cast<std::uint16_t>(entries.size());
  put16(out, opt.disk_count.value_or(n));
  put16(out, opt.total_count.value_or(n));
  put32(out, opt.cd_size.value_or(static_cast<std::uint32_t>(cd.size())));
  put32(out, opt.cd_offset.value_or(cd_offset));
  put16(out, static_cast<std::uint32_t>(opt.comment.size()));
  out += opt.comment;
  out += opt.trailing;
  return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pelmar::testzip
