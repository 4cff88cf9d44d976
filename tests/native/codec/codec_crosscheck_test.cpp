// Buffers made the way the package builder makes them (wimlib chunks in the Compression API
// buffer format) must decode byte for byte with our decoders.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "codec/compression_buffer.h"
#include "codec/lzms_decoder.h"
#include "codec/xpress_huffman_decoder.h"
#include "codec_test_data.h"
#include "wimlib_reference.h"

namespace kavoru::codec::testing {
namespace {

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * 1024;

struct Algorithm {
    const char* name;
    uint8_t number;
    ChunkDecoder decoder;
};
const Algorithm kXpressHuffman{"XPRESS-Huffman", kAlgorithmXpressHuffman, &DecodeXpressHuffman};
const Algorithm kLzms{"LZMS", kAlgorithmLzms, &DecodeLzms};

// One compressor per (algorithm, block size): creating LZMS compressors is not cheap.
WimlibCompressor& CompressorFor(const Algorithm& algorithm, size_t blockSize) {
    static std::map<std::pair<uint8_t, size_t>, std::unique_ptr<WimlibCompressor>> compressors;
    auto& slot = compressors[{algorithm.number, blockSize}];
    if (!slot) slot = std::make_unique<WimlibCompressor>(algorithm.number, blockSize);
    return *slot;
}

struct BlockCounts {
    size_t stored = 0;
    size_t compressed = 0;
};

// Builds the buffer with wimlib, decodes it with our decoder and compares; returns how the
// blocks were stored so that a case can show it covers what it claims to.
BlockCounts ExpectRoundTrip(const Algorithm& algorithm, size_t blockSize, const Bytes& data) {
    const Bytes buffer = CompressorFor(algorithm, blockSize).MakeBuffer(data);
    const std::optional<ParsedBuffer> parsed = ParseBuffer(buffer);
    EXPECT_TRUE(parsed.has_value());
    BlockCounts counts;
    if (parsed) {
        for (const BufferBlock& block : parsed->blocks) ++(block.isStored() ? counts.stored : counts.compressed);
    }
    Bytes out(data.size(), 0xEE);
    EXPECT_TRUE(DecodeBuffer(buffer, out, algorithm.decoder));
    if (out != data) {
        size_t first = 0;
        while (first < data.size() && out[first] == data[first]) ++first;
        ADD_FAILURE() << "output differs from the input first at byte " << first << " of " << data.size();
    }
    return counts;
}

struct DataCase {
    std::string name;
    std::function<Bytes()> make;
};

std::vector<DataCase> CommonCases() {
    return {
        {"empty", [] { return Bytes{}; }},
        {"one byte", [] { return Bytes{0x5A}; }},
        {"two bytes", [] { return Bytes{0x00, 0x00}; }},
        {"run of zeros", [] { return MakeRun(300 * kKiB, std::string(1, '\0')); }},
        {"run of a short pattern", [] { return MakeRun(200 * kKiB, "abc"); }},
        {"random (stored blocks)", [] { return MakeRandom(200 * kKiB); }},
        {"text", [] { return MakeText(700 * kKiB); }},
        {"x86 code", [] { return MakeX86Like(500 * kKiB); }},
        {"number tables", [] { return MakeNumberTables(400 * kKiB); }},
        {"random then text", [] {
             Bytes data = MakeRandom(150 * kKiB, 5);
             const Bytes text = MakeText(150 * kKiB, 6);
             data.insert(data.end(), text.begin(), text.end());
             return data;
         }},
    };
}

void RunCases(const Algorithm& algorithm, size_t blockSize, const std::vector<DataCase>& cases) {
    for (const DataCase& c : cases) {
        SCOPED_TRACE(std::string(algorithm.name) + ", blocks of " + std::to_string(blockSize) + ": " + c.name);
        ExpectRoundTrip(algorithm, blockSize, c.make());
    }
}

TEST(CodecCrossCheck, XpressHuffmanDecodesWimlibBuffers) { RunCases(kXpressHuffman, 64 * kKiB, CommonCases()); }

TEST(CodecCrossCheck, LzmsDecodesWimlibBuffers) {
    RunCases(kLzms, 64 * kKiB, CommonCases());
    RunCases(kLzms, 1 * kMiB, CommonCases());
}

TEST(CodecCrossCheck, BlockSizeEdges) {
    for (const Algorithm* algorithm : {&kXpressHuffman, &kLzms}) {
        for (size_t blockSize : {size_t{4 * kKiB}, size_t{64 * kKiB}}) {
            for (size_t size : {blockSize - 1, blockSize, blockSize + 1, 3 * blockSize, 3 * blockSize + 2}) {
                SCOPED_TRACE(std::string(algorithm->name) + ", blocks of " + std::to_string(blockSize) +
                             ", size " + std::to_string(size));
                ExpectRoundTrip(*algorithm, blockSize, MakeText(size, static_cast<uint32_t>(size)));
            }
        }
    }
}

TEST(CodecCrossCheck, ManyBlocksMixStoredAndCompressed) {
    Bytes data;
    for (uint32_t part = 0; part < 12; ++part) {
        const Bytes piece = part % 3 == 0 ? MakeRandom(20 * kKiB, part) : MakeText(20 * kKiB, part);
        data.insert(data.end(), piece.begin(), piece.end());
    }
    for (const Algorithm* algorithm : {&kXpressHuffman, &kLzms}) {
        SCOPED_TRACE(algorithm->name);
        const BlockCounts counts = ExpectRoundTrip(*algorithm, 4 * kKiB, data);
        EXPECT_EQ(counts.stored + counts.compressed, data.size() / (4 * kKiB));
        EXPECT_GT(counts.stored, 0u);
        EXPECT_GT(counts.compressed, 0u);
    }
}

TEST(CodecCrossCheck, ExecutablesFromThisMachine) {
    const std::vector<std::filesystem::path> executables = MachineExecutables(6, 4 * kMiB);
    ASSERT_FALSE(executables.empty()) << "no executables found in /usr/bin";
    for (const std::filesystem::path& path : executables) {
        const Bytes data = ReadFileBytes(path);
        SCOPED_TRACE(path.string() + " (" + std::to_string(data.size()) + " bytes)");
        ExpectRoundTrip(kXpressHuffman, 64 * kKiB, data);
        ExpectRoundTrip(kLzms, 8 * kMiB, data);
    }
}

// Every small chunk size, where the x86 translation (which skips chunks of 17 bytes or less and
// the last 16 bytes of every chunk) and the offset codes (sized by the chunk) change shape.
TEST(CodecCrossCheck, EverySmallChunkSize) {
    const Bytes text = MakeText(600, 11);
    const Bytes code = MakeX86Like(600, 12);
    const Bytes run = MakeRun(600, "ab");
    for (const Algorithm* algorithm : {&kXpressHuffman, &kLzms}) {
        WimlibCompressor& compressor = CompressorFor(*algorithm, 64 * kKiB);
        size_t compressedChunks = 0;
        size_t smallestCompressed = SIZE_MAX;
        for (const Bytes* source : {&text, &code, &run}) {
            for (size_t size = 1; size <= source->size(); ++size) {
                const std::span<const uint8_t> chunk(source->data(), size);
                const Bytes compressed = compressor.CompressChunk(chunk);
                if (compressed.empty()) continue;
                ++compressedChunks;
                smallestCompressed = std::min(smallestCompressed, size);
                Bytes out(size);
                ASSERT_TRUE(algorithm->decoder(compressed, out)) << algorithm->name << ", size " << size;
                ASSERT_TRUE(std::equal(out.begin(), out.end(), chunk.begin())) << algorithm->name << ", size " << size;
            }
        }
        EXPECT_GT(compressedChunks, 0u) << algorithm->name;
        if (algorithm == &kLzms) {
            EXPECT_LE(smallestCompressed, 17u) << "chunks too small for the x86 step";
        }
    }
}

}  // namespace
}  // namespace kavoru::codec::testing
