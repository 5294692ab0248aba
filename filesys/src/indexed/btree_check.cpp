// The structural check of one B+ tree index, the base of the file check: it walks the tree
// from the root once, compares what it finds with the rules the operations keep, and reports
// each fault with the page it lies in. It never follows an address outside the file, reads
// no page twice and stops at a cycle, so a damaged file cannot make it loop.
#include "btree.h"
#include "btree_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace qel::filesys::indexed {

namespace {

// Checks one B+ tree index in a single walk from the root, collecting findings as it goes. The
// nested Checker records three things while visit descends depth first: every page it reaches in
// treePages_, each page's level links in levels_, and each leaf's depth in leafDepths_. On the way
// down it also checks key counts, key order and separator bounds. After the walk, run compares the
// leaf depths and the links along each level, then walks the free page list and flags any page
// that is also in the tree. Addresses are checked against the file size before use, a page reached
// twice is not entered again, and the number of pages walked is capped, so the walk ends on any
// file.
std::string hex(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}

}  // namespace

class Btree::Checker {
  public:
    // pageLimit_ is the number of whole pages that fit in the file, plus one. For example, a
    // 10000-byte file with 4096-byte pages gives 10000 / 4096 + 1 = 3. Both walks stop quietly
    // once they have met more distinct pages than this.
    explicit Checker(Btree& tree)
        : tree_(tree),
          fileSize_(tree.file_->sizeInBytes()),
          pageLimit_(fileSize_ / tree.pageSize_ + 1) {}

    // The tree walk must come first: it fills the records that checkLeafDepths and checkLevelLinks
    // read, and the treePages_ set that checkFreeList compares against. When the root address is
    // unusable, only the free list is checked.
    std::vector<CheckFinding> run(std::uint32_t firstFreePage) {
        const std::uint32_t root = tree_.header_->rootAddress;
        if (!readable(root)) {
            // Page 0 in a finding names the file header, which holds the root address, just as it
            // does in checkFreeList.
            report(0, "the root address " + hex(root) + " lies outside the file");
        } else {
            // The root has no parent (0) and sits at level 0. Its two empty bounds leave its keys
            // unconstrained on either side.
            visit(root, 0, 0, Bound{}, Bound{});
            checkLeafDepths();
            checkLevelLinks();
        }
        checkFreeList(firstFreePage);
        return std::move(findings_);
    }

  private:
    // A separator bounding a subtree: the page that holds it and its slot there.
    struct Bound {
        std::uint32_t page = 0;
        int slot = -1;
        // An empty key means there is no bound on that side, as at the leftmost or rightmost edge
        // of the tree.
        std::vector<std::uint8_t> key;
    };
    // One record per leaf reached, with its level counted from the root at 0.
    struct LeafDepth {
        std::uint32_t address;
        int depth;
    };
    // A page's own address and the previous and next links it stores. Within one level they are
    // recorded in the order visit reaches them, which is key order because children are visited
    // left to right.
    struct LevelPage {
        std::uint32_t address, previous, next;
    };

    void report(std::uint32_t page, std::string problem) {
        findings_.push_back({page, std::move(problem)});
    }

    // Address 0 never names a page, since it marks an absent link. The whole page must also end
    // within the file; widening to 64 bits keeps address + pageSize from wrapping.
    bool readable(std::uint32_t address) const {
        return address != 0 && std::uint64_t(address) + tree_.pageSize_ <= fileSize_;
    }

    // Copies the page as the index sees it (cached pages with their changes). False, with a
    // finding, when it cannot be had.
    bool load(std::uint32_t address, std::vector<std::uint8_t>& copy) {
        // Each page load starts a new cache operation, so the pages held by one operation do not
        // pile up over the whole walk.
        tree_.cache_.beginOperation();
        std::uint8_t* page = nullptr;
        const IndexResult rc = tree_.cache_.fetch(address, page);
        if (rc == IndexResult::kInconsistent) {
            report(address, "the page does not carry its own address");
            return false;
        }
        if (failed(rc)) {
            report(address, "the page cannot be read");
            return false;
        }
        // Working on a copy keeps this page's keys readable while the recursive loads of its
        // children start new cache operations.
        copy.assign(page, page + tree_.pageSize_);
        return true;
    }

    // Checks one page, then recurses into its children left to right. low and high are the nearest
    // separators in ancestors on either side of this subtree: every key here must be at least low
    // and below high. Any check that makes the page untrustworthy stops the descent at this page:
    // too deep, reached twice, unreadable, unknown kind, or a key count out of range.
    void visit(std::uint32_t address, std::uint32_t parent, int level, const Bound& low,
               const Bound& high) {
        // Levels count from the root at 0, so level kMaxLevels + 1 is the first one past the
        // limit. The finding goes to the parent that points down to it.
        if (level > kMaxLevels) {
            report(parent, "the tree is deeper than " + std::to_string(kMaxLevels + 1) + " levels");
            return;
        }
        // A page reached a second time means two parents, or a cycle, point at it. Stopping here
        // keeps the walk finite.
        if (!treePages_.insert(address).second) {
            report(parent, "child " + hex(address) + " is reached twice in the tree");
            return;
        }
        // This caps the walk at pageLimit_ distinct addresses, without a finding of its own.
        if (treePages_.size() > pageLimit_) return;
        std::vector<std::uint8_t> page;
        if (!load(address, page)) return;
        const std::uint8_t* p = page.data();
        const std::uint16_t kind = pageKind(p);
        if (kind != kLeafPage && kind != kInternalPage) {
            report(address, "unknown page kind " + std::to_string(kind));
            return;
        }
        const bool leaf = kind == kLeafPage;
        const int n = pageKeyCount(p);
        const int max = leaf ? tree_.leafMax_ : tree_.internalMax_;
        const int min = leaf ? tree_.leafMin_ : tree_.internalMin_;
        // A count beyond max would make keyAt and child read past the page, so nothing further on
        // this page is checked.
        if (n < 0 || n > max) {
            report(address, std::to_string(n) + " keys, more than the " + std::to_string(max) +
                                " a page holds");
            return;
        }
        // Only the root may hold fewer than min keys. A leaf root may even be empty, but an
        // internal root needs at least one key to have two children.
        if (level > 0 && n < min)
            report(address, std::to_string(n) + " keys, fewer than the " + std::to_string(min) +
                                " a page other than the root keeps");
        if (level == 0 && !leaf && n == 0) report(address, "an internal root without keys");
        // Every page of this index must carry the index's own key number.
        if (pageOwnerKey(p) != tree_.keyNumber_)
            report(address, "the page belongs to key " + std::to_string(pageOwnerKey(p)));
        // levels_ grows to the deepest level seen. Pages are appended in visit order, which is
        // left to right within a level.
        if (levels_.size() <= std::size_t(level)) levels_.resize(std::size_t(level) + 1);
        levels_[std::size_t(level)].push_back({address, pagePrevious(p), pageNext(p)});

        auto keyAt = [&](int i) {
            return leaf ? tree_.leafKey(page.data(), i) : tree_.internalKey(page.data(), i);
        };
        // Keys must rise strictly within a page, so two equal stored keys in one page are reported
        // too.
        for (int i = 1; i < n; ++i)
            if (tree_.compare(keyAt(i - 1), keyAt(i)) >= 0)
                report(address,
                       "key " + std::to_string(i) + " is not above key " + std::to_string(i - 1));
        // Keys equal to a separator live right of it.
        if (n > 0 && !low.key.empty() && tree_.compare(keyAt(0), low.key.data()) < 0)
            report(low.page, "separator " + std::to_string(low.slot) + " is above key 0 of page " +
                                 hex(address) + " right of it");
        // The high bound is exclusive: a key equal to the separator on the right belongs in the
        // right subtree. For example, under separator 50, a left child whose last key is 50 is
        // reported against the separator's page and slot.
        if (n > 0 && !high.key.empty() && tree_.compare(keyAt(n - 1), high.key.data()) >= 0)
            report(high.page, "separator " + std::to_string(high.slot) + " is not above key " +
                                  std::to_string(n - 1) + " of page " + hex(address) +
                                  " left of it");

        // Leaves have no children. Only their depth is kept, for checkLeafDepths.
        if (leaf) {
            leafDepths_.push_back({address, level});
            return;
        }
        // An internal page with n keys has n + 1 children, so i runs up to n inclusive.
        for (int i = 0; i <= n; ++i) {
            const std::uint32_t child = tree_.child(page.data(), i);
            // An unusable child address is reported and skipped; its siblings are still checked.
            if (!readable(child)) {
                report(address, "child " + std::to_string(i) + " at " + hex(child) +
                                    " lies outside the file");
                continue;
            }
            // Child i lies between separators i - 1 and i of this page. The first child keeps the
            // inherited low bound and the last keeps the inherited high bound. For example, with n
            // = 2: child 0 gets (low, key 0), child 1 gets (key 0, key 1), and child 2 gets (key
            // 1, high).
            Bound childLow = low, childHigh = high;
            if (i > 0)
                childLow = {address, i - 1, {keyAt(i - 1), keyAt(i - 1) + tree_.storedKeyLength_}};
            if (i < n) childHigh = {address, i, {keyAt(i), keyAt(i) + tree_.storedKeyLength_}};
            visit(child, address, level + 1, childLow, childHigh);
        }
    }

    // Every leaf at one depth: the depth most leaves have is taken as the tree's.
    void checkLeafDepths() {
        // visit records no leaf deeper than kMaxLevels, so these counters cover every recorded
        // depth.
        std::vector<std::size_t> leavesAt(kMaxLevels + 2, 0);
        for (const LeafDepth& leaf : leafDepths_) ++leavesAt[std::size_t(leaf.depth)];
        // max_element returns the first of equal maxima, so a tie goes to the shallower depth. For
        // example, two leaves at depth 1 and two at depth 2 make 1 the common depth, and the
        // depth-2 leaves are reported. With no leaves, common is 0 and nothing is reported.
        const int common =
            int(std::max_element(leavesAt.begin(), leavesAt.end()) - leavesAt.begin());
        for (const LeafDepth& leaf : leafDepths_)
            if (leaf.depth != common)
                report(leaf.address, "a leaf at depth " + std::to_string(leaf.depth) +
                                         ", most leaves are at depth " + std::to_string(common));
    }

    // The pages of each level, in key order, must be linked to their neighbours both ways.
    void checkLevelLinks() {
        // The first page of each level must have a previous link of 0, and the last a next link of
        // 0. Every other link must name the page recorded beside it.
        for (const std::vector<LevelPage>& level : levels_) {
            for (std::size_t j = 0; j < level.size(); ++j) {
                const std::uint32_t before = j > 0 ? level[j - 1].address : 0;
                const std::uint32_t after = j + 1 < level.size() ? level[j + 1].address : 0;
                if (level[j].previous != before)
                    report(level[j].address, "previous link " + hex(level[j].previous) +
                                                 ", the page before it is " + hex(before));
                if (level[j].next != after)
                    report(level[j].address, "next link " + hex(level[j].next) +
                                                 ", the page after it is " + hex(after));
            }
        }
    }

    // Follows the chain of free pages from firstFreePage, each page's FreeHeader naming the next,
    // until a link of 0. A bad link is reported against the page that holds it, tracked in from.
    void checkFreeList(std::uint32_t address) {
        std::set<std::uint32_t> seen;
        std::uint32_t from = 0;  // 0: the file header holds the link
        while (address != 0) {
            if (!readable(address)) {
                report(from, "free page link " + hex(address) + " lies outside the file");
                return;
            }
            // Meeting an address twice means the chain loops, so the walk stops there.
            if (!seen.insert(address).second) {
                report(from, "the free page list comes back to " + hex(address));
                return;
            }
            if (seen.size() > pageLimit_) return;
            // A free page that visit also reached is claimed twice. The walk still goes on along
            // the chain.
            if (treePages_.count(address))
                report(address, "the page is both in the tree and on the free page list");
            std::uint8_t links[sizeof(FreeHeader)];
            // The page is read straight from the file, not through the cache that load uses.
            if (tree_.file_->readPage(address, links) != 0) {
                report(address, "the free page cannot be read");
                return;
            }
            // The low bits of the first byte give the page's slot kind; a page on this list must
            // be marked kSlotFree.
            if ((links[0] & kSlotKindMask) != kSlotFree)
                report(address, "a page on the free page list is not marked free");
            from = address;
            address = loadU32(links + offsetof(FreeHeader, nextAddress));
        }
    }

    Btree& tree_;
    // The file size is read once, when the checker is built, and bounds every address check.
    std::uint64_t fileSize_;
    std::uint64_t pageLimit_;
    std::vector<CheckFinding> findings_;
    // Every address visit accepted, including pages that then proved unreadable or of an unknown
    // kind.
    std::set<std::uint32_t> treePages_;
    // Indexed by level from the root. Each inner vector holds that level's pages in key order.
    std::vector<std::vector<LevelPage>> levels_;
    std::vector<LeafDepth> leafDepths_;
};

// Without an open header this returns one finding and walks nothing. Otherwise a fresh Checker
// makes one full pass.
std::vector<CheckFinding> Btree::check(std::uint32_t firstFreePage) {
    if (header_ == nullptr) return {{0, "the index is not open"}};
    return Checker(*this).run(firstFreePage);
}

}  // namespace qel::filesys::indexed
