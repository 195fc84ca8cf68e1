/*
 * Takes the background save writer through queueing, merging of waiting saves, reporting of
 * results and draining when it closes. The first three tests give it a write step that must pass a
 * gate, so the test decides when a write may end instead of relying on timing. The last one runs
 * the default writer on a worlds folder and loads the result back. The gate's fields are shared
 * with the worker thread, and its record is read only after wait() has returned or the writer is
 * gone.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "save/save_writer.hpp"
#include "save_fixture.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// A write step that records what it was given and holds the worker until the
// test opens the gate.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int started = 0;
    std::vector<std::pair<std::string, save::SaveKind>> written;

    // The returned function keeps a pointer to this Gate, so the Gate must outlive the writer. The
    // tests declare it first, which makes it the last to be destroyed.
    save::SaveWriter::WriteFn fn() {
        return [this](const save::SaveSnapshot& s) -> Status {
            std::unique_lock lock(m);
            // Counted before the wait, so wait_started() can return while this write is still
            // held.
            ++started;
            cv.notify_all();
            // Waiting gives up the mutex, which lets release() take it from the test's thread.
            cv.wait(lock, [&] { return open; });
            // The player's x goes into the text to tell snapshots of one folder apart: x 1 in
            // folder w gives 1.000000w.
            written.emplace_back(s.save.players.empty() ? "" : std::to_string(s.save.players[0].x) + s.folder,
                                 s.kind);
            if (s.folder == "bad") return fail("write", "disk full");
            return {};
        };
    }
    void wait_started(int n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

save::SaveSnapshot snap(std::string folder, float x, save::SaveKind kind) {
    save::SaveSnapshot s;
    s.kind = kind;
    s.folder = std::move(folder);
    s.save.players.emplace_back();
    s.save.players[0].x = x;
    return s;
}

}  // namespace

TEST(SaveWriter, OneWriteAtATimeAndOnlyTheNewestWaitingPerFolder) {
    Gate gate;
    save::SaveWriter writer(gate.fn());
    using K = save::SaveKind;
    writer.submit(snap("w", 1, K::Autosave));
    gate.wait_started(1);  // the worker holds the first; the rest must wait
    writer.submit(snap("w", 2, K::Main));
    // Takes the place of the waiting save of w: the state is that of x 3, the kind stays Main, and
    // the dropped x 2 is the one counted as superseded.
    writer.submit(snap("w", 3, K::Autosave));  // newer state, but a main save was asked for
    writer.submit(snap("other", 4, K::Autosave));
    EXPECT_FALSE(writer.idle());
    EXPECT_FALSE(writer.poll());
    gate.release();
    ASSERT_TRUE(writer.wait());
    EXPECT_TRUE(writer.idle());
    std::vector<std::pair<std::string, K>> expect = {
        {std::to_string(1.0f) + "w", K::Autosave},
        {std::to_string(3.0f) + "w", K::Main},
        {std::to_string(4.0f) + "other", K::Autosave},
    };
    EXPECT_EQ(gate.written, expect);
    EXPECT_EQ(writer.superseded(), 1u);
}

TEST(SaveWriter, FailuresAreSeenOnceByPollAndByWait) {
    Gate gate;
    // Set without the lock because no worker exists yet.
    gate.open = true;
    save::SaveWriter writer(gate.fn());
    writer.submit(snap("bad", 1, save::SaveKind::Main));
    auto r = writer.wait();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "write: disk full");
    EXPECT_FALSE(writer.poll());  // wait has seen it

    writer.submit(snap("bad", 2, save::SaveKind::Main));
    // The outer optional says whether a write has finished and the inner Status how it went, so
    // the loop ends on a failure too.
    std::optional<Status> seen;
    while (!(seen = writer.poll())) std::this_thread::yield();
    EXPECT_FALSE(*seen);
    EXPECT_FALSE(writer.poll());
}

TEST(SaveWriter, ClosingWritesWhatIsStillWaiting) {
    Gate gate;
    {
        save::SaveWriter writer(gate.fn());
        writer.submit(snap("a", 1, save::SaveKind::Main));
        gate.wait_started(1);
        // This one may still be queued when the scope ends, so the destructor has to finish the
        // queue before it returns.
        writer.submit(snap("b", 2, save::SaveKind::Main));
        gate.release();
    }
    EXPECT_EQ(gate.written.size(), 2u);
}

using SaveWriterFiles = WorldsDirTest;

// The gather step owns its copies: the world may change while the write runs.
TEST_F(SaveWriterFiles, SnapshotIsWrittenAsTheWorldWasWhenGathered) {
    World world;
    world.set_block(1, 20, 1, 5);
    world.chunk_or_create({4, 0, 4});
    // Chunk 4 begins at block 64. It holds no blocks, but the edit mark gets it listed among the
    // air chunks.
    world.mark_edited(4 * 16, 4 * 16);  // dug out to air by a player
    save::SaveInputs in;
    in.players.emplace_back();
    in.players[0].x = 2.5f;
    auto snapshot = save::gather_save_snapshot(save::SaveKind::Main, "w", world, in);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->chunks.size(), 1u);
    EXPECT_EQ(snapshot->air_chunks.size(), 1u);
    world.set_block(1, 20, 1, 9);
    world.chunks.clear();

    save::SaveWriter writer;
    writer.submit(std::move(*snapshot));
    ASSERT_TRUE(writer.wait());
    World loaded;
    auto r = save::load_world("w", loaded);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(loaded.get_block(1, 20, 1), 5);
    EXPECT_EQ(r->save.players[0].x, 2.5f);
    EXPECT_NE(logged().find("Saved world 'w' v1: 1 chunks, 1 player(s)"), std::string::npos) << logged();

    auto none = save::gather_save_snapshot(save::SaveKind::Autosave, "w", world, save::SaveInputs{});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "autosave_world: no players to save");
}
