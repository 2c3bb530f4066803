/*
 * Assembles a complete PNG in memory without compressing anything. encodeStoredPng lays out the
 * filtered rows, storedZlib wraps them as a zlib stream, and putChunk frames each part with its
 * length and checksum. The two checksums cover different bytes: Adler-32 the raw rows, CRC-32 each
 * chunk's type and data.
 */
#include "support/png_stored.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace curlweave::test {
namespace {

uint32_t crc32(const uint8_t* data, size_t size) {
    // The table holds the CRC of each possible byte, worked out bit by bit on the first call and
    // reused afterwards; the loop below can then take a whole byte per step.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xffu] ^ (crc >> 8);
    return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    // Narrowing to uint8_t keeps the low eight bits of each shift, so 813 comes out as 00 00 03
    // 2d.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Length, type, data, and the CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the CRC must leave the length out. The type must
    // have four characters.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks (at most 65535 bytes each) and its Adler-32.
std::vector<uint8_t> storedZlib(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    uint32_t a = 1;
    uint32_t b = 0;
    size_t n = 0;
    // 78861 raw bytes make a block of 65535 marked 0 and one of 13326 marked 1. The raw data must
    // not be empty, as the final block is written inside this loop.
    for (size_t at = 0; at < raw.size(); at += n) {
        n = std::min<size_t>(raw.size() - at, 65535);
        const uint16_t len = static_cast<uint16_t>(n);
        // A stored block carries its length and the complement of it, both low byte first: length
        // 5 gives 05 00 fa ff.
        const uint16_t nlen = static_cast<uint16_t>(~len);
        out.push_back(at + n == raw.size() ? 1 : 0);  // the last block is marked final
        out.insert(out.end(), {static_cast<uint8_t>(len & 0xffu), static_cast<uint8_t>(len >> 8),
                               static_cast<uint8_t>(nlen & 0xffu), static_cast<uint8_t>(nlen >> 8)});
        for (size_t i = at; i < at + n; ++i) {
            // Reducing at every byte keeps both sums below 65521, so they fit the two 16-bit
            // halves joined at the end. The bytes 00 11 22 33 44 give a = 0xab and b = 0x159,
            // written as 01 59 00 ab.
            a = (a + raw[i]) % 65521u;
            b = (b + a) % 65521u;
        }
        out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

}  // namespace

std::vector<uint8_t> encodeStoredPng(int width, int height, const std::vector<uint8_t>& rgba) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> raw;  // each row after its filter byte (0: none)
    raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        // The rows are read without a size check, so rgba must hold width × height × 4 bytes;
        // writePngRGBA8 tests this before it calls.
        const auto row = rgba.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * rowBytes);
        raw.insert(raw.end(), row, row + static_cast<ptrdiff_t>(rowBytes));
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", storedZlib(raw));
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace curlweave::test
