// Helpers for the tests of the inspection tools: sample indexed files of either version
// built through the library, every key scanned in both directions, the bytes of a file,
// and where each record's slot lies according to index 0.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "indexed/indexed_open.h"
#include "indexed/isam_test_support.h"

namespace qel::filesys::inspection::testing {

using indexed::testing::IsamTest;
using indexed::testing::Key;

// One scan of one key: the records in the order read, and the status that ended it.
struct Scan {
    std::vector<std::string> records;
    int endStatus = 0;
    bool operator==(const Scan&) const = default;
};

// One read through the library: its status and the record it stored.
struct ReadOutcome {
    int status = 0;
    std::string record;
};
inline ReadOutcome readRecord(void*& handle, int request, int k) {
    std::vector<char> buffer(1024);
    char keyArea[257] = {};
    std::uint32_t length = std::uint32_t(buffer.size());
    ReadOutcome out;
    out.status = _povpIsam(std::int16_t(request), &handle, buffer.data(), &length, keyArea,
                           std::uint8_t(k));
    if (out.status == 0 || out.status == 12)
        out.record.assign(buffer.data(), std::min<std::size_t>(length, buffer.size()));
    return out;
}

// Every key forward (first/next) and backward (last/previous); a scan ends at the first
// status other than 0 or 12, and at most after `limit` records.
inline std::vector<Scan> scanEveryKey(void*& handle, int keys, std::size_t limit) {
    std::vector<Scan> scans;
    for (int k = 0; k < keys; ++k) {
        for (bool forward : {true, false}) {
            Scan scan;
            int request = forward ? POVFS_ISAM_READ_FIRST : POVFS_ISAM_READ_LAST;
            for (;;) {
                auto r = readRecord(handle, request, k);
                if ((r.status != 0 && r.status != 12) || scan.records.size() > limit) {
                    scan.endStatus = r.status;
                    break;
                }
                scan.records.push_back(r.record);
                request = forward ? POVFS_ISAM_READ_NEXT : POVFS_ISAM_READ_PREVIOUS;
            }
            scans.push_back(std::move(scan));
        }
    }
    return scans;
}

// The scans with the records of equal values of a key with duplicates in primary key
// order: a rebuilt file writes them in that order, not in the order they were first written.
inline std::vector<Scan> equalValuesByPrimaryKey(std::vector<Scan> scans,
                                                 const std::vector<Key>& keys) {
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const Key& key = keys[i / 2];
        if (!key.duplicates) continue;
        auto& records = scans[i].records;
        const auto value = [&](const std::string& r) { return r.substr(key.position - 1, key.length); };
        for (std::size_t begin = 0; begin < records.size();) {
            std::size_t end = begin + 1;
            while (end < records.size() && value(records[end]) == value(records[begin])) ++end;
            std::sort(records.begin() + long(begin), records.begin() + long(end));
            begin = end;
        }
    }
    return scans;
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The byte range a record takes in its file: its slot with the slack (current files), or
// its record header and data (older files).
struct SlotExtent {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t page = 0;  // older files: the record page (its header matters too)
};

// Where index 0 says each record lies, by primary key, read through the open `handle`.
inline std::map<std::string, SlotExtent> slotExtents(void*& handle, std::uint32_t keyLength) {
    std::map<std::string, SlotExtent> out;
    auto& block = *static_cast<indexed::IsamFileBlock*>(handle);
    for (int request = POVFS_ISAM_READ_FIRST;; request = POVFS_ISAM_READ_NEXT) {
        auto r = readRecord(handle, request, 0);
        if (r.status != 0 && r.status != 12) break;
        indexed::IndexEntry entry;
        if (indexed::failed(block.indexes[0]->current(entry))) break;
        const std::uint32_t address = indexed::loadU32(entry.data);
        SlotExtent extent;
        if (block.olderVersion()) {
            extent.begin = address - indexed::older::kRecordOverhead;
            extent.end = address + r.record.size();
            extent.page = indexed::loadU32(block.file.view.bytes().data() + address - 4);
        } else {
            extent.begin = address;
            extent.end = address + block.records->currentSlotSize();
        }
        out[r.record.substr(0, keyLength)] = extent;
    }
    return out;
}

// A sample file: a primary key, an alternate key with duplicates, a unique one and a
// number key with duplicates; records of 24 to 120 bytes, some deleted and some rewritten
// (shorter and longer, so that records move and free slots and slack exist).
class SampleFiles : public IsamTest {
  public:
    static constexpr int kKeys = 4;
    static constexpr std::uint32_t kPrimaryLength = 8;
    static std::vector<Key> sampleKeys() {
        return {{1, 8}, {9, 3, true}, {12, 6}, {18, 4, true, POVFS_KEY_TYPE_UINT32}};
    }
    static std::string primary(int i) {
        char text[16];
        std::snprintf(text, sizeof text, "P%07d", i * 7919 % 100000);
        return text;
    }
    static std::string record(int i, int variant) {
        char text[32];
        std::snprintf(text, sizeof text, "%sD%02dU%05d", primary(i).c_str(), (i + variant) % 13,
                      i);
        std::string r(text);
        const std::uint32_t number = std::uint32_t(i % 17);
        r.append(reinterpret_cast<const char*>(&number), 4);
        const std::size_t length = 24 + std::size_t(i * 37 + variant * 53) % 97;
        while (r.size() < length) r.push_back(char('a' + (r.size() + std::size_t(variant)) % 26));
        return r;
    }

  protected:
    int createSample(const std::string& name, bool older) {
        auto raw = attributes(24, 120, sampleKeys(), kKeys);
        return indexed::createIndexedFile(*reinterpret_cast<FileAttributes*>(raw.data()),
                                          path(name).c_str(), 0, older);
    }
    // Writes `count` records, deletes every seventh, rewrites every fifth; `model` gets what
    // the file holds by primary key. Leaves the file closed.
    void fillSample(const std::string& name, int count, std::map<std::string, std::string>& model) {
        void* h = nullptr;
        ASSERT_EQ(open(name, POVFS_OPEN_INPUT_OUTPUT, h), 0);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(write(h, record(i, 0)) % 12, 0) << i;
            model[primary(i)] = record(i, 0);
        }
        for (int i = 0; i < count; i += 7) {
            ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, primary(i), 1024).status % 12, 0);
            ASSERT_EQ(erase(h), 0);
            model.erase(primary(i));
        }
        for (int i = 1; i < count; i += 5) {
            if (i % 7 == 0) continue;
            ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, primary(i), 1024).status % 12, 0);
            ASSERT_EQ(rewrite(h, record(i, 1)) % 12, 0) << i;
            model[primary(i)] = record(i, 1);
        }
        ASSERT_EQ(close(h), 0);
    }
    std::vector<Scan> scans(const std::string& name, std::size_t limit = 100000) {
        void* h = nullptr;
        if (open(name, POVFS_OPEN_INPUT, h) != 0) return {};
        auto out = scanEveryKey(h, kKeys, limit);
        close(h);
        return out;
    }
    std::map<std::string, SlotExtent> extents(const std::string& name) {
        void* h = nullptr;
        if (open(name, POVFS_OPEN_INPUT, h) != 0) return {};
        auto out = slotExtents(h, kPrimaryLength);
        close(h);
        return out;
    }
};

}  // namespace qel::filesys::inspection::testing
