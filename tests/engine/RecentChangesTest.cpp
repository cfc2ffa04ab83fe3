#include "RecentChanges.h"

#include <gtest/gtest.h>

namespace {

FileIdentity File(ino_t inode) {
    return {1, inode};
}

// A page a helper started on before a change may predate it, one started after may not; a
// staged change is still to come for every page; and the changes no page can predate any more
// are let go, so that a long run holds a few commits' worth.
TEST(RecentChanges, TellsWhichPagesMayPredateAChangeAndForgetsTheRest) {
    RecentChanges changes;
    const std::uint64_t before = changes.Now();
    changes.Staged(File(1));
    EXPECT_TRUE(changes.MayPostdate(File(1), before));
    EXPECT_TRUE(changes.MayPostdate(File(1), before + 100));  // staged: visible at a commit
    EXPECT_FALSE(changes.MayPostdate(File(2), before));

    changes.Committed(1);
    const std::uint64_t after = changes.Now();
    EXPECT_TRUE(changes.MayPostdate(File(1), before));
    EXPECT_FALSE(changes.MayPostdate(File(1), after));

    changes.ChangedInPlace(File(2));
    EXPECT_TRUE(changes.MayPostdate(File(2), after));
    EXPECT_FALSE(changes.MayPostdate(File(2), changes.Now()));
    EXPECT_TRUE(changes.WasChangedInPlace(File(2)));
    EXPECT_FALSE(changes.WasChangedInPlace(File(1)));

    // A file staged again before its older change is forgotten stays staged.
    changes.Staged(File(1));
    changes.ForgetBefore(changes.Now());
    EXPECT_TRUE(changes.MayPostdate(File(1), changes.Now()));
    EXPECT_EQ(changes.Held(), 1u);

    // A run over many pages, committed 64 at a time, each page taken some way behind.
    for (ino_t page = 10; page < 100000; ++page) {
        changes.Staged(File(page));
        if (page % 64 == 0) {
            changes.Committed(64);
            changes.ForgetBefore(changes.Now() - 2);
        }
    }
    EXPECT_LT(changes.Held(), 4u * 64);
}

}  // namespace
