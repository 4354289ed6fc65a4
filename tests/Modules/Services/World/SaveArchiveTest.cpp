/*
 * Checks the save archive: its naming rules, its file format, and how it writes, reads, lists and
 * removes slots on disk. One set of helpers fills valid documents, while a separate encoder builds
 * payloads and file headers byte by byte, so that decoding is tested against something other than
 * the archive's own writer. Most tests put files into a temporary folder, damage or replace one of
 * them, then compare the error text or the result. Each slot has a current file and may have a
 * backup beside it, and many cases turn on which of the two is used.
 */
#include "Modules/Services/World/SaveArchive.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/ErrorOf.h"
#include "Support/TempFolder.h"
#include "Core/Files/FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace Solvarin;
namespace fs = std::filesystem;
using SaveArchive::Document;

namespace {

using Bytes = std::vector<uint8_t>;

// Clears the whole field and copies at most N - 1 bytes, so the result is always terminated and
// longer text is cut. In a 65-byte slot field, that leaves room for 64 characters.
template<size_t N> void setText(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Returns a document that passes validate, so a test can change one thing and know what caused the
// refusal. The parameters cover the two values that read compares with its own arguments.
Document makeDocument(const std::string& slot = "slot_1", const std::string& identity = "demo.game1")
{
    Document d;
    d.identity = identity;
    setText(d.metadata.slot, slot);
    setText(d.metadata.label, "Chapter 2");
    setText(d.metadata.scenePath, "Scenes/Level.sscene");
    setText(d.metadata.sceneName, "Level");
    d.metadata.savedAtUnix = 1700000000;
    d.metadata.playTimeSeconds = 123.5;
    d.sceneState = R"({"destroyed":[],"entities":[],"version":1})";
    // The bytes 0 and 255 show that section data is binary and is not cut at a NUL; the second
    // section shows that empty data is allowed.
    d.sections["demo.inventory"] = {3, {1, 2, 3, 0, 255}};
    d.sections["demo.empty"] = {1, {}};
    return d;
}

Bytes readBytes(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    Solvarin::ReadDiskFileBytes(path.string(), bytes);
    return Bytes(bytes.begin(), bytes.end());
}

// Replaces whatever the path held. An empty list leaves a file of length zero, which the scan
// tests use to occupy a slot cheaply.
void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads little-endian whatever the host's order: bytes 1, 2, 0, 0 give 513. Widening each byte
// before the shift keeps the top one out of the sign bit of an int. The caller must make sure that
// at + 3 is inside the buffer.
uint32_t loadU32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Counterpart of loadU32. It overwrites four bytes that must already exist and does not grow the
// buffer.
void storeU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes payloads in the file format independently of the archive code, so
// decoding can be fed exactly the damage a test needs.
struct Payload {
    // The uncompressed payload so far; saveFile adds the header and compresses it.
    Bytes bytes;
    // Like the other appenders, returns the object itself so that a payload reads as one chain in
    // file order.
    Payload& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Payload& u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // A 32-bit length and then the bytes, with no terminator: "Level" takes 4 + 5 = 9 bytes. Data
    // with NULs in it goes through unchanged.
    Payload& text(const std::string& t)
    {
        u32(static_cast<uint32_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // Everything up to and including the scene state.
    Payload& head(const std::string& identity = "demo.game1", const std::string& slot = "slot_1")
    {
        // The order is fixed by the format: identity, slot, label, scene path, scene name. Reading
        // has no field tags to go by, so a swapped pair would be taken for the wrong fields.
        text(identity).text(slot).text("label").text("Scenes/Level.sscene").text("Level");
        double play = 1.0;
        uint64_t bits = 0;
        // Copies the double's bit pattern, since the format stores the play time as a 64-bit
        // integer holding those bits.
        std::memcpy(&bits, &play, sizeof(bits));
        // A save time of 5, the play time and a two-byte state. The caller must still append the
        // section count.
        return u64(5).u64(bits).text("{}");
    }
    // Name, version, then length-prefixed data. Section "demo.a" with version 1 and data "x" takes
    // 4 + 6 + 4 + 4 + 1 = 19 bytes.
    Payload& section(const std::string& name, uint32_t version, const std::string& data)
    {
        return text(name).u32(version).text(data);
    }
};

// Wraps a payload in a valid 24-byte header: signature at 0, format version at 8, payload length
// at 12, compressed length at 16, CRC at 20. The tests patch these offsets directly, so they must
// stay in step with the format.
Bytes saveFile(const Bytes& payload)
{
    // The worst-case size for zlib. compress2 replaces it with the real length, and the buffer is
    // cut down to that afterwards.
    uLongf length = compressBound(payload.size());
    Bytes out(24 + length);
    EXPECT_EQ(compress2(out.data() + 24, &length, payload.data(), payload.size(), 1), Z_OK);
    out.resize(24 + length);
    // Seven characters and the literal's terminating NUL make up the eight bytes.
    std::memcpy(out.data(), "SVSAVE1", 8);
    storeU32(out, 8, 1);
    storeU32(out, 12, static_cast<uint32_t>(payload.size()));
    storeU32(out, 16, static_cast<uint32_t>(length));
    // The CRC covers the uncompressed payload, so it is checked after decompression and not
    // before.
    storeU32(out, 20, static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size()))));
    return out;
}

class SaveArchiveTest : public ::testing::Test {
protected:
    // The suffix follows the full name: slot_1.svsave, slot_1.svsave.bak, slot_1.svsave.tmp and
    // slot_1.svsave.bak.tmp.
    fs::path slotFile(const std::string& slot, const char* suffix = "") const
    {
        return m_dir / (slot + ".svsave" + suffix);
    }

    // Has to be declared before m_dir, which is initialised from it; members are initialised in
    // order of declaration.
    TempFolder m_temp;
    fs::path m_dir = m_temp.path();
};

TEST(SaveArchiveRules, IdentifiersAndScenePaths)
{
    struct Case {
        std::string text;
        size_t max;
        bool dotted;
        bool ok;
    };
    // Without dots, as for slots, upper case is refused. With dots, as for identities and section
    // names, upper case is allowed but at least one dot is required. The length limit is
    // inclusive: 64 characters pass and 65 do not.
    const Case ids[] = {
        {"slot_1", 64, false, true},
        {"quick-save", 64, false, true},
        {"Slot1", 64, false, false},
        {"", 64, false, false},
        {std::string(64, 'a'), 64, false, true},
        {std::string(65, 'a'), 64, false, false},
        {"a.b", 64, false, false},
        {"demo.game1", 160, true, true},
        {"Demo.Game_1-x", 160, true, true},
        {"game", 160, true, false},
        {"demo game.x", 160, true, false},
        {"demo/x.y", 160, true, false},
    };
    for (const Case& c : ids) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SaveArchive::identifier(c.text, c.max, c.dotted), c.ok);
    }

    // Paths are relative, use forward slashes, contain no "." or ".." step and end in one of two
    // lower-case extensions. Including the seven characters of ".sscene", the last two rows are
    // 511 and 512 long; the longer one would leave no room for the terminator in a 512-byte field.
    // The explicit length of 20 keeps the text behind the embedded NUL.
    const std::pair<std::string, bool> paths[] = {
        {"", true},
        {"Scenes/Level.sscene", true},
        {"Level.scscene", true},
        {"/Scenes/Level.sscene", false},
        {"Scenes/../Level.sscene", false},
        {"Scenes/./Level.sscene", false},
        {"Scenes\\Level.sscene", false},
        {"Scenes/Level.json", false},
        {"Scenes/Level.SSCENE", false},
        {std::string("Scenes/Le\0vel.sscene", 20), false},
        {std::string(504, 'a') + ".sscene", true},
        {std::string(505, 'a') + ".sscene", false},
    };
    for (const auto& [text, ok] : paths) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SaveArchive::scenePath(text), ok);
    }
}

TEST(SaveArchiveRules, ValidateNamesTheFirstBrokenRule)
{
    struct Case {
        const char* name;
        std::function<void(Document&)> change;
        std::string message;
    };
    const std::string ok;
    // Each row applies one change to a valid document. Limits are tried on both sides, and -0.0
    // passes because it is not less than zero. The over-long identity is 2 + 159 = 161 bytes
    // against a limit of 160. The memset rows fill a field to its last byte, which leaves no
    // terminator.
    const Case cases[] = {
        {"valid", [](Document&) {}, ok},
        {"no sections, no state, no path",
            [](Document& d) {
                // An empty path is accepted because the state is empty too; a later row keeps the
                // state and is refused.
                d.sections.clear();
                d.sceneState.clear();
                setText(d.metadata.scenePath, "");
            },
            ok},
        {"identity without dot", [](Document& d) { d.identity = "game"; }, "Invalid save identity"},
        {"identity too long", [](Document& d) { d.identity = "a." + std::string(159, 'b'); },
            "Invalid save identity"},
        {"unterminated slot", [](Document& d) { std::memset(d.metadata.slot, 'a', 65); },
            "Unterminated save metadata"},
        {"unterminated label", [](Document& d) { std::memset(d.metadata.label, 'a', 256); },
            "Unterminated save metadata"},
        {"unterminated scene name", [](Document& d) { std::memset(d.metadata.sceneName, 'a', 256); },
            "Unterminated save metadata"},
        {"unterminated scene path", [](Document& d) { std::memset(d.metadata.scenePath, 'a', 512); },
            "Unterminated save metadata"},
        {"upper-case slot", [](Document& d) { setText(d.metadata.slot, "Slot1"); },
            "Invalid save metadata"},
        {"empty slot", [](Document& d) { setText(d.metadata.slot, ""); }, "Invalid save metadata"},
        {"absolute scene path",
            [](Document& d) { setText(d.metadata.scenePath, "/Scenes/Level.sscene"); },
            "Invalid save metadata"},
        {"negative zero play time", [](Document& d) { d.metadata.playTimeSeconds = -0.0; }, ok},
        {"negative play time", [](Document& d) { d.metadata.playTimeSeconds = -1; },
            "Invalid save clock"},
        {"infinite play time",
            [](Document& d) { d.metadata.playTimeSeconds = std::numeric_limits<double>::infinity(); },
            "Invalid save clock"},
        {"NaN play time", [](Document& d) { d.metadata.playTimeSeconds = std::nan(""); },
            "Invalid save clock"},
        {"negative save time", [](Document& d) { d.metadata.savedAtUnix = -1; }, "Invalid save clock"},
        {"state without scene path", [](Document& d) { setText(d.metadata.scenePath, ""); },
            "Invalid save scene state"},
        {"state of 16 MiB", [](Document& d) { d.sceneState.assign(16u << 20, 'x'); }, ok},
        {"state over 16 MiB", [](Document& d) { d.sceneState.assign((16u << 20) + 1, 'x'); },
            "Invalid save scene state"},
        {"state holding a NUL", [](Document& d) { d.sceneState = std::string("{\0}", 3); },
            "Invalid save scene state"},
        {"65 sections",
            [](Document& d) {
                // The names s.0 to s.64 join the two sections already present, which takes the
                // count past the limit of 64.
                for (int i = 0; i < 65; ++i)
                    d.sections["s." + std::to_string(i)] = {1, {}};
            },
            "Invalid save scene state"},
        {"section name without dot",
            [](Document& d) {
                d.sections["inventory"] = {1, {}};
            },
            "Invalid save section"},
        {"section version 0", [](Document& d) { d.sections["demo.inventory"].version = 0; },
            "Invalid save section"},
        {"section of 1 MiB",
            [](Document& d) {
                // The size limit for one section is inclusive. Together with the few bytes of the
                // other sections, it stays far below the total limit.
                d.sections["demo.big"] = {1, Bytes(1u << 20)};
            },
            ok},
        {"section over 1 MiB",
            [](Document& d) {
                d.sections["demo.big"] = {1, Bytes((1u << 20) + 1)};
            },
            "Invalid save section"},
        {"64 sections of 8 MiB in all",
            [](Document& d) {
                // Cleared first so that the sum is exact: 64 times 131072 is 8388608 bytes, which
                // is 8 MiB.
                d.sections.clear();
                for (int i = 0; i < 64; ++i)
                    d.sections["s." + std::to_string(i)] = {1, Bytes(131072)};
            },
            ok},
        {"one byte more in all",
            [](Document& d) {
                d.sections.clear();
                for (int i = 0; i < 64; ++i)
                    d.sections["s." + std::to_string(i)] = {1, Bytes(131072)};
                // This section grows to 131073 bytes, well within its own limit, so only the total
                // can be the cause.
                d.sections["s.0"].bytes.push_back(0);
            },
            "Save sections exceed byte limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that changes do not add up.
        Document d = makeDocument();
        c.change(d);
        EXPECT_EQ(errorOf([&] { SaveArchive::validate(d); }), c.message);
    }
}

TEST_F(SaveArchiveTest, WriteThenReadKeepsEverything)
{
    const Document written = makeDocument();
    // Neither directory exists yet; write has to create the whole chain.
    SaveArchive::write(m_dir / "nested" / "saves", written);
    const fs::path dir = m_dir / "nested" / "saves";

    const Document d = SaveArchive::read(dir, "demo.game1", "slot_1");
    EXPECT_EQ(d.metadata.structSize, 1128u);
    EXPECT_EQ(d.metadata.version, 1u);
    // makeDocument leaves this field alone, so the value shows that the count is derived from the
    // sections.
    EXPECT_EQ(d.metadata.sectionCount, 2u);
    EXPECT_EQ(d.metadata.fromBackup, 0u);
    EXPECT_EQ(d.metadata.savedAtUnix, 1700000000);
    EXPECT_EQ(d.metadata.playTimeSeconds, 123.5);
    EXPECT_STREQ(d.metadata.slot, "slot_1");
    EXPECT_STREQ(d.metadata.label, "Chapter 2");
    EXPECT_STREQ(d.metadata.scenePath, "Scenes/Level.sscene");
    EXPECT_STREQ(d.metadata.sceneName, "Level");
    EXPECT_EQ(d.identity, written.identity);
    EXPECT_EQ(d.sceneState, written.sceneState);
    ASSERT_EQ(d.sections.size(), 2u);
    EXPECT_EQ(d.sections.at("demo.inventory").version, 3u);
    EXPECT_EQ(d.sections.at("demo.inventory").bytes, (Bytes {1, 2, 3, 0, 255}));
    EXPECT_TRUE(d.sections.at("demo.empty").bytes.empty());

    // Header: magic, version, lengths and the CRC of the payload.
    const fs::path target = dir / "slot_1.svsave";
    const Bytes file = readBytes(target);
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(std::memcmp(file.data(), "SVSAVE1\0", 8), 0);
    EXPECT_EQ(loadU32(file, 8), 1u);
    // The compressed length must account for every byte after the header.
    EXPECT_EQ(loadU32(file, 16), file.size() - 24);
    // The buffer takes the declared payload length, and the uncompress call below fails if the
    // stream yields more than that.
    Bytes payload(loadU32(file, 12));
    uLongf length = payload.size();
    ASSERT_EQ(uncompress(payload.data(), &length, file.data() + 24, file.size() - 24), Z_OK);
    EXPECT_EQ(loadU32(file, 20), crc32(0, payload.data(), static_cast<uInt>(payload.size())));
    // Built with the independent encoder, so an error made alike in the archive's writer and
    // reader would still be noticed. The sections come sorted by name, "demo.empty" first,
    // although makeDocument adds them the other way round.
    const Bytes expected = Payload()
                               .text("demo.game1")
                               .text("slot_1")
                               .text("Chapter 2")
                               .text("Scenes/Level.sscene")
                               .text("Level")
                               .u64(1700000000)
                               .u64(0x405EE00000000000ull) // 123.5
                               .text(written.sceneState)
                               .u32(2)
                               .section("demo.empty", 1, "")
                               .section("demo.inventory", 3, std::string("\1\2\3\0\xff", 5))
                               .bytes;
    EXPECT_EQ(payload, expected);

    struct stat st { };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A first write has nothing to back up, and a finished write leaves no temporary files behind.
    EXPECT_FALSE(fs::exists(dir / "slot_1.svsave.bak"));
    EXPECT_FALSE(fs::exists(dir / "slot_1.svsave.tmp"));
    EXPECT_FALSE(fs::exists(dir / "slot_1.svsave.bak.tmp"));
}

TEST_F(SaveArchiveTest, BackupHoldsOnlyThePreviousValidSave)
{
    Document d = makeDocument();
    SaveArchive::write(m_dir, d);
    const Bytes first = readBytes(slotFile("slot_1"));
    EXPECT_FALSE(fs::exists(slotFile("slot_1", ".bak")));

    // Stale temporary files of a crashed write are cleared first.
    writeBytes(slotFile("slot_1", ".tmp"), {1, 2, 3});
    writeBytes(slotFile("slot_1", ".bak.tmp"), {4});
    // The new time makes the second file differ from the first, so the comparisons below can tell
    // them apart.
    d.metadata.savedAtUnix = 2;
    SaveArchive::write(m_dir, d);
    const Bytes second = readBytes(slotFile("slot_1"));
    // The backup is the earlier file byte for byte, not a newly encoded copy.
    EXPECT_EQ(readBytes(slotFile("slot_1", ".bak")), first);
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs::exists(slotFile("slot_1", ".tmp")));
    EXPECT_FALSE(fs::exists(slotFile("slot_1", ".bak.tmp")));

    // A damaged current file, or one of another identity, never replaces the backup.
    Bytes damaged = second;
    // The last byte belongs to the checksum that ends a zlib stream, so the file has a good header
    // but cannot be decompressed.
    damaged.back() ^= 0xFF;
    writeBytes(slotFile("slot_1"), damaged);
    d.metadata.savedAtUnix = 3;
    SaveArchive::write(m_dir, d);
    // Still the first save. The second was damaged before it could become the backup, and keeping
    // the older good one beats replacing it with a broken file.
    EXPECT_EQ(readBytes(slotFile("slot_1", ".bak")), first);

    Document foreign = makeDocument("slot_1", "other.game");
    SaveArchive::write(m_dir / "other", foreign);
    // This file is valid in itself and carries the right slot name; the identity alone is foreign.
    fs::copy_file(
        m_dir / "other" / "slot_1.svsave", slotFile("slot_1"), fs::copy_options::overwrite_existing);
    d.metadata.savedAtUnix = 4;
    SaveArchive::write(m_dir, d);
    EXPECT_EQ(readBytes(slotFile("slot_1", ".bak")), first);
    // Skipping the backup step does not stop the write: the foreign file is replaced by the new
    // save.
    EXPECT_EQ(SaveArchive::read(m_dir, "demo.game1", "slot_1").metadata.savedAtUnix, 4);
}

TEST_F(SaveArchiveTest, ReadFallsBackToBackup)
{
    Document d = makeDocument();
    // After the two writes the current file holds time 2 and the backup holds time 1, so the time
    // tells which one was read.
    d.metadata.savedAtUnix = 1;
    SaveArchive::write(m_dir, d);
    d.metadata.savedAtUnix = 2;
    SaveArchive::write(m_dir, d);

    Bytes file = readBytes(slotFile("slot_1"));
    // Changes one bit of the stored CRC. The stream still decompresses, and the failure comes from
    // the checksum comparison.
    storeU32(file, 20, loadU32(file, 20) ^ 1);
    writeBytes(slotFile("slot_1"), file);
    const Document fromBackup = SaveArchive::read(m_dir, "demo.game1", "slot_1");
    EXPECT_EQ(fromBackup.metadata.savedAtUnix, 1);
    EXPECT_EQ(fromBackup.metadata.fromBackup, 1u);

    // With both files bad, the error is that of the current file; three bytes of backup would have
    // given a size error instead.
    writeBytes(slotFile("slot_1", ".bak"), {1, 2, 3});
    EXPECT_EQ(errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "slot_1"); }),
        "Save checksum mismatch");
    // The same rule holds when the current file is missing: the backup's own failure is not
    // reported.
    fs::remove(slotFile("slot_1"));
    EXPECT_EQ(
        errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "slot_1"); }), "Save file not found");
}

TEST_F(SaveArchiveTest, ForeignIdentityOrSlotIsRefused)
{
    SaveArchive::write(m_dir, makeDocument("a"));
    EXPECT_EQ(errorOf([&] { SaveArchive::read(m_dir, "demo.other", "a"); }),
        "Foreign save identity or slot");
    // The slot name is stored inside the payload as well, so renaming a file does not move a save
    // to another slot.
    fs::rename(slotFile("a"), slotFile("b"));
    EXPECT_EQ(errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "b"); }),
        "Foreign save identity or slot");
    // Listing passes over a mismatched file in silence, where a direct read raises an error.
    EXPECT_TRUE(SaveArchive::scan(m_dir, "demo.game1").empty());
    // The slot name is checked before the disk; otherwise this would be "Save file not found".
    EXPECT_EQ(
        errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "Slot1"); }), "Invalid save slot");
}

TEST(SaveArchiveRules, InflateYieldsExactlyTheExpectedLength)
{
    // Four MiB of zeros shrink close to the best ratio deflate can reach, so a correct stream must
    // not be turned away for expanding too much.
    const Bytes zeros(4u << 20, 0);
    uLongf length = compressBound(zeros.size());
    Bytes stream(length);
    ASSERT_EQ(compress2(stream.data(), &length, zeros.data(), zeros.size(), 1), Z_OK);
    stream.resize(length);
    Bytes withTail = stream;
    // One byte behind the finished stream. Decompression succeeds and leaves it unconsumed;
    // whether leftovers are allowed is for the caller to decide.
    withTail.push_back(7);

    struct Case {
        const char* name;
        Bytes source;
        size_t expected;
        bool ok;
    };
    // The expected length must match exactly: one byte less or one more both fail. Deflate expands
    // by at most about 1032 to 1, so 8 source bytes can give 8256 at best, and the row that asks
    // for 8321 cannot be met.
    const Case cases[] = {
        {"exact", stream, zeros.size(), true},
        {"bytes after the stream are left", withTail, zeros.size(), true},
        {"stream yields more", stream, zeros.size() - 1, false},
        {"stream ends early", stream, zeros.size() + 1, false},
        {"cut short", Bytes(stream.begin(), stream.end() - 5), zeros.size(), false},
        {"more than deflate can reach", Bytes(stream.begin(), stream.begin() + 8), 8 * 1032 + 65, false},
        {"empty", Bytes {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a stale byte, and with a count no row expects, so a call that succeeds
        // without setting its outputs is noticed.
        Bytes out {1};
        size_t consumed = 99;
        EXPECT_EQ(SaveArchive::inflateExactly(c.source, c.expected, out, consumed), c.ok);
        // On failure neither output is checked, so callers should not rely on what they hold.
        if (c.ok) {
            EXPECT_EQ(out, zeros);
            // The count excludes the extra byte in the row with a tail.
            EXPECT_EQ(consumed, stream.size());
        }
    }
}

// A header may claim any payload length up to the format's limit; memory is
// only granted to what the compressed bytes really yield.
TEST_F(SaveArchiveTest, ClaimedPayloadLengthCostsNothingTheStreamDoesNotBack)
{
    Bytes file = saveFile(Payload().head().u32(0).bytes);
    // The junk makes the claim below believable by size alone: 32768 bytes times 1032 is 33816576,
    // just above 32 MiB. A plain ratio check therefore cannot refuse the file, and the stream has
    // to be decompressed.
    file.resize(file.size() + (32u << 10), 0x5a); // junk after the stream
    // Has to agree with the file's real size, or the header would be refused before any
    // decompression.
    storeU32(file, 16, static_cast<uint32_t>(file.size() - 24));
    // The largest payload length the header check accepts.
    storeU32(file, 12, 32u << 20);
    writeBytes(slotFile("slot_1"), file);
    // Runs the statement in a freshly started copy of the test program, which keeps the memory
    // limit out of the parent process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Growth is limited to 16 MiB, half of the claimed length, so reserving the claim up front
    // would fail in the child. Exit code 0 means that the read ended with the decompression error
    // and not with a failed allocation.
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(16u << 20);
            const std::string error
                = errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "slot_1"); });
            std::_Exit(error == "Save decompression failed" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SaveArchiveTest, DecodeRefusesDamagedFiles)
{
    // The starting point for the damaged copies. It is listed as a case itself, to show that the
    // damage alone causes the errors.
    const Bytes good = saveFile(Payload().head().u32(1).section("demo.a", 1, "x").bytes);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"good", good, ""});
    // One byte short of a full header.
    cases.push_back({"23 bytes", Bytes(good.begin(), good.begin() + 23), "Invalid save file size"});
    {
        Bytes b = good;
        // Turns "SVSAVE1" into "SVSAVE2".
        b[6] = '2';
        cases.push_back({"wrong magic", b, "Invalid save signature"});
    }
    {
        Bytes b = good;
        storeU32(b, 8, 2);
        cases.push_back({"format 2", b, "Unsupported save format"});
    }
    {
        Bytes b = good;
        storeU32(b, 12, 0);
        cases.push_back({"payload length 0", b, "Invalid save header"});
    }
    {
        Bytes b = good;
        // One byte above the limit; ClaimedPayloadLengthCostsNothingTheStreamDoesNotBack uses the
        // limit itself, which passes the header check.
        storeU32(b, 12, (32u << 20) + 1);
        cases.push_back({"payload length over 32 MiB", b, "Invalid save header"});
    }
    {
        Bytes b = good;
        // The file grows but the length at offset 16 does not, so the two disagree.
        b.push_back(0);
        cases.push_back({"compressed length short of the file", b, "Invalid save header"});
    }
    {
        Bytes b = good;
        b.push_back(0);
        // Here the header is brought into line with the longer file, and the extra byte is found
        // only because the stream ends before it.
        storeU32(b, 16, loadU32(b, 16) + 1);
        cases.push_back({"unconsumed input", b, "Save decompression failed"});
    }
    {
        Bytes b = good;
        storeU32(b, 12, loadU32(b, 12) + 1);
        cases.push_back({"payload shorter than declared", b, "Save decompression failed"});
    }
    {
        Bytes b = good;
        storeU32(b, 12, loadU32(b, 12) - 1);
        cases.push_back({"payload longer than declared", b, "Save decompression failed"});
    }
    {
        Bytes b = good;
        // Offset 26 is the third byte of the stream, right after zlib's two-byte header.
        b[26] ^= 0x55;
        cases.push_back({"corrupt stream", b, "Save decompression failed"});
    }
    {
        Bytes b = good;
        storeU32(b, 20, loadU32(b, 20) + 1);
        cases.push_back({"checksum", b, "Save checksum mismatch"});
    }
    // The count promises one section but the payload stops after its name, where the version
    // should follow.
    cases.push_back({"ends inside an item", saveFile(Payload().head().u32(1).text("demo.a").bytes),
        "Truncated save payload"});
    // After the identity there is nothing left, not even the length of the slot name.
    cases.push_back(
        {"ends inside a length", saveFile(Payload().text("demo.game1").bytes), "Truncated save payload"});
    cases.push_back({"identity over 160 bytes",
        saveFile(Payload().head("a." + std::string(159, 'b')).u32(0).bytes), "Invalid save payload length"});
    {
        Payload p;
        // Announces 100 bytes and supplies one.
        p.u32(100).bytes.push_back('a');
        cases.push_back({"text past the end", saveFile(p.bytes), "Invalid save payload length"});
    }
    // The length field alone is over the limit; no data follows, as the length is judged before
    // the bytes are looked for.
    cases.push_back({"section block over 1 MiB",
        saveFile(Payload().head().u32(1).text("demo.a").u32(1).u32((1u << 20) + 1).bytes),
        "Invalid save payload length"});
    cases.push_back(
        {"NUL in a text", saveFile(Payload().text(std::string("demo\0.x", 7)).bytes), "NUL in save text"});
    // No section follows the count, so this message rather than a truncation error shows that the
    // count is checked first.
    cases.push_back({"65 sections", saveFile(Payload().head().u32(65).bytes), "Too many save sections"});
    cases.push_back({"duplicate section",
        saveFile(Payload().head().u32(2).section("demo.a", 1, "").section("demo.a", 1, "").bytes),
        "Duplicate save section"});
    // A count of zero ends the payload; the second number leaves four bytes over.
    cases.push_back(
        {"trailing byte", saveFile(Payload().head().u32(0).u32(0).bytes), "Trailing save payload"});
    // Well formed as a payload, but the decoded document must also meet the rules of validate,
    // whose message appears here.
    cases.push_back({"section version 0", saveFile(Payload().head().u32(1).section("demo.a", 0, "").bytes),
        "Invalid save section"});
    cases.push_back({"upper-case slot", saveFile(Payload().head("demo.game1", "Slot_1").u32(0).bytes),
        "Invalid save metadata"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten for each case and there is no backup, so the error always
        // belongs to the current file.
        writeBytes(slotFile("slot_1"), c.file);
        EXPECT_EQ(errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "slot_1"); }), c.message);
    }

    // Larger than 32 MiB: refused before anything is read.
    fs::resize_file(slotFile("slot_1"), (32u << 20) + 1);
    // The message is the one for a file that is too short: both ends of the size range share it.
    EXPECT_EQ(errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "slot_1"); }),
        "Invalid save file size");
}

TEST_F(SaveArchiveTest, NonRegularPathsAreRefused)
{
    const Document d = makeDocument();
    SaveArchive::write(m_dir, d);
    SaveArchive::write(m_dir, d); // leaves a good .bak
    const fs::path elsewhere = m_dir / "elsewhere.bin";
    // The link below leads to a perfectly good save, so the refusals concern the link and not the
    // content.
    fs::rename(slotFile("slot_1"), elsewhere);
    fs::create_symlink(elsewhere, slotFile("slot_1"));

    EXPECT_EQ(errorOf([&] { SaveArchive::write(m_dir, d); }), "Save target must be a regular file");
    EXPECT_EQ(errorOf([&] { SaveArchive::remove(m_dir, "slot_1"); }),
        "Save target must be a regular file");
    // A refused write or remove must leave the slot as it was, both the link and the backup.
    EXPECT_TRUE(fs::is_symlink(slotFile("slot_1")));
    EXPECT_TRUE(fs::exists(slotFile("slot_1", ".bak")));
    // A link in place of the current file is treated like a damaged file: the backup steps in.
    EXPECT_EQ(SaveArchive::read(m_dir, "demo.game1", "slot_1").metadata.fromBackup, 1u);
    const auto listed = SaveArchive::scan(m_dir, "demo.game1");
    ASSERT_EQ(listed.size(), 1u); // through the backup; the link itself is skipped
    EXPECT_EQ(listed[0].fromBackup, 1u);

    // With no backup left, the reason for rejecting the current file reaches the caller.
    fs::remove(slotFile("slot_1", ".bak"));
    EXPECT_EQ(errorOf([&] { SaveArchive::read(m_dir, "demo.game1", "slot_1"); }),
        "Save target must be a regular file");

    // A directory in place of the temporary file.
    fs::remove(slotFile("slot_1"));
    // The stale temporary would normally be cleared before writing, but only a regular file may be
    // removed that way.
    fs::create_directory(slotFile("slot_1", ".tmp"));
    EXPECT_EQ(errorOf([&] { SaveArchive::write(m_dir, d); }), "Save target must be a regular file");
    EXPECT_TRUE(fs::is_directory(slotFile("slot_1", ".tmp")));
}

TEST_F(SaveArchiveTest, DirectoryMustBeADirectory)
{
    const fs::path plainFile = m_dir / "file";
    writeBytes(plainFile, {1});
    const fs::path link = m_dir / "link";
    // The link leads to a real directory and is refused nonetheless.
    fs::create_directory_symlink(m_dir, link);
    for (const fs::path& dir : {plainFile, link}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(
            errorOf([&] { SaveArchive::write(dir, makeDocument()); }), "Invalid save directory");
        EXPECT_EQ(errorOf([&] { SaveArchive::read(dir, "demo.game1", "slot_1"); }),
            "Invalid save directory");
        EXPECT_EQ(errorOf([&] { SaveArchive::remove(dir, "slot_1"); }), "Invalid save directory");
        EXPECT_EQ(
            errorOf([&] { SaveArchive::scan(dir, "demo.game1"); }), "Invalid save directory");
    }
    // A missing directory is no error for scan, which finds no saves there, and remove treats the
    // slot as empty. Write would create it.
    EXPECT_TRUE(SaveArchive::scan(m_dir / "missing", "demo.game1").empty());
    EXPECT_EQ(
        errorOf([&] { SaveArchive::remove(m_dir / "missing", "slot_1"); }), "Save slot is empty");
}

TEST_F(SaveArchiveTest, RemoveDeletesEveryFileOfTheSlot)
{
    SaveArchive::write(m_dir, makeDocument());
    // The second write turns the first into a backup, so with the two temporaries added below the
    // slot has all four of its files.
    SaveArchive::write(m_dir, makeDocument());
    writeBytes(slotFile("slot_1", ".tmp"), {1});
    writeBytes(slotFile("slot_1", ".bak.tmp"), {1});
    SaveArchive::remove(m_dir, "slot_1");
    EXPECT_TRUE(fs::is_empty(m_dir));

    // A backup alone is enough for the slot to exist. Its single byte is no valid save, so removal
    // does not depend on the content.
    writeBytes(slotFile("only_bak", ".bak"), {1});
    SaveArchive::remove(m_dir, "only_bak");
    EXPECT_FALSE(fs::exists(slotFile("only_bak", ".bak")));

    EXPECT_EQ(errorOf([&] { SaveArchive::remove(m_dir, "slot_1"); }), "Save slot is empty");
    EXPECT_EQ(errorOf([&] { SaveArchive::remove(m_dir, "Slot1"); }), "Invalid save slot");
}

TEST_F(SaveArchiveTest, ScanListsReadableSavesOfOneIdentity)
{
    // Written out of order on purpose; the result must come back sorted by slot name.
    SaveArchive::write(m_dir, makeDocument("b"));
    SaveArchive::write(m_dir, makeDocument("a"));
    SaveArchive::write(m_dir, makeDocument("quick-save"));
    SaveArchive::write(m_dir, makeDocument("c", "other.game"));
    SaveArchive::write(m_dir, makeDocument("x"));
    // Leaves slot x with a backup and no current file. It must still be listed, marked as coming
    // from the backup.
    fs::rename(slotFile("x"), slotFile("x", ".bak"));
    // From here on come entries that must be passed over without an error: a damaged save, a
    // temporary file, a name that is no valid slot, an unrelated file and a directory.
    writeBytes(slotFile("damaged"), {1, 2, 3});
    writeBytes(slotFile("a", ".tmp"), {1});
    writeBytes(m_dir / "Upper.svsave", {1});
    writeBytes(m_dir / "notes.txt", {1});
    fs::create_directory(slotFile("dir"));

    const auto listed = SaveArchive::scan(m_dir, "demo.game1");
    std::vector<std::string> slots;
    for (const SVSaveMetadata& m : listed)
        slots.push_back(std::string(m.slot) + (m.fromBackup ? "(bak)" : ""));
    EXPECT_EQ(slots, (std::vector<std::string> {"a", "b", "quick-save", "x(bak)"}));
}

TEST_F(SaveArchiveTest, ScanLimitsAreCheckedBeforeReading)
{
    // Fills the limit exactly with s0 to s255. Empty files cannot be read as saves, so the list is
    // empty, yet they count as slots.
    for (int i = 0; i < 256; ++i)
        writeBytes(slotFile("s" + std::to_string(i)), {});
    EXPECT_TRUE(SaveArchive::scan(m_dir, "demo.game1").empty());
    // Slot 257 exists only as a backup and counts as well.
    writeBytes(slotFile("s256", ".bak"), {});
    EXPECT_EQ(errorOf([&] { SaveArchive::scan(m_dir, "demo.game1"); }),
        "Save slot count limit exceeded");

    const fs::path big = m_dir / "big";
    fs::create_directory(big);
    writeBytes(big / "a.svsave", {});
    // Extending the file this way writes no data, and the added part reads as zeros, so large
    // sizes cost little time.
    fs::resize_file(big / "a.svsave", 32u << 20);
    writeBytes(big / "a.svsave.bak", {});
    fs::resize_file(big / "a.svsave.bak", 32u << 20);
    // The two files add up to exactly 64 MiB, which is still allowed; zeros are no valid
    // signature, so nothing is listed.
    EXPECT_TRUE(SaveArchive::scan(big, "demo.game1").empty());
    // One more byte takes the sum over the limit, and backups count towards it like current files.
    writeBytes(big / "b.svsave", {0});
    EXPECT_EQ(
        errorOf([&] { SaveArchive::scan(big, "demo.game1"); }), "Save scan byte limit exceeded");
}

} // namespace
