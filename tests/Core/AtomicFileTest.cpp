/*
 * Checks writing a file through a temporary that is renamed over the target, with real files in a
 * folder made for each test. The tests call AtomicFile::write with ready bytes or
 * AtomicFile::publish with a callback that fills the temporary, then compare the target's text and
 * the number of folder entries. The entry count is what shows a forgotten temporary, so a test
 * must remove extra files of its own before it counts. Failure cases also check which step is
 * reported and that the old target text survives.
 */
#include "Core/Files/AtomicFile.h"
#include "Core/Files/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

class AtomicFileOptions : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_dir = fs::temp_directory_path() / ("atomicfile-options-" + std::to_string(::getpid()));
        // Leftovers from an earlier run with the same process id would upset the entry counts.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Returns an empty string for a file that cannot be read, so a missing file and an empty one
    // look alike here.
    std::string text(const fs::path& path) const
    {
        std::vector<uint8_t> bytes;
        return ReadFileBytes(path.string(), bytes) ? std::string(bytes.begin(), bytes.end()) : std::string();
    }
    // Counts direct children only; what lies inside a subfolder is not included.
    size_t entries() const
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(m_dir)) {
            (void)e;
            ++n;
        }
        return n;
    }

    fs::path m_dir;
};

TEST_F(AtomicFileOptions, NamedTemporaryModeAndLastStepBeforeRename)
{
    const fs::path target = m_dir / "slot.sav";
    AtomicFile::Options options;
    options.temporary = m_dir / "slot.sav.tmp";
    options.mode = 0600;
    options.syncFolder = true;
    bool sawTemporary = false;
    // The hook must see the finished temporary while the target does not exist yet. Returning true
    // lets the rename go ahead.
    options.beforeRename = [&] {
        sawTemporary = text(options.temporary) == "new" && !fs::exists(target);
        return true;
    };
    const std::string_view bytes = "new";
    ASSERT_TRUE(AtomicFile::write(
        target, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), options, nullptr));
    EXPECT_TRUE(sawTemporary);
    EXPECT_EQ(text(target), "new");
    struct stat st { };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions to
    // compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileOptions, FailuresKeepTheTargetAndLeaveNoTemporary)
{
    const fs::path target = m_dir / "kept.txt";
    ASSERT_TRUE(AtomicFile::write(target, std::string_view("old")));
    const std::string_view fresh = "new";
    const std::span bytes(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size());

    struct Case {
        const char* name;
        AtomicFile::Step step;
    };
    const Case cases[] = {{"stopped", AtomicFile::Step::BeforeRename},
        {"leftover temporary", AtomicFile::Step::Create}, {"not produced", AtomicFile::Step::Produce}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtomicFile::Options options;
        AtomicFile::Failure failure;
        // Starts as true so that the check after the branches passes only if the call itself
        // returned false.
        bool ok = true;
        if (c.step == AtomicFile::Step::BeforeRename) {
            options.beforeRename = [] { return false; };
            ok = AtomicFile::write(target, bytes, options, &failure);
        } else if (c.step == AtomicFile::Step::Create) {
            options.temporary = m_dir / "leftover.tmp";
            // The unnamed stream is destroyed at the end of the statement, which closes the file
            // before write meets it.
            std::ofstream(options.temporary) << "x";
            ok = AtomicFile::write(target, bytes, options, &failure);
            EXPECT_TRUE(failure.code);
            // Removed by hand so that the shared count below finds the target alone.
            fs::remove(options.temporary);
        } else {
            ok = AtomicFile::publish(
                target,
                [](const fs::path& temporary) {
                    // The producer leaves partial content and then reports failure; neither the
                    // content nor the temporary may remain.
                    std::ofstream(temporary) << "half";
                    return false;
                },
                options, &failure);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(failure.step, c.step);
        EXPECT_FALSE(failure.message.empty());
        EXPECT_EQ(text(target), "old");
        EXPECT_EQ(entries(), 1u);
    }

    // A leftover temporary may be reused when asked.
    AtomicFile::Options reuse;
    reuse.temporary = m_dir / "leftover.tmp";
    reuse.reuseTemporary = true;
    // Longer than the new content on purpose: overwriting without truncating would give "newonger
    // leftover" instead of "new".
    std::ofstream(reuse.temporary) << "a longer leftover";
    EXPECT_TRUE(AtomicFile::write(target, bytes, reuse, nullptr));
    EXPECT_EQ(text(target), "new");

    // An exception from the last step removes the temporary and reaches the caller.
    AtomicFile::Options throwing;
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    throwing.beforeRename = []() -> bool { throw std::runtime_error("backup failed"); };
    EXPECT_THROW(AtomicFile::write(target, bytes, throwing, nullptr), std::runtime_error);
    EXPECT_EQ(text(target), "new");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileOptions, PublishesWhatAnotherWriterProduced)
{
    const fs::path target = m_dir / "out.ktx2";
    AtomicFile::Options options;
    options.extension = ".tmp.ktx2";
    fs::path seen;
    ASSERT_TRUE(AtomicFile::publish(
        target,
        [&](const fs::path& temporary) {
            seen = temporary;
            std::ofstream(temporary) << "ktx";
            return true;
        },
        options, nullptr));
    // The temporary sits beside the target, so the rename stays within one folder.
    EXPECT_EQ(seen.parent_path(), m_dir);
    // The requested extension is nine characters long and must end the temporary's name.
    EXPECT_EQ(seen.string().substr(seen.string().size() - 9), ".tmp.ktx2");
    EXPECT_EQ(text(target), "ktx");
    EXPECT_EQ(entries(), 1u);

    // A rename that cannot happen reports its error code.
    fs::create_directories(m_dir / "folder" / "x");
    // The target is now a folder holding "x", and a file cannot be renamed over a folder. The
    // producer succeeds, so the failure falls on the rename step.
    AtomicFile::Failure failure;
    EXPECT_FALSE(AtomicFile::publish(
        m_dir / "folder",
        [](const fs::path& temporary) {
            std::ofstream(temporary) << "y";
            return true;
        },
        options, &failure));
    EXPECT_EQ(failure.step, AtomicFile::Step::Rename);
    EXPECT_TRUE(failure.code);
    // The two entries are out.ktx2 and folder; the temporary of the failed rename is gone.
    EXPECT_EQ(entries(), 2u);
}

} // namespace
