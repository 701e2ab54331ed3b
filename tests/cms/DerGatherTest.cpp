// Gathered encodings against the same elements encoded level by level.
#include "outside/fennix/Der.h"

#include <gtest/gtest.h>

namespace {

namespace der = fennix::der;
using fennix::Bytes;

Bytes filled(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return b;
}

// [0] { SEQUENCE { INTEGER 5, OCTET STRING content, [31] content-prefix } } for contents around every length
// form: the headers computed from the gathered lengths must match the copying encoder byte for byte.
TEST(DerGatherTest, NestedLevelsMatchTheCopyingEncoder)
{
    for (const size_t size : {size_t{0},
                              size_t{1},
                              size_t{126},
                              size_t{127},
                              size_t{128},
                              size_t{255},
                              size_t{256},
                              size_t{65535},
                              size_t{65536},
                              size_t{70000}}) {
        SCOPED_TRACE(size);
        const Bytes content = filled(size);
        const Bytes prefix(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(size, 3)));
        const Bytes expected = der::explicitTag(
            0,
            der::sequence({der::integer(5), der::octetString(content), der::encode(der::Context, false, 31, prefix)}));

        der::Gather octets;
        octets.view(content).wrap(der::Universal, false, der::OctetString);
        der::Gather tagged;
        tagged.add(Bytes(prefix)).wrap(der::Context, false, 31);
        der::Gather g;
        g.add(der::integer(5)).add(std::move(octets)).add(std::move(tagged));
        g.wrap(der::Universal, true, der::Sequence).wrap(der::Context, true, 0);

        EXPECT_EQ(g.size(), expected.size());
        EXPECT_EQ(g.bytes(), expected);
        EXPECT_EQ(octets.size(), 0u); // moved in whole
    }
}

TEST(DerGatherTest, EmptyGatherWritesNothing)
{
    der::Gather g;
    EXPECT_EQ(g.size(), 0u);
    EXPECT_TRUE(g.bytes().empty());
    g.wrap(der::Universal, true, der::Sequence);
    EXPECT_EQ(g.bytes(), (Bytes{0x30, 0x00}));
}

} // namespace
