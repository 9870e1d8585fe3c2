// Writes 32-bit pixels (0x00RRGGBB, rows top-down) as an RGB PNG, with
// uncompressed deflate blocks: small, and no library needed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumaglide::test {

// Builds a whole PNG in memory and writes it with one fwrite. Pixels become filtered rows, the
// rows a zlib stream of stored blocks, and that stream the IDAT chunk between IHDR and IEND. The
// CRC here closes each chunk; its table is built on the first call, and passing an earlier result
// as crc continues a checksum.
inline uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline bool writePng(std::FILE* out, int width, int height, const uint32_t* pixels) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    }
    // The zlib header; read as one big-endian number it must be a multiple of 31 (0x7801 = 31 *
    // 991).
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    // Adler-32 over the uncompressed bytes; a must be updated before b, which adds the new a.
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the
    // second marked last. Empty input still gets one final block.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        // The length goes low byte first, then its complement, unlike PNG's big-endian fields.
        z.insert(z.end(), {uint8_t(last), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
        if (last) break;
    }
    const uint32_t adler = (b << 16) | a;
    z.insert(z.end(), {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});

    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    };
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length counts the data alone, while the CRC also covers the four type bytes.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(file, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        file.insert(file.end(), body.begin(), body.end());
        be32(file, crc32(body.data(), body.size()));
    };
    std::vector<uint8_t> header;
    be32(header, static_cast<uint32_t>(width));
    be32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk("IHDR", header);
    chunk("IDAT", z);
    chunk("IEND", {});
    return std::fwrite(file.data(), 1, file.size(), out) == file.size();
}

}  // namespace lumaglide::test
