/*
 * Holds copies of index pages in a list ordered by how recently each was held, with an address
 * table pointing into the list for lookup; heldBytes_ sums their sizes against the budget. hold
 * replaces or adds a copy and may first write the oldest one out. read serves a held copy back,
 * drop and clear discard copies unwritten, and writeAll writes every copy in address order and
 * lets it go.
 */
#include "indexed/page_write_back.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "indexed/data_file.h"

namespace qel::filesys::indexed {

PageWriteBack::PageWriteBack(std::size_t budgetBytes) : budgetBytes_(budgetBytes) {}

bool PageWriteBack::read(std::uint32_t address, std::span<std::uint8_t> out) const {
    const List::iterator* found = byAddress_.find(address);
    if (found == nullptr) return false;
    const Held& page = **found;
    // A held copy of another size is not served; the caller gets false.
    if (page.size != out.size()) return false;
    std::memcpy(out.data(), page.bytes.get(), out.size());
    return true;
}

int PageWriteBack::writeOne(const Held& page, DataFile& file) {
    return file.write(page.address, {page.bytes.get(), page.size});
}

int PageWriteBack::hold(std::uint32_t address, std::span<const std::uint8_t> page,
                        DataFile& file) {
    if (List::iterator* found = byAddress_.find(address); found != nullptr) {
        Held& held = **found;
        // The same address and size: the copy is overwritten and moved to the front without any
        // write.
        if (held.size == page.size()) {
            std::memcpy(held.bytes.get(), page.data(), page.size());
            order_.splice(order_.begin(), order_, *found);
            return 0;
        }
        // A copy of another size is dropped unwritten, and the new page is then held as if new.
        drop(address);
    }
    if (page.size() > budgetBytes_) return file.write(address, page);  // nothing is held back
    // Room first: the least recently held page goes to the file, and its buffer is reused.
    std::unique_ptr<std::uint8_t[]> buffer;
    // At most one page leaves per hold; if its write fails, that error is returned before the new
    // page is either written or held.
    if (heldBytes_ + page.size() > budgetBytes_ && !order_.empty()) {
        Held& oldest = order_.back();
        if (int err = writeOne(oldest, file)) return err;
        // The old buffer is reused only when the sizes match; otherwise it is freed with its list
        // node at pop_back.
        if (oldest.size == page.size()) buffer = std::move(oldest.bytes);
        heldBytes_ -= oldest.size;
        byAddress_.erase(oldest.address);
        order_.pop_back();
    }
    if (!buffer) buffer.reset(new (std::nothrow) std::uint8_t[page.size()]);
    if (!buffer) return file.write(address, page);
    std::memcpy(buffer.get(), page.data(), page.size());
    // Short of memory for the bookkeeping, the page goes straight to the file.
    try {
        order_.push_front(Held{address, page.size(), std::move(buffer)});
    } catch (const std::bad_alloc&) {
        return file.write(address, page);
    }
    try {
        // If the table insert fails, the node just pushed is removed, so list and table never
        // disagree; heldBytes_ counts a page only once both hold it.
        byAddress_.insert(address, order_.begin());
    } catch (const std::bad_alloc&) {
        order_.pop_front();
        return file.write(address, page);
    }
    heldBytes_ += page.size();
    return 0;
}

void PageWriteBack::drop(std::uint32_t address) {
    List::iterator* found = byAddress_.find(address);
    if (found == nullptr) return;
    const List::iterator page = *found;
    heldBytes_ -= page->size;
    byAddress_.erase(address);
    order_.erase(page);
}

int PageWriteBack::writeAll(DataFile& file) {
    // The list is in recency order, so iterators are sorted by address. std::list erase
    // invalidates only the erased node, so the remaining iterators stay valid while drop removes
    // pages one by one. Example: pages held at 0x3000, 0x1000 and 0x2000 are written as 0x1000,
    // 0x2000, 0x3000; a failure at 0x2000 leaves 0x2000 and 0x3000 held.
    std::vector<List::iterator> pages;
    pages.reserve(order_.size());
    for (auto it = order_.begin(); it != order_.end(); ++it) pages.push_back(it);
    std::sort(pages.begin(), pages.end(),
              [](List::iterator a, List::iterator b) { return a->address < b->address; });
    for (List::iterator page : pages) {
        if (int err = writeOne(*page, file)) return err;
        drop(page->address);
    }
    return 0;
}

void PageWriteBack::clear() {
    byAddress_.clear();
    order_.clear();
    heldBytes_ = 0;
}

}  // namespace qel::filesys::indexed
