// The page cache's ring order under long random sequences of its operations, against a
// model of the ring as a list: the head first, a buffer made recent moves to the end,
// and GatherFree puts the free buffers before the owned ones, each kind in ring order.
// GatherFree keeps a record of the free run instead of walking the ring; this checks
// that it gives the order of the walk in every case, strays included. A fetch moves the
// same buffer however it finds its page: in the hash index, as the most recent buffer,
// or in a buffer remembered from before that may no longer hold it.
#include "db_test_support.h"

#include "db/index_page.h"

#include <algorithm>
#include <random>

namespace {

std::vector<PageBuffer*> Ring() {
    std::vector<PageBuffer*> out;
    PageBuffer* b = LeastRecentBuffer();
    for (int i = 0; i < PageBufferCount(); ++i, b = b->next) out.push_back(b);
    return out;
}

void ModelMakeRecent(std::vector<PageBuffer*>& m, PageBuffer* b) {
    m.erase(std::find(m.begin(), m.end(), b));
    m.push_back(b);
}

void ModelGatherFree(std::vector<PageBuffer*>& m) {
    std::stable_partition(m.begin(), m.end(), [](PageBuffer* b) { return b->owner == nullptr; });
}

class PageRingOrderTest : public EngineTest {
  protected:
    int BufferCount() const override { return 16; }
};

TEST_F(PageRingOrderTest, EveryOperationKeepsTheOrderOfTheWalk) {
    constexpr int Pages = 40;
    DbHandle db = Create("RING", 30, {{10, 0}});
    for (int p = 1; p <= Pages; ++p) {
        int32_t no = 0;
        PageBuffer* b = NewPage(db, 1, no);
        ASSERT_NE(b, nullptr);
        SetPageCount(b->page, 0);
        SetLeftChild(b->page, 0);
        MarkDirty(b);
    }
    ASSERT_TRUE(FlushPages(db, false));

    std::mt19937 rng(12345);
    std::vector<PageBuffer*> model = Ring();
    // Pages attached by hand get numbers above the file's, so no fetch ever meets them.
    int32_t handPage = 1000;
    for (int step = 0; step < 20000; ++step) {
        std::vector<PageBuffer*> ring = Ring();
        PageBuffer* any = ring[rng() % ring.size()];
        std::vector<PageBuffer*> owned, free;
        for (PageBuffer* b : ring) (b->owner ? owned : free).push_back(b);
        switch (rng() % 7) {
        case 0: // a fetch: a hit moves its buffer to the end, a miss the head's
        case 1: {
            // Now and then the page of the most recent buffer, when it is one of the file's.
            PageBuffer* recent = model.back();
            int32_t p = int32_t(rng() % Pages) + 1;
            if (rng() % 4 == 0 && recent->owner && recent->pageNumber <= Pages)
                p = recent->pageNumber;
            PageBuffer* hit = FindPage(db, 1, p);
            PageBuffer* used = hit ? hit : model.front();
            // A remembered buffer: none, any buffer at all, or the one that holds the page.
            PageBuffer* hint = rng() % 3 == 0 ? nullptr : rng() % 2 ? any : hit;
            ASSERT_EQ(rng() % 2 ? FetchPage(db, 1, p) : FetchPageAgain(hint, db, 1, p), used);
            ModelMakeRecent(model, used);
            break;
        }
        case 2:
            MakeRecent(any);
            ModelMakeRecent(model, any);
            break;
        case 3: // a free buffer anywhere in the ring takes a page
            if (!free.empty()) AttachBuffer(free[rng() % free.size()], db, 1, handPage++);
            break;
        case 4: // an owned buffer anywhere becomes free: a stray, or the run grows
            if (!owned.empty()) DetachBuffer(owned[rng() % owned.size()]);
            break;
        case 5:
            GatherFree();
            ModelGatherFree(model);
            break;
        case 6: // a release: the buffer is freed, then gathered
            if (!owned.empty()) {
                DetachBuffer(owned[rng() % owned.size()]);
                GatherFree();
                ModelGatherFree(model);
            }
            break;
        }
        ASSERT_EQ(Ring(), model) << "step " << step;
    }
    for (PageBuffer* b : Ring())
        if (b->owner) b->dirty = false;
    Close(db);
}

} // namespace
