// A corpus of damaged files, for the check and the rebuild together: sound files of each
// organisation with random bytes changed, cut short at many lengths, and cut by a crash at
// every file change of a small workload. For every file the keys are scanned through the
// library and compared with what the file held; a file whose scans disagree must not be
// called clean by the check, and its rebuild must be clean, hold every record whose bytes
// survived and nothing that was never written. One line of figures per kind of damage.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "indexed/journal.h"
#include "inspection/file_check.h"
#include "inspection/file_rebuild.h"
#include "inspection/inspection_test_support.h"
#include "platform/fault_injection.h"
#include "sequential/sequential_format.h"
#include "sequential_test_support.h"

namespace qel::filesys::inspection::testing {
namespace {

namespace fi = platform::fault_injection;
using Model = std::map<std::string, std::string>;  // primary key -> record

// Runs `work` in a child process that the fault injection kills at file operation `at`.
// The work writes one byte to the pipe it is given for every step it acknowledged; the
// result is how many arrived, or nothing when the child was not killed as planned.
std::optional<std::size_t> acknowledgedBeforeKill(std::uint64_t at,
                                                  const std::function<void(int)>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeEnds[0]);
        fi::arm({fi::Action::kKill, at, 0});
        work(pipeEnds[1]);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::size_t acknowledged = 0;
    char c;
    while (::read(pipeEnds[0], &c, 1) == 1) ++acknowledged;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return std::nullopt;
    return acknowledged;
}

// What a damaged file is expected to give back.
struct Expectation {
    std::string description;
    Model model;                     // what the file held before the damage
    std::set<std::string> surviving;  // primary keys (indexed) or records (sequential) intact
    // Records of the rebuilt file that the model does not hold: at most this many, or, when
    // `everWritten` is set, only records from it.
    std::size_t foreignAllowed = 0;
    const std::set<std::string>* everWritten = nullptr;
    // The states a sound file could show: its scans must give one of them (the model with
    // the records whose data bytes alone were changed, which no check can tell; or, after a
    // crash, any state the file went through). Empty: the model alone.
    std::vector<Model> soundStates;
};

struct Figures {
    std::string kind;
    std::size_t files = 0, disagreeing = 0, foundByCheck = 0, unreadable = 0, rebuiltClean = 0;
    std::size_t kept = 0, surviving = 0;
    // After a crash no record's bytes are known to be whole: the records kept are counted
    // against those acknowledged.
    bool againstAcknowledged = false;
    void print() const {
        std::printf("corpus %-26s files %3zu, scans disagree %3zu, found by check %3zu "
                    "(unreadable %zu), rebuilt clean %3zu, records kept %zu of %zu %s\n",
                    kind.c_str(), files, disagreeing, foundByCheck, unreadable, rebuiltClean,
                    kept, surviving, againstAcknowledged ? "acknowledged" : "surviving");
        std::fflush(stdout);
    }
};

std::string describe(const CheckReport& report) {
    std::string text = "outcome " + std::to_string(int(report.outcome));
    for (std::size_t i = 0; i < std::min<std::size_t>(3, report.findings.size()); ++i)
        text += "; " + std::string(placeName(report.findings[i].place)) + " " +
                std::to_string(report.findings[i].address) + ": " + report.findings[i].problem;
    return text;
}

class DamagedCorpusTest : public SampleFiles {
  protected:
    // The scans of an indexed file agree with each other and give one of `states`.
    bool indexedScansAgree(const std::string& name, const std::vector<Model>& states) {
        void* h = nullptr;
        if (_povpIsam(POVFS_ISAM_OPEN, &h, nullptr, nullptr, const_cast<char*>(path(name).c_str()),
                      POVFS_OPEN_INPUT) != 0)
            return false;
        std::size_t most = 0;
        for (const Model& m : states) most = std::max(most, m.size());
        const auto all = scanEveryKey(h, kKeys, most + 8);
        _povpIsam(POVFS_ISAM_CLOSE, &h, nullptr, nullptr, nullptr, 0);
        const auto keys = sampleKeys();
        std::vector<std::string> held;
        for (std::size_t i = 0; i < all.size(); i += 2) {
            const Scan& forward = all[i];
            Scan backward = all[i + 1];
            std::reverse(backward.records.begin(), backward.records.end());
            if (forward.endStatus != POVFS_END_OF_FILE || backward.endStatus != POVFS_END_OF_FILE ||
                forward.records != backward.records)
                return false;
            const Key& key = keys[i / 2];
            const auto value = [&](const std::string& r) {
                return r.substr(key.position - 1, key.length);
            };
            for (std::size_t r = 1; r < forward.records.size(); ++r) {
                const std::string a = value(forward.records[r - 1]), b = value(forward.records[r]);
                const bool inOrder = key.type == POVFS_KEY_TYPE_UINT32
                                         ? indexed::loadU32(a.data()) <= indexed::loadU32(b.data())
                                         : a <= b;
                if (!inOrder) return false;
            }
            auto sorted = forward.records;
            std::sort(sorted.begin(), sorted.end());
            if (i == 0) held = sorted;
            if (sorted != held) return false;
        }
        for (const Model& m : states) {
            std::vector<std::string> expected;
            for (const auto& [key, record] : m) expected.push_back(record);
            if (expected == held) return true;
        }
        return false;
    }

    Model indexedContents(const std::string& name) {
        Model out;
        void* h = nullptr;
        if (open(name, POVFS_OPEN_INPUT, h) != 0) return out;
        const auto all = scanEveryKey(h, 1, 100000);
        close(h);
        for (const std::string& r : all[0].records) out[r.substr(0, kPrimaryLength)] = r;
        return out;
    }

    // Scans, checks and rebuilds one damaged indexed file.
    void examineIndexed(const std::string& name, const Expectation& e, Figures& figures) {
        SCOPED_TRACE(figures.kind + ": " + e.description);
        ++figures.files;
        const bool agree =
            indexedScansAgree(name, e.soundStates.empty() ? std::vector<Model>{e.model} : e.soundStates);
        const CheckReport check = checkDataFile(path(name).c_str());
        if (!agree) {
            ++figures.disagreeing;
            EXPECT_NE(check.outcome, CheckOutcome::kClean) << "scans disagree, check says clean";
        }
        if (check.outcome != CheckOutcome::kClean) ++figures.foundByCheck;
        if (check.outcome == CheckOutcome::kUnreadable) ++figures.unreadable;
        rebuildAndCompare(name, e, check, figures, [&](const std::string& target) {
            return indexedContents(target);
        });
    }

    void rebuildAndCompare(const std::string& name, const Expectation& e, const CheckReport& check,
                           Figures& figures,
                           const std::function<Model(const std::string&)>& contentsOf) {
        std::filesystem::remove(path("rebuilt"));
        RebuildReport report;
        const int st = rebuildDataFile(path(name).c_str(), path("rebuilt").c_str(), report);
        if (st != 0) {
            EXPECT_EQ(check.outcome, CheckOutcome::kUnreadable)
                << "rebuild gave " << st << " for a file the check could read";
            EXPECT_FALSE(std::filesystem::exists(path("rebuilt")));
            return;
        }
        const CheckReport after = checkDataFile(path("rebuilt").c_str());
        EXPECT_EQ(after.outcome, CheckOutcome::kClean) << describe(after);
        if (after.outcome == CheckOutcome::kClean) ++figures.rebuiltClean;
        const Model rebuilt = contentsOf("rebuilt");
        EXPECT_EQ(report.recordsKept, rebuilt.size());
        std::size_t foreign = 0;
        for (const auto& [key, record] : rebuilt) {
            const auto it = e.model.find(key);
            if (it != e.model.end() && it->second == record) continue;
            if (e.everWritten) {
                EXPECT_EQ(e.everWritten->count(record), 1u) << "never written: " << record;
            }
            ++foreign;
        }
        if (!e.everWritten) {
            EXPECT_LE(foreign, e.foreignAllowed);
        } else {
            figures.againstAcknowledged = true;
            figures.kept += rebuilt.size() - foreign;
            figures.surviving += e.model.size();
        }
        for (const std::string& key : e.surviving) {
            const auto it = rebuilt.find(key);
            const bool kept = it != rebuilt.end() && it->second == e.model.at(key);
            EXPECT_TRUE(kept) << "lost a record whose bytes survived: " << key;
            figures.kept += kept;
        }
        figures.surviving += e.surviving.size();
    }
};

// The model as the file now holds it when changed bytes fall only in records' data outside
// every key: the format keeps no checksum, so those records read back changed and sound.
Model withDataChanges(const Model& model, const std::map<std::string, SlotExtent>& extents,
                      const std::set<std::uint64_t>& hits, const std::vector<std::uint8_t>& bytes,
                      bool older) {
    Model out = model;
    const std::uint64_t header = older ? indexed::older::kRecordOverhead : 4;
    for (const auto& [key, x] : extents) {
        const std::uint64_t data = x.begin + header;
        const std::uint64_t end = data + model.at(key).size();
        auto first = hits.lower_bound(x.begin);
        if (first == hits.end() || *first >= x.end) continue;  // untouched
        bool onlyData = true;
        for (auto it = first; it != hits.end() && *it < std::max(x.end, end); ++it) {
            const std::uint64_t at = *it;
            bool inKey = false;
            for (const Key& k : SampleFiles::sampleKeys())
                inKey |= at >= data + k.position - 1 && at < data + k.position - 1 + k.length;
            onlyData &= at >= data && at < end && !inKey;
        }
        if (older)
            for (auto it = hits.lower_bound(x.page);
                 it != hits.end() && *it < x.page + indexed::older::kPageHeaderSize; ++it)
                onlyData = false;
        if (onlyData)
            out[key].assign(reinterpret_cast<const char*>(bytes.data() + data), end - data);
    }
    return out;
}

// Random byte changes and truncations of sound indexed files of both versions.
TEST_F(DamagedCorpusTest, IndexedFilesChangedAndCut) {
    for (bool older : {false, true}) {
        const std::string version = older ? "older" : "current";
        std::filesystem::remove(path("sound"));
        ASSERT_EQ(createSample("sound", older), 0);
        Model model;
        fillSample("sound", 160, model);
        const CheckReport soundCheck = checkDataFile(path("sound").c_str());
        ASSERT_EQ(soundCheck.outcome, CheckOutcome::kClean) << describe(soundCheck);
        ASSERT_TRUE(indexedScansAgree("sound", {model}));
        const auto sound = fileBytes(path("sound"));
        const auto extents = this->extents("sound");
        ASSERT_EQ(extents.size(), model.size());
        const std::uint32_t headerLength = indexed::loadU32(sound.data());
        const auto intact = [&](const SlotExtent& x, const std::function<bool(std::uint64_t)>& hit) {
            for (std::uint64_t at = x.begin; at < x.end; ++at)
                if (hit(at)) return false;
            if (older)
                for (std::uint64_t at = x.page; at < x.page + indexed::older::kPageHeaderSize; ++at)
                    if (hit(at)) return false;
            return true;
        };

        Figures changed{"random changes, " + version};
        std::mt19937 rng(older ? 1717 : 1709);
        for (int copy = 0; copy < 60; ++copy) {
            auto bytes = sound;
            std::set<std::uint64_t> hits;
            const int changes = 1 + int(rng() % 6);
            for (int c = 0; c < changes; ++c) {
                // One change in eight lands in the header, the rest in pages and slots.
                const std::size_t at = rng() % 8 == 0
                                           ? rng() % headerLength
                                           : headerLength + rng() % (bytes.size() - headerLength);
                const std::uint8_t was = bytes[at];
                bytes[at] = rng() % 4 == 0 ? std::uint8_t(was ^ (1u << (rng() % 8)))
                                           : std::uint8_t(rng());
                if (bytes[at] != was) hits.insert(at);
            }
            writeBytes(path("damaged"), bytes);
            Expectation e{"copy " + std::to_string(copy), model, {}, hits.size(), nullptr, {}};
            const bool headerHit = !hits.empty() && *hits.begin() < headerLength;
            for (const auto& [key, x] : extents)
                if (!headerHit && intact(x, [&](std::uint64_t at) { return hits.count(at) != 0; }))
                    e.surviving.insert(key);
            e.soundStates = {withDataChanges(model, extents, hits, bytes, older)};
            examineIndexed("damaged", e, changed);
        }
        changed.print();

        Figures cut{"truncations, " + version};
        for (int step = 0; step < 40; ++step) {
            const std::size_t length = sound.size() * std::size_t(step) / 40 + std::size_t(step * 7) % 97;
            auto bytes = sound;
            bytes.resize(std::min(length, sound.size() - 1));
            writeBytes(path("damaged"), bytes);
            Expectation e{"cut at " + std::to_string(bytes.size()), model, {}, 0, nullptr, {}};
            for (const auto& [key, x] : extents)
                if (intact(x, [&](std::uint64_t at) { return at >= bytes.size(); }))
                    e.surviving.insert(key);
            examineIndexed("damaged", e, cut);
        }
        cut.print();
    }
}

// A small workload on an indexed file, request by request; `done` hears of each one that
// returned. The same requests build the models.
struct IndexedStep {
    enum { kWrite, kRewrite, kDelete, kReopen } what;
    int i;
};

std::vector<IndexedStep> indexedWorkload() {
    std::vector<IndexedStep> steps;
    for (int i = 0; i < 14; ++i) steps.push_back({IndexedStep::kWrite, i});
    steps.push_back({IndexedStep::kReopen, 0});
    for (int i = 1; i < 14; i += 4) steps.push_back({IndexedStep::kRewrite, i});
    for (int i = 2; i < 14; i += 5) steps.push_back({IndexedStep::kDelete, i});
    for (int i = 14; i < 18; ++i) steps.push_back({IndexedStep::kWrite, i});
    return steps;
}

TEST_F(DamagedCorpusTest, IndexedFilesCutByACrash) {
    const auto steps = indexedWorkload();
    // The model after each number of returned requests, and every record ever written.
    std::vector<Model> models{{}};
    std::set<std::string> everWritten;
    for (const IndexedStep& s : steps) {
        Model m = models.back();
        if (s.what == IndexedStep::kWrite) m[primary(s.i)] = record(s.i, 0);
        if (s.what == IndexedStep::kRewrite) m[primary(s.i)] = record(s.i, 1);
        if (s.what == IndexedStep::kDelete) m.erase(primary(s.i));
        for (const auto& [key, r] : m) everWritten.insert(r);
        models.push_back(std::move(m));
    }
    const auto run = [&](const std::string& name, int report) {
        void* h = nullptr;
        auto done = [&] {
            if (report >= 0) (void)!::write(report, "x", 1);
        };
        if (_povpIsam(POVFS_ISAM_OPEN, &h, nullptr, nullptr, const_cast<char*>(path(name).c_str()),
                      POVFS_OPEN_INPUT_OUTPUT) != 0)
            return;
        for (const IndexedStep& s : steps) {
            if (s.what == IndexedStep::kWrite) {
                write(h, record(s.i, 0));
            } else if (s.what == IndexedStep::kReopen) {
                _povpIsam(POVFS_ISAM_CLOSE, &h, nullptr, nullptr, nullptr, 0);
                _povpIsam(POVFS_ISAM_OPEN, &h, nullptr, nullptr,
                          const_cast<char*>(path(name).c_str()), POVFS_OPEN_INPUT_OUTPUT);
            } else {
                read(h, POVFS_ISAM_READ_EQUAL, 0, primary(s.i), 1024);
                if (s.what == IndexedStep::kRewrite) rewrite(h, record(s.i, 1));
                else erase(h);
            }
            done();
        }
        _povpIsam(POVFS_ISAM_CLOSE, &h, nullptr, nullptr, nullptr, 0);
    };

    for (bool older : {false, true}) {
        const std::string version = older ? "older" : "current";
        // Count the workload's file changes.
        std::filesystem::remove(path("work"));
        ASSERT_EQ(createSample("work", older), 0);
        fi::arm({fi::Action::kCount, 0, 0});
        run("work", -1);
        const std::uint64_t operations = fi::operationsSeen();
        fi::disarm();
        ASSERT_EQ(indexedContents("work"), models.back());

        Figures lost{"crash cuts, journal lost, " + version};
        Figures kept{"crash cuts, recovered, " + version};
        kept.againstAcknowledged = true;
        for (std::uint64_t at = 1; at <= operations; ++at) {
            std::filesystem::remove(path("work"));
            std::filesystem::remove(indexed::Journal::nameFor(path("work").c_str()));
            ASSERT_EQ(createSample("work", older), 0);
            const auto acknowledged =
                acknowledgedBeforeKill(at, [&](int acks) { run("work", acks); });
            ASSERT_TRUE(acknowledged.has_value()) << "cut " << at;
            const std::size_t returned = *acknowledged;

            // The data file alone: a damaged file.
            const std::string journal = indexed::Journal::nameFor(path("work").c_str());
            std::filesystem::remove(path("cut"));
            std::filesystem::copy_file(path("work"), path("cut"));
            Expectation e{"cut at change " + std::to_string(at), models[returned], {}, 0,
                          &everWritten, {}};
            e.soundStates.assign(models.begin(),
                                 models.begin() + long(std::min(returned + 2, models.size())));
            examineIndexed("cut", e, lost);

            // With its journal the file comes back to the requests that returned (and the one
            // in flight, which may have been complete).
            ++kept.files;
            if (std::filesystem::exists(journal)) {
                void* h = nullptr;
                ASSERT_EQ(open("work", POVFS_OPEN_INPUT_OUTPUT, h), 0) << "cut " << at;
                ASSERT_EQ(close(h), 0);
            }
            const CheckReport recovered = checkDataFile(path("work").c_str());
            EXPECT_EQ(recovered.outcome, CheckOutcome::kClean) << "cut " << at << describe(recovered);
            kept.rebuiltClean += recovered.outcome == CheckOutcome::kClean;
            const Model now = indexedContents("work");
            const bool asModel = now == models[returned] ||
                                 (returned < steps.size() && now == models[returned + 1]);
            EXPECT_TRUE(asModel) << "cut " << at << ": recovered file is not the acknowledged one";
            kept.kept += now.size();
            kept.surviving += models[returned].size();
        }
        lost.print();
        kept.print();
    }
}

// Sequential files: records written and read back through the library, damaged three ways.
class SequentialCorpusTest : public filesys::testing::SeqFileTest {
  protected:
    using Bytes = filesys::testing::Bytes;
    static std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

    // Scans, checks and rebuilds one damaged sequential file. Its reads must give one of
    // `soundStates` and frame the whole file, or the check must not call it clean; the
    // rebuild must give back `survivors` in order, and at most `foreignAllowed` records the
    // model does not hold (or, with `prefixOnly`, a prefix of `model`).
    void examine(const std::string& description, const std::vector<Bytes>& model,
                 const std::vector<std::vector<Bytes>>& soundStates,
                 const std::vector<Bytes>& survivors, std::size_t foreignAllowed, bool prefixOnly,
                 Figures& figures) {
        SCOPED_TRACE(figures.kind + ": " + description);
        ++figures.files;
        bool agree = false;
        {
            void* h = nullptr;
            if (open("damaged", POVFS_OPEN_INPUT, h) == 0) {
                const auto all = readAll(h, 40000);
                close(h);
                std::size_t framed = kSeqHeaderLength;
                for (const Bytes& r : all.records) framed += r.size() + kSeqRecordOverhead;
                agree = all.status == POVFS_END_OF_FILE && framed == fileBytes("damaged").size() &&
                        std::find(soundStates.begin(), soundStates.end(), all.records) !=
                            soundStates.end();
            }
        }
        const CheckReport check = checkDataFile(path("damaged").c_str());
        if (!agree) {
            ++figures.disagreeing;
            EXPECT_NE(check.outcome, CheckOutcome::kClean) << "reads disagree, check says clean";
        }
        if (check.outcome != CheckOutcome::kClean) ++figures.foundByCheck;
        if (check.outcome == CheckOutcome::kUnreadable) ++figures.unreadable;

        std::filesystem::remove(path("rebuilt"));
        RebuildReport report;
        const int st =
            rebuildDataFile(path("damaged").c_str(), path("rebuilt").c_str(), report);
        if (st != 0) {
            EXPECT_EQ(check.outcome, CheckOutcome::kUnreadable) << "rebuild gave " << st;
            return;
        }
        const CheckReport after = checkDataFile(path("rebuilt").c_str());
        EXPECT_EQ(after.outcome, CheckOutcome::kClean) << describe(after);
        figures.rebuiltClean += after.outcome == CheckOutcome::kClean;
        const auto rebuilt = readAll("rebuilt").records;
        if (prefixOnly) {
            ASSERT_LE(rebuilt.size(), model.size());
            EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), model.begin()));
        }
        std::multiset<std::string> known;
        for (const Bytes& r : model) known.insert(text(r));
        std::size_t foreign = 0;
        for (const Bytes& r : rebuilt) foreign += known.count(text(r)) == 0;
        EXPECT_LE(foreign, foreignAllowed);
        // The survivors, in order, among the rebuilt records.
        std::size_t found = 0;
        for (const Bytes& r : rebuilt)
            if (found < survivors.size() && r == survivors[found]) ++found;
        EXPECT_EQ(found, survivors.size()) << "lost a record whose bytes survived";
        figures.kept += found;
        figures.surviving += survivors.size();
    }
};

TEST_F(SequentialCorpusTest, ChangedCutAndCrashed) {
    std::vector<Bytes> records;
    for (std::uint32_t i = 0; i < 80; ++i)
        records.push_back(filesys::testing::patternRecord(1 + i * 331 % 1500, i));
    writeFile("sound", records);
    ASSERT_EQ(checkDataFile(path("sound").c_str()).outcome, CheckOutcome::kClean);
    const Bytes sound = fileBytes("sound");
    std::vector<std::pair<std::size_t, std::size_t>> frames;  // [begin, end) of each record
    for (std::size_t at = kSeqHeaderLength, i = 0; i < records.size(); ++i) {
        frames.push_back({at, at + records[i].size() + kSeqRecordOverhead});
        at = frames.back().second;
    }

    Figures changed{"random changes, sequential"};
    std::mt19937 rng(1723);
    for (int copy = 0; copy < 60; ++copy) {
        Bytes bytes = sound;
        std::set<std::size_t> hits;
        for (int c = 1 + int(rng() % 6); c > 0; --c) {
            const std::size_t at = rng() % 10 == 0 ? rng() % kSeqHeaderLength : rng() % bytes.size();
            const std::uint8_t was = bytes[at];
            bytes[at] = std::uint8_t(rng());
            if (bytes[at] != was) hits.insert(at);
        }
        writeRaw("damaged", bytes);
        std::vector<Bytes> survivors;
        const bool headerHit = !hits.empty() && *hits.begin() < kSeqHeaderLength;
        for (std::size_t i = 0; i < records.size() && !headerHit; ++i)
            if (hits.lower_bound(frames[i].first) == hits.lower_bound(frames[i].second))
                survivors.push_back(records[i]);
        // Records changed only inside their data read back sound: no check can tell.
        std::vector<Bytes> asHeld = records;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto [begin, end] = frames[i];
            auto first = hits.lower_bound(begin);
            if (first == hits.end() || *first >= end) continue;
            const bool framing = hits.count(begin) || hits.count(begin + 1) ||
                                 hits.count(begin + 2) || hits.count(begin + 3) ||
                                 hits.lower_bound(end - kSeqLengthWordSize) != hits.lower_bound(end);
            if (!framing)
                asHeld[i].assign(bytes.begin() + long(begin + kSeqLengthWordSize),
                                 bytes.begin() + long(end - kSeqLengthWordSize));
        }
        examine("copy " + std::to_string(copy), records, {asHeld}, survivors, hits.size(), false,
                changed);
    }
    changed.print();

    Figures cut{"truncations, sequential"};
    for (int step = 0; step < 40; ++step) {
        Bytes bytes = sound;
        bytes.resize(std::min(sound.size() * std::size_t(step) / 40 + std::size_t(step * 13) % 101,
                              sound.size() - 1));
        writeRaw("damaged", bytes);
        std::vector<Bytes> survivors;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (frames[i].second <= bytes.size()) survivors.push_back(records[i]);
        // A cut between two records leaves a sound, shorter file.
        examine("cut at " + std::to_string(bytes.size()), records, {records, survivors},
                survivors, 0, true, cut);
    }
    cut.print();

    // A workload of batches between extend opens, cut at every file change.
    // `report` hears of each batch whose close returned: its records are in the file.
    const auto run = [&](const std::string& name, int report) {
        for (std::size_t batch = 0; batch < 4; ++batch) {
            void* h = nullptr;
            if (open(name, POVFS_OPEN_EXTEND, h) != 0) return;
            for (std::size_t i = batch * 6; i < batch * 6 + 6; ++i) write(h, records[i]);
            if (close(h) == 0 && report >= 0) (void)!::write(report, "c", 1);
        }
    };
    const std::vector<Bytes> written(records.begin(), records.begin() + 24);
    std::filesystem::remove(path("damaged"));
    ASSERT_EQ(create("damaged"), 0);
    fi::arm({fi::Action::kCount, 0, 0});
    run("damaged", -1);
    const std::uint64_t operations = fi::operationsSeen();
    fi::disarm();
    ASSERT_EQ(readAll("damaged").records, written);

    Figures crashed{"crash cuts, sequential"};  // surviving: the records of closed batches
    for (std::uint64_t at = 1; at <= operations; ++at) {
        std::filesystem::remove(path("damaged"));
        ASSERT_EQ(create("damaged"), 0);
        const auto acknowledged =
            acknowledgedBeforeKill(at, [&](int acks) { run("damaged", acks); });
        ASSERT_TRUE(acknowledged.has_value()) << "cut " << at;
        const std::size_t closed = *acknowledged;
        const std::vector<Bytes> closedRecords(written.begin(), written.begin() + long(closed * 6));
        std::vector<std::vector<Bytes>> prefixes;
        for (std::size_t n = 0; n <= written.size(); ++n)
            prefixes.emplace_back(written.begin(), written.begin() + long(n));
        examine("cut at change " + std::to_string(at), written, prefixes, closedRecords, 0, true,
                crashed);
    }
    crashed.print();
}

}  // namespace
}  // namespace qel::filesys::inspection::testing
