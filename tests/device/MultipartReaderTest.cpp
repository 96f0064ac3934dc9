// SPDX-License-Identifier: GPL-3.0-or-later
#include "MultipartReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs multipart streams through CMultipartReader and compares the bodies it delivers and the
// number it drops. Part() writes one well-formed part, the cases join such parts with hand-written
// ones, and ReadStream() feeds the result in pieces of a chosen size and collects everything in
// this struct. Two further tests stand apart: one takes the boundary out of Content-Type values,
// the other drives a reader directly to watch its buffer during an endless part.
struct SRead {
    std::vector<std::string> parts;
    uint64_t dropped = 0;
};

// The stream fed in pieces of `piece` bytes (0: whole).
SRead ReadStream(const std::string& boundary, const std::string& stream, size_t piece,
                 size_t maxPart = 64) {
    SRead read;
    // Each body is copied into a string during the callback, so nothing here depends on how long
    // the reader's pointer stays valid.
    CMultipartReader reader(boundary, maxPart, [&](const uint8_t* data, size_t size) {
        read.parts.emplace_back(reinterpret_cast<const char*>(data), size);
    });
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    // An empty stream fed whole gives a step of 0, which is harmless because the loop below then
    // never runs.
    const size_t step = piece ? piece : stream.size();
    for (size_t at = 0; at < stream.size(); at += step)
        reader.Feed(bytes + at, std::min(step, stream.size() - at));
    read.dropped = reader.Dropped();
    // The reader's own count must match the callbacks made. An ASSERT could not stand here, since
    // it returns nothing and this function returns a value.
    EXPECT_EQ(reader.Parts(), read.parts.size());
    return read;
}

// The final line break belongs to the next delimiter, not to the body: "one" is announced as 3
// bytes. Without a length a part ends only where the next boundary is seen, so streams ending in
// such a part need a closing delimiter line.
std::string Part(const std::string& body, bool withLength = true, const char* eol = "\r\n") {
    std::string part = std::string("--frame") + eol + "Content-Type: image/jpeg" + eol;
    if (withLength)
        part += "Content-Length: " + std::to_string(body.size()) + eol;
    return part + eol + body + eol;
}

TEST(MultipartReader, TheBoundaryComesFromTheContentType) {
    // Type and parameter names match in any case, quotes are taken off, and dashes written in the
    // value are kept. A missing or empty boundary, or a type that is not multipart, gives an empty
    // string.
    const struct {
        const char* type;
        const char* boundary;
    } cases[] = {
        {"multipart/x-mixed-replace; boundary=frame", "frame"},
        {"multipart/x-mixed-replace;boundary=pictovaframe", "pictovaframe"},
        {"Multipart/X-Mixed-Replace; Boundary=\"my frame\"", "my frame"},
        {"multipart/x-mixed-replace; charset=x; boundary=--myboundary", "--myboundary"},
        {"multipart/x-mixed-replace", ""},
        {"multipart/x-mixed-replace; boundary=", ""},
        {"text/html; boundary=frame", ""},
        {"image/jpeg", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.boundary, CMultipartReader::BoundaryOf(c.type)) << c.type;
    // MIME allows at most 70 characters, so 71 is the first length to be refused.
    EXPECT_EQ("", CMultipartReader::BoundaryOf("multipart/mixed; boundary=" + std::string(71, 'b')))
        << "longer than a boundary may be";
}

TEST(MultipartReader, PartsInAnyPiecesWithOrWithoutLength) {
    // Holds a cut-off delimiter and a line break followed by dashes, which a search for the
    // boundary must pass over. Its 38 bytes stay below the default cap of 64.
    const std::string jpegLike = "\xff\xd8 body with --fram and \r\n-- inside \xff\xd9";
    // All cases run with ReadStream's cap of 64 bytes, so an announced 1000 or an unannounced 200
    // is one drop, after which reading resumes at the next boundary. A malformed length such as
    // 12x drops nothing: the part is read as if none had been given.
    const struct {
        const char* what;
        std::string boundary;
        std::string stream;
        std::vector<std::string> parts;
        uint64_t dropped;
    } cases[] = {
        {"Content-Length",
         "frame",
         Part("one") + Part(jpegLike) + Part("three"),
         {"one", jpegLike, "three"},
         0},
        {"no Content-Length",
         "frame",
         Part("one", false) + Part(jpegLike, false) + Part("three", false) + "--frame\r\n",
         {"one", jpegLike, "three"},
         0},
        {"lines ending in LF alone",
         "frame",
         Part("one", true, "\n") + Part("two", false, "\n") + "--frame\n",
         {"one", "two"},
         0},
        {"preamble and a part without headers",
         "frame",
         "junk before\r\n--frame\r\n\r\nbare\r\n" + Part("two"),
         {"bare", "two"},
         0},
        {"a boundary written with its dashes, lines without more",
         "--frame",
         Part("one", false) + Part("two", false) + "--frame\r\n",
         {"one", "two"},
         0},
        {"a boundary written with its dashes, lines with two more",
         "--frame",
         "----frame\r\n\r\none\r\n----frame\r\n\r\ntwo\r\n----frame--\r\n",
         {"one", "two"},
         0},
        {"a length beyond the cap: dropped, the next part read",
         "frame",
         "--frame\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x') + "\r\n" + Part("next"),
         {"next"},
         1},
        {"a boundary that does not come within the cap",
         "frame",
         "--frame\r\n\r\n" + std::string(200, 'x') + "\r\n" + Part("next") + "--frame\r\n",
         {"next"},
         1},
        {"headers that never end",
         "frame",
         "--frame\r\n" + std::string(CMultipartReader::kMaxHeaderBytes + 10, 'h') + "\r\n" +
             Part("next"),
         {"next"},
         1},
        {"a length that is no number",
         "frame",
         "--frame\r\nContent-Length: 12x\r\n\r\nshort\r\n--frame\r\n",
         {"short"},
         0},
    };
    for (const auto& c : cases) {
        // Single bytes split every delimiter and line break between two feeds, 3 and 17 cut them
        // at shifting places, and 0 feeds the stream whole. The outcome must not depend on the
        // cuts.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{17}}) {
            const SRead read = ReadStream(c.boundary, c.stream, piece);
            EXPECT_EQ(c.parts, read.parts) << c.what << ", pieces of " << piece;
            EXPECT_EQ(c.dropped, read.dropped) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(MultipartReader, AStreamWithoutBoundariesKeepsItsMemoryBounded) {
    std::vector<std::string> parts;
    CMultipartReader reader("frame", 1024, [&](const uint8_t* data, size_t size) {
        parts.emplace_back(reinterpret_cast<const char*>(data), size);
    });
    // Opens a part without a length, so the reader has to look for a boundary that the 4,096,000
    // bytes of flood never contain.
    const std::string head = "--frame\r\n\r\n";
    reader.Feed(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    const std::vector<uint8_t> flood(4096, 'z');
    size_t peak = 0;
    for (int i = 0; i < 1000; ++i) {
        reader.Feed(flood.data(), flood.size());
        peak = std::max(peak, reader.Buffered());
    }
    // The whole flood is one dropped part, not one for each time the cap is passed.
    EXPECT_EQ(1u, reader.Dropped());
    // The cap plus one feed, 1024 + 4096 = 5120 bytes, however long the flood lasts.
    EXPECT_LE(peak, 1024u + flood.size());
    // Found again by the first boundary after the flood.
    const std::string tail = "\r\n" + Part("after") + "--frame\r\n";
    reader.Feed(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    EXPECT_EQ(std::vector<std::string>{"after"}, parts);
}

} // namespace
