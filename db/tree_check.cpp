#include "db/tree_check.h"

#include "db/data_file.h" // MaxTreeDepth

std::string QuoteText(const uint8_t* text, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "\"";
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = text[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += char(c);
        } else {
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s + "\"";
}

std::string QuoteText(const std::string& text) {
    return QuoteText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace {

std::string QuoteKey(const uint8_t* entry) {
    return QuoteText(EntryKey(entry) + 1, EntryKey(entry)[0]);
}

bool Fail(TreeWalk& w, int32_t page, const std::string& what) {
    w.problem = "page " + std::to_string(page) + ": " + what;
    return false;
}

bool WalkPage(TreeWalk& w, int32_t page, int depth, const EntryImage* low, const EntryImage* high) {
    if (page < 1 || page > w.highest)
        return Fail(w, page, "a child outside the key's pages 1.." + std::to_string(w.highest));
    if (depth > MaxTreeDepth) return Fail(w, page, "the tree is deeper than 8 levels");
    if (w.used[size_t(page)]) return Fail(w, page, "reached twice in the tree");
    w.used[size_t(page)] = true;
    ++w.pages;
    uint8_t pg[Page::ImageSize];
    std::string problem;
    if (!w.readPage(w.context, page, pg, problem)) return Fail(w, page, problem);
    problem = CheckPageEntries(pg, depth, w.keyLength, w.duplicates, low, high);
    if (!problem.empty()) return Fail(w, page, problem);
    const int count = PageCount(pg);
    const int size = FileEntrySize(w.keyLength);
    w.entries += count;
    if (w.onEntry)
        for (int k = 1; k <= count; ++k)
            if (!w.onEntry(w.context, EntryAt(pg, size, k), w.problem)) return false;
    if (LeftChild(pg) == 0) {
        if (w.leafDepth == 0) w.leafDepth = depth;
        if (depth != w.leafDepth)
            return Fail(w, page,
                        "a leaf at depth " + std::to_string(depth) + ", others at " +
                            std::to_string(w.leafDepth));
        return true;
    }
    for (int pos = 0; pos <= count; ++pos) {
        // Copies: pg is this level's own, but the bounds must outlive nothing else.
        EntryImage lo{}, hi{};
        if (pos > 0) lo = GetEntry(pg, size, pos);
        if (pos < count) hi = GetEntry(pg, size, pos + 1);
        if (!WalkPage(w, ChildAt(pg, size, pos), depth + 1, pos == 0 ? low : &lo,
                      pos == count ? high : &hi))
            return false;
    }
    return true;
}

} // namespace

std::string CheckPageEntries(const uint8_t* pg, int depth, int keyLength, bool duplicates,
                             const EntryImage* low, const EntryImage* high) {
    const int count = PageCount(pg);
    const int size = FileEntrySize(keyLength);
    const int least = depth == 1 ? 1 : Page::MinEntries;
    if (count < least || count > Page::MaxEntries)
        return std::to_string(count) + " entries, where the page holds " + std::to_string(least) +
               " to 62";
    for (int k = 1; k <= count; ++k) {
        const uint8_t* e = EntryAt(pg, size, k);
        const std::string at = "entry " + std::to_string(k) + " ";
        if (EntryKey(e)[0] > keyLength)
            return at + "has a key of " + std::to_string(EntryKey(e)[0]) +
                   " characters, longer than the key's " + std::to_string(keyLength);
        const uint8_t* before = k == 1 ? (low ? low->b : nullptr) : EntryAt(pg, size, k - 1);
        if (before && KeyCompare(EntryKey(before), EntryRecord(before), EntryKey(e), EntryRecord(e),
                                 duplicates) >= 0)
            return at + QuoteKey(e) +
                   (k == 1 ? " is not above its parent's entry" : " is out of order");
    }
    const uint8_t* last = EntryAt(pg, size, count);
    if (high && KeyCompare(EntryKey(last), EntryRecord(last), EntryKey(high->b),
                           EntryRecord(high->b), duplicates) >= 0)
        return "entry " + std::to_string(count) + " " + QuoteKey(last) +
               " is not below its parent's next entry";
    const bool leaf = LeftChild(pg) == 0;
    for (int pos = 1; pos <= count; ++pos)
        if ((ChildAt(pg, size, pos) == 0) != leaf)
            return "leaf and inner children mixed at entry " + std::to_string(pos);
    return {};
}

bool WalkTree(TreeWalk& walk, int32_t root) {
    walk.used.assign(size_t(walk.highest) + 1, false);
    walk.leafDepth = 0;
    walk.entries = walk.pages = 0;
    walk.problem.clear();
    return WalkPage(walk, root, 1, nullptr, nullptr);
}

std::string WalkFreeChain(int32_t head, int32_t count, int32_t highest, std::vector<bool>& used,
                          const char* item, void* context,
                          bool (*readLink)(void* context, int32_t n, int32_t& link)) {
    const std::string name = item;
    if (count < 0 || count > highest)
        return "free count " + std::to_string(count) + " outside 0.." + std::to_string(highest);
    int32_t at = head;
    for (int32_t steps = 0; at != -1; ++steps) {
        if (steps >= count) return "free chain longer than its count " + std::to_string(count);
        if (at < 1 || at > highest)
            return "free chain names " + name + " " + std::to_string(at) + ", outside 1.." +
                   std::to_string(highest);
        if (used[size_t(at)])
            return "free chain names " + name + " " + std::to_string(at) +
                   ", which is in use or on the chain already";
        used[size_t(at)] = true;
        int32_t link = 0;
        if (!readLink(context, at, link))
            return "free chain link of " + name + " " + std::to_string(at) + " cannot be read";
        at = link;
        if (at == -1 && steps + 1 != count)
            return "free chain ends after " + std::to_string(steps + 1) + ", its count " +
                   std::to_string(count);
    }
    if (head == -1 && count != 0) return "empty free chain with count " + std::to_string(count);
    return {};
}
