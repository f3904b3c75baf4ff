// The encoding engine on a tag field without a line: what it writes, what it refuses, what a
// failed write costs, and that a job stopped between any two exchanges resumes without a
// duplicate or a skipped EPC.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "encode/engine.h"
#include "population_port.h"
#include "tagops/lockargs.h"
#include "temp_folder.h"

namespace quorvan {
namespace {

using readersim::MakeFactoryTag;
using readersim::TagPopulation;

constexpr uint32_t kBatch = 5;

Bytes EpcOfTag(const readersim::Tag& tag) {
    return tag.Epc();
}
std::string TidOf(const readersim::Tag& tag) {
    return HexText(tag.banks[readersim::kTid]);
}

class EngineTest : public ::testing::Test {
  protected:
    EpcSource Source(size_t count) {
        std::string error;
        return *EpcSource::FromSgtin({1, "0614141", "812345", 100}, count, &error);
    }
    std::unique_ptr<EncodeEngine> Open(TagPort& port, const EpcSource& source,
                                       EncodeOptions options = {}) {
        std::string error;
        auto engine = EncodeEngine::Open(port, source, options, job_, log_, &error);
        EXPECT_TRUE(engine) << error;
        return engine;
    }
    size_t PlaceFresh() { return field_.Place(MakeFactoryTag(kBatch, serial_++)); }
    // A new job in a new folder on an empty field.
    void Restart() {
        folder_ = std::make_unique<TempFolder>();
        job_ = folder_->File("job");
        log_ = folder_->File("log.csv");
        field_ = TagPopulation();
    }
    // The log's lines after the heading, each as its five cells.
    std::vector<std::vector<std::string>> LogLines() const {
        std::vector<std::vector<std::string>> lines;
        std::istringstream text(ReadText(log_));
        std::string line;
        std::getline(text, line);
        while (std::getline(text, line)) {
            std::vector<std::string> cells;
            std::istringstream row(line);
            for (std::string cell; std::getline(row, cell, ',');)
                cells.push_back(cell);
            lines.push_back(cells);
        }
        return lines;
    }
    size_t LinesWith(const std::string& result) const {
        size_t n = 0;
        for (const auto& cells : LogLines())
            n += !cells.empty() && cells.back() == result;
        return n;
    }
    // Steps until the field's tag has been dealt with (anything but an empty or unchanged look).
    StepReport StepUntilDecided(EncodeEngine& engine) {
        for (int i = 0; i < 20; ++i) {
            StepReport r = engine.Step();
            if (r.outcome != StepOutcome::kNoTag && r.outcome != StepOutcome::kHeld) return r;
        }
        return {};
    }

    std::unique_ptr<TempFolder> folder_ = std::make_unique<TempFolder>();
    std::string job_ = folder_->File("job");
    std::string log_ = folder_->File("log.csv");
    TagPopulation field_;
    size_t serial_ = 0;
};

TEST_F(EngineTest, WritesTheNextEpcWithItsLengthAndCountsItOnce) {
    const EpcSource source = Source(3);
    PopulationPort port(field_, kChipR2000);
    auto engine = Open(port, source);
    const size_t tag = PlaceFresh();
    const StepReport r = engine->Step();
    EXPECT_EQ(r.outcome, StepOutcome::kEncoded);
    EXPECT_EQ(EpcOfTag(field_.tags()[tag]), source.At(0));
    EXPECT_EQ(field_.tags()[tag].PcEpc()[0] >> 3, 6) << "PC length: six words";
    EXPECT_EQ(r.attempt.tid, TidOf(field_.tags()[tag]));
    // The R2000 selects the tag it writes by its TID, not by the EPC it is about to change.
    ASSERT_FALSE(port.selects.empty());
    EXPECT_EQ(port.selects.back().bank, 2);

    // A second pass over the same tag writes nothing and uses nothing.
    const size_t calls = port.calls;
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kAlreadyDone);
    EXPECT_EQ(EpcOfTag(field_.tags()[tag]), source.At(0));
    EXPECT_EQ(engine->Left(), 2u);
    EXPECT_EQ(engine->Done(), 1u);
    EXPECT_GT(port.calls, calls);
    field_.Remove(tag);
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kNoTag);
    field_.Place(field_.tags()[tag]);  // the same chip once more, later
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kAlreadyDone);
    EXPECT_EQ(engine->Left(), 2u);
}

TEST_F(EngineTest, TwoTagsAtOnceAreRefusedAndNothingIsWritten) {
    const EpcSource source = Source(3);
    PopulationPort port(field_, kChipAS3992);
    auto engine = Open(port, source);
    const size_t a = PlaceFresh(), b = PlaceFresh();
    const Bytes beforeA = EpcOfTag(field_.tags()[a]), beforeB = EpcOfTag(field_.tags()[b]);
    const StepReport r = engine->Step();
    EXPECT_EQ(r.outcome, StepOutcome::kTwoTags);
    EXPECT_TRUE(r.logged);
    EXPECT_FALSE(engine->Step().logged) << "the same pair is logged once";
    EXPECT_EQ(EpcOfTag(field_.tags()[a]), beforeA);
    EXPECT_EQ(EpcOfTag(field_.tags()[b]), beforeB);
    EXPECT_TRUE(port.selects.empty());
    field_.Remove(b);
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kEncoded);
    EXPECT_EQ(EpcOfTag(field_.tags()[a]), source.At(0));
}

// A write that fails, or that reports success but leaves a wrong bit, costs no EPC: the next tag
// gets it, and the failed tag is reported and not tried again while it lies there.
TEST_F(EngineTest, AFailedWriteIsReportedAndItsEpcStaysFree) {
    for (auto kind : {readersim::WriteFault::kError, readersim::WriteFault::kWrongData}) {
        SCOPED_TRACE(kind == readersim::WriteFault::kError ? "error" : "wrong data");
        TempFolder folder;
        job_ = folder.File("job");
        log_ = folder.File("log.csv");
        field_ = TagPopulation();
        const EpcSource source = Source(2);
        PopulationPort port(field_, kChipAS3992);
        auto engine = Open(port, source);
        field_.SetWriteFaults({1.0, kind, 3});
        size_t bad = PlaceFresh();
        // A fault that happens to leave the whole EPC in place is no fault: draw until one bites.
        StepReport r = engine->Step();
        while (r.outcome == StepOutcome::kEncoded) {
            field_.Remove(bad);
            bad = PlaceFresh();
            r = engine->Step();
        }
        ASSERT_EQ(r.outcome, StepOutcome::kFailed);
        EXPECT_EQ(engine->Failed(), 1u);
        EXPECT_EQ(engine->Step().outcome, StepOutcome::kHeld);
        EXPECT_NE(ReadText(log_).find(r.attempt.tid + ",E2"), std::string::npos);
        EXPECT_NE(ReadText(log_).find(",failed\n"), std::string::npos);
        field_.Remove(bad);
        field_.SetWriteFaults({});
        const size_t good = PlaceFresh();
        EXPECT_EQ(StepUntilDecided(*engine).outcome, StepOutcome::kEncoded);
        EXPECT_EQ(EpcOfTag(field_.tags()[good]), source.At(engine->Done() - 1));
    }
}

// With a password, the lock covers the password too: one anybody can read opens the EPC to
// anybody.
TEST_F(EngineTest, PasswordAndSecuredLockOnTheEpcBankAndThePassword) {
    for (int32_t chip : {kChipAS3992, kChipR2000}) {
        SCOPED_TRACE(chip);
        Restart();
        const EpcSource source = Source(2);
        PopulationPort port(field_, chip);
        EncodeOptions options;
        options.accessPassword = 0x11223344;
        options.lock = EpcLock::kSecured;
        auto engine = Open(port, source, options);
        const size_t tag = PlaceFresh();
        ASSERT_EQ(engine->Step().outcome, StepOutcome::kEncoded);
        const readersim::Tag& t = field_.tags()[tag];
        EXPECT_EQ(t.AccessPassword(), 0x11223344u);
        EXPECT_EQ(t.locks[readersim::kEpcMemory], readersim::kSecuredAccessible);
        EXPECT_EQ(t.locks[readersim::kAccessPassword], readersim::kSecuredAccessible);
        // Without the password the EPC can no longer be changed, nor the password read.
        EXPECT_EQ(field_.Write(tag, readersim::kEpc, 2, {0, 0}, 0), readersim::Access::kLocked);
        std::vector<uint8_t> password;
        EXPECT_EQ(field_.Read(tag, readersim::kReserved, 2, 2, &password),
                  readersim::Access::kLocked);
    }
}

TEST_F(EngineTest, LocksThatCannotBeHadAreRefusedAtTheStart) {
    const EpcSource source = Source(2);
    PopulationPort port(field_, kChipAS3992);
    std::string error;
    EncodeOptions secured;
    secured.lock = EpcLock::kSecured;
    EXPECT_FALSE(EncodeEngine::Open(port, source, secured, job_, log_, &error));
    EncodeOptions permanent;
    permanent.lock = EpcLock::kPermanent;
    EXPECT_FALSE(EncodeEngine::Open(port, source, permanent, job_, log_, &error));
    permanent.permanentLockConfirmed = true;
    auto engine = EncodeEngine::Open(port, source, permanent, job_, log_, &error);
    ASSERT_TRUE(engine) << error;
    const size_t tag = PlaceFresh();
    ASSERT_EQ(engine->Step().outcome, StepOutcome::kEncoded);
    EXPECT_EQ(field_.tags()[tag].locks[readersim::kEpcMemory], readersim::kNeverAccessible);
}

TEST_F(EngineTest, AJobFileOfAnotherListIsNotResumed) {
    PopulationPort port(field_, kChipAS3992);
    const EpcSource first = Source(2);
    ASSERT_TRUE(Open(port, first));
    std::string error;
    const EpcSource other = *EpcSource::FromSgtin({1, "0614141", "812345", 500}, 2, &error);
    EXPECT_FALSE(EncodeEngine::Open(port, other, {}, job_, log_, &error));
    EXPECT_NE(error.find("another list"), std::string::npos);
}

// Every point where a job can die: after each exchange with the reader in turn, the engine is
// dropped and a new one resumes from the job file with the tags where they lie. In the end every
// EPC sits on exactly one counted tag, and no counted tag lacks its EPC.
// With a password and a lock, each counted tag ends with both, wherever the job stopped (a stop
// right after the EPC write once cost the password).
TEST_F(EngineTest, StoppedBetweenAnyTwoExchangesItResumesExactlyOnce) {
    EncodeOptions finished;
    finished.accessPassword = 0x0BADCAFE;
    finished.lock = EpcLock::kSecured;
    for (const EncodeOptions& options : {EncodeOptions{}, finished})
        for (int32_t chip : {kChipAS3992, kChipR2000}) {
            // Every stop point of a job is tried: the steps a job takes grow with its tags.
            const size_t kTags = options.accessPassword ? 2 : 3;
            for (size_t crashAt = 0;; ++crashAt) {
                SCOPED_TRACE("chip " + std::to_string(chip) + ", stop after call " +
                             std::to_string(crashAt) +
                             (options.lock != EpcLock::kNone ? ", locked" : ""));
                TempFolder folder;
                job_ = folder.File("job");
                log_ = folder.File("log.csv");
                field_ = TagPopulation();
                serial_ = 0;
                const EpcSource source = Source(kTags);
                PopulationPort inner(field_, chip);
                bool crashed = false;
                std::vector<size_t> placed;
                {
                    CrashingPort port(inner, crashAt);
                    auto engine = Open(port, source, options);
                    try {
                        while (engine->Left() > 0) {
                            placed.push_back(PlaceFresh());
                            StepUntilDecided(*engine);
                            field_.Remove(placed.back());
                        }
                    } catch (const Crash&) {
                        crashed = true;
                    }
                }
                if (!crashed)
                    break;  // the whole job ran before the stop point: every point is done
                auto engine = Open(inner, source, options);
                ASSERT_TRUE(engine->Resumed());
                // The tag lies where it lay when the job died; then come fresh ones.
                for (int look = 0; look < 100; ++look) {
                    const StepReport r = StepUntilDecided(*engine);
                    if (r.outcome == StepOutcome::kFinished) break;
                    ASSERT_NE(r.outcome, StepOutcome::kWaitingForPending);
                    if (r.outcome == StepOutcome::kAlreadyDone ||
                        r.outcome == StepOutcome::kNoTag || field_.Visible().empty()) {
                        for (size_t i : field_.Visible())
                            field_.Remove(i);
                        placed.push_back(PlaceFresh());
                    }
                }
                // Every tag placed counts, done or not: an EPC freed while a tag carries it
                // shows as an EPC on two tags.
                std::map<Bytes, int> carriers;
                for (size_t i : placed) {
                    const readersim::Tag& tag = field_.tags()[i];
                    if (source.IndexOf(EpcOfTag(tag))) ++carriers[EpcOfTag(tag)];
                    if (engine->State().tidsDone.count(TidOf(tag)) == 0) continue;
                    EXPECT_TRUE(source.IndexOf(EpcOfTag(tag))) << "a done tag without its EPC";
                    if (!options.accessPassword) continue;
                    EXPECT_EQ(tag.AccessPassword(), *options.accessPassword) << TidOf(tag);
                    EXPECT_EQ(tag.locks[readersim::kEpcMemory], readersim::kSecuredAccessible);
                }
                ASSERT_EQ(engine->Done(), kTags);
                for (size_t k = 0; k < kTags; ++k)
                    EXPECT_EQ(carriers[source.At(k)], 1) << "EPC " << k;
                EXPECT_EQ(carriers.size(), kTags);
            }
        }
}

// A recycled tag whose access password is locked takes the EPC but not the password: the EPC it
// carries is used, never given to the next tag.
TEST_F(EngineTest, AnEpcOnATagWhosePasswordFailsStaysUsed) {
    for (int32_t chip : {kChipAS3992, kChipR2000}) {
        SCOPED_TRACE(chip);
        Restart();
        const EpcSource source = Source(3);
        PopulationPort port(field_, chip);
        EncodeOptions options;
        options.accessPassword = 0x11223344;
        auto engine = Open(port, source, options);
        readersim::Tag recycled = MakeFactoryTag(kBatch, serial_++);
        recycled.banks[readersim::kReserved] = {0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
        recycled.locks[readersim::kAccessPassword] = readersim::kSecuredAccessible;
        const size_t tag = field_.Place(recycled);
        const StepReport r = engine->Step();
        EXPECT_EQ(r.outcome, StepOutcome::kPasswordFailed);
        EXPECT_EQ(EpcOfTag(field_.tags()[tag]), source.At(0));
        EXPECT_EQ(engine->Done(), 1u);
        EXPECT_EQ(engine->Left(), 2u);
        EXPECT_EQ(LinesWith(kResultPasswordFailed), 1u);
        EXPECT_EQ(engine->Step().outcome, StepOutcome::kHeld);
        field_.Remove(tag);
        const size_t next = PlaceFresh();
        EXPECT_EQ(StepUntilDecided(*engine).outcome, StepOutcome::kEncoded);
        EXPECT_EQ(EpcOfTag(field_.tags()[next]), source.At(1));
    }
}

// Tags that left the factory with one EPC cannot be told apart by a select on it: the job
// refuses them, whether both answer the round or one keeps out of it and only its TID differs.
TEST_F(EngineTest, TwoTagsWithTheSameEpcAreRefused) {
    for (int32_t chip : {kChipAS3992, kChipR2000}) {
        SCOPED_TRACE(chip);
        Restart();
        const EpcSource source = Source(2);
        PopulationPort port(field_, chip);
        auto engine = Open(port, source);
        const size_t a = field_.Place(MakeFactoryTag(kBatch, serial_++, true));
        const size_t b = field_.Place(MakeFactoryTag(kBatch, serial_++, true));
        const StepReport both = engine->Step();
        EXPECT_EQ(both.outcome, StepOutcome::kSameEpc);
        EXPECT_EQ(LinesWith("two tags with the same EPC: encode them one at a time"), 1u);
        EXPECT_EQ(EpcOfTag(field_.tags()[a]), EpcOfTag(field_.tags()[b])) << "nothing written";

        // One of them keeps out of the rounds but answers what is addressed to its EPC.
        field_.tags()[b].answerChance = 0;
        bool refused = false;
        for (int look = 0; look < 20 && !refused; ++look)
            refused = engine->Step().outcome == StepOutcome::kSameEpc;
        EXPECT_TRUE(refused);
        // Whatever was written, an EPC is counted for the TID of the tag that carries it.
        for (size_t t : {a, b}) {
            if (EpcOfTag(field_.tags()[t]) == source.At(0)) {
                EXPECT_EQ(engine->State().tidsDone.count(TidOf(field_.tags()[t])), 1u);
            }
        }
    }
}

// A TID read that fails is read again whole: a tag keyed by a shorter TID looked new later and
// was written a second time.
TEST_F(EngineTest, ATidIsReadWholeOrTheTagIsRefused) {
    const EpcSource source = Source(3);
    PopulationPort port(field_, kChipAS3992);
    auto engine = Open(port, source);
    const size_t tag = PlaceFresh();
    port.failTidReads = 1;
    const StepReport r = engine->Step();
    EXPECT_EQ(r.outcome, StepOutcome::kEncoded);
    EXPECT_EQ(r.attempt.tid, TidOf(field_.tags()[tag]));
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kAlreadyDone);
    EXPECT_EQ(engine->Left(), 2u);
    field_.Remove(tag);

    // A TID that ends after the model number names every tag of the model.
    readersim::Tag shortTid = MakeFactoryTag(kBatch, serial_++);
    shortTid.banks[readersim::kTid].resize(4);
    const size_t plain = field_.Place(shortTid);
    const StepReport refused = engine->Step();
    EXPECT_EQ(refused.outcome, StepOutcome::kShortTid);
    EXPECT_EQ(refused.attempt.result, kResultShortTid);
    EXPECT_EQ(EpcOfTag(field_.tags()[plain]), shortTid.Epc()) << "nothing written";
    EXPECT_EQ(engine->Left(), 2u);
}

// The job dies at each write of its files in turn: right after it counted the tag, before the
// password, the lock or the log line. The resumed job finishes the tag and the log holds exactly
// one line for it.
TEST_F(EngineTest, StoppedAtAnyFileWriteTheTagIsFinishedAndLoggedOnce) {
    EncodeOptions options;
    options.accessPassword = 0x0BADCAFE;
    options.lock = EpcLock::kSecured;
    for (int32_t chip : {kChipAS3992, kChipR2000}) {
        for (int crashAt = 0;; ++crashAt) {
            SCOPED_TRACE("chip " + std::to_string(chip) + ", stop after write " +
                         std::to_string(crashAt));
            Restart();
            const EpcSource source = Source(1);
            PopulationPort port(field_, chip);
            const size_t tag = PlaceFresh();
            bool crashed = false;
            {
                auto engine = Open(port, source, options);
                int writes = 0;
                engine->SetWriteHook([&] {
                    if (writes++ == crashAt) throw Crash();
                });
                try {
                    StepUntilDecided(*engine);
                } catch (const Crash&) {
                    crashed = true;
                }
            }
            auto engine = Open(port, source, options);
            StepOutcome outcome = StepOutcome::kNoTag;
            for (int look = 0; look < 3 && outcome != StepOutcome::kFinished; ++look)
                outcome = StepUntilDecided(*engine).outcome;
            EXPECT_EQ(outcome, StepOutcome::kFinished);
            const readersim::Tag& t = field_.tags()[tag];
            EXPECT_EQ(EpcOfTag(t), source.At(0));
            EXPECT_EQ(t.AccessPassword(), 0x0BADCAFEu);
            EXPECT_EQ(t.locks[readersim::kEpcMemory], readersim::kSecuredAccessible);
            EXPECT_EQ(t.locks[readersim::kAccessPassword], readersim::kSecuredAccessible);
            EXPECT_EQ(LinesWith(kResultEncoded), 1u) << ReadText(log_);
            EXPECT_TRUE(engine->State().unfinished.empty());
            if (!crashed) break;
        }
    }
}

// A tag lifted after its write leaves the job waiting for it; given up on, its EPC is never given
// again, the job file and the log say so, and the job goes on.
TEST_F(EngineTest, ALostTagIsGivenUpAndItsEpcNeverGivenAgain) {
    const EpcSource source = Source(3);
    PopulationPort port(field_, kChipR2000);
    auto engine = Open(port, source);
    readersim::Tag lifted = MakeFactoryTag(kBatch, serial_++);
    lifted.liftedAfterEpcWrite = true;
    const size_t lost = field_.Place(lifted);
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kNoAnswer);
    EXPECT_TRUE(engine->WaitsForTag());
    const size_t other = PlaceFresh();
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kWaitingForPending);

    const StepReport given = engine->GiveUp();
    EXPECT_EQ(given.outcome, StepOutcome::kGivenUp);
    EXPECT_FALSE(engine->WaitsForTag());
    EXPECT_EQ(engine->Left(), 2u);
    ASSERT_EQ(engine->State().uncertain.size(), 1u);
    EXPECT_EQ(engine->State().uncertain[0].epc, HexText(source.At(0)));
    EXPECT_EQ(engine->State().uncertain[0].tid, TidOf(field_.tags()[lost]));
    EXPECT_EQ(LinesWith(kResultUncertain), 1u);
    EXPECT_NE(ReadText(job_).find("uncertain " + HexText(source.At(0))), std::string::npos);

    EXPECT_EQ(StepUntilDecided(*engine).outcome, StepOutcome::kEncoded);
    EXPECT_EQ(EpcOfTag(field_.tags()[other]), source.At(1));
    field_.Remove(other);
    // The lost tag turns up again, carrying the EPC: it is not written over.
    field_.tags()[lost].liftedAfterEpcWrite = false;
    field_.Place(field_.tags()[lost]);
    engine.reset();
    engine = Open(port, source);
    EXPECT_EQ(engine->State().uncertain.size(), 1u);
    EXPECT_EQ(StepUntilDecided(*engine).outcome, StepOutcome::kAlreadyDone);
    EXPECT_EQ(engine->Left(), 1u);
}

// A tag counted but stopped before its password, and then lost: the job waits for it, and given
// up on it is counted failed with its EPC used.
TEST_F(EngineTest, AnUnfinishedTagThatIsLostIsGivenUpWithItsEpcUsed) {
    const EpcSource source = Source(1);
    PopulationPort port(field_, kChipAS3992);
    EncodeOptions options;
    options.accessPassword = 0x0BADCAFE;
    options.lock = EpcLock::kSecured;
    const size_t tag = PlaceFresh();
    {
        auto engine = Open(port, source, options);
        int writes = 0;
        engine->SetWriteHook([&] {
            if (writes++ == 1) throw Crash();  // right after the save that counted the tag
        });
        EXPECT_THROW(engine->Step(), Crash);
    }
    field_.Remove(tag);
    auto engine = Open(port, source, options);
    EXPECT_TRUE(engine->WaitsForTag());
    EXPECT_EQ(engine->Left(), 0u);
    PlaceFresh();
    EXPECT_EQ(StepUntilDecided(*engine).outcome, StepOutcome::kWaitingForPending);
    EXPECT_EQ(engine->GiveUp().outcome, StepOutcome::kGivenUp);
    EXPECT_EQ(engine->Done(), 1u);
    EXPECT_EQ(engine->Failed(), 1u);
    EXPECT_TRUE(engine->State().uncertain.empty());
    EXPECT_EQ(LinesWith(kResultPasswordFailed), 1u);
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kFinished);
}

// The PC written announces an EPC: its length, no toggle, no AFI, and only the indicators that
// describe the tag kept as the tag reported them.
TEST_F(EngineTest, ThePcAnnouncesAnEpcWithTheTagsOwnIndicators) {
    const struct {
        uint16_t before, after;
    } cases[] = {
        {0x31A1, 0x3000}, {0x3500, 0x3400}, {0x3300, 0x3200}, {0x37FF, 0x3600}, {0x2000, 0x3000}};
    const EpcSource source = Source(std::size(cases));
    PopulationPort port(field_, kChipR2000);
    auto engine = Open(port, source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        readersim::Tag tag = MakeFactoryTag(kBatch, serial_++);
        // The tag's memory takes a 96-bit EPC whatever the PC it comes with says.
        tag.banks[readersim::kEpc].resize(std::max(16, 4 + 2 * (c.before >> 11)));
        tag.banks[readersim::kEpc][2] = static_cast<uint8_t>(c.before >> 8);
        tag.banks[readersim::kEpc][3] = static_cast<uint8_t>(c.before);
        const size_t placed = field_.Place(tag);
        ASSERT_EQ(StepUntilDecided(*engine).outcome, StepOutcome::kEncoded);
        const Bytes pcEpc = field_.tags()[placed].PcEpc();
        EXPECT_EQ(pcEpc[0] << 8 | pcEpc[1], c.after);
        field_.Remove(placed);
    }
}

// After a lock that failed, the tag lying there reads "lock failed", not "did not verify".
TEST_F(EngineTest, ATagHeldAfterAFailedLockIsHeldForTheLock) {
    const EpcSource source = Source(2);
    PopulationPort port(field_, kChipAS3992);
    EncodeOptions options;
    options.lock = EpcLock::kPermanent;
    options.permanentLockConfirmed = true;
    auto engine = Open(port, source, options);
    readersim::Tag open = MakeFactoryTag(kBatch, serial_++);
    open.locks[readersim::kEpcMemory] = readersim::kAlwaysAccessible;  // permanently unlocked
    const size_t tag = field_.Place(open);
    EXPECT_EQ(engine->Step().outcome, StepOutcome::kLockFailed);
    const StepReport held = engine->Step();
    EXPECT_EQ(held.outcome, StepOutcome::kHeld);
    EXPECT_EQ(held.heldFor, StepOutcome::kLockFailed);
    EXPECT_EQ(EpcOfTag(field_.tags()[tag]), source.At(0));
    EXPECT_EQ(engine->Done(), 1u);
}

// A job file that cannot be read is not taken for no job: begun afresh over it, the job would
// give its EPCs a second time.
TEST_F(EngineTest, ADamagedJobFileIsNotBegunAfresh) {
    PopulationPort port(field_, kChipAS3992);
    const EpcSource source = Source(2);
    ASSERT_TRUE(Open(port, source));
    const std::string whole = ReadText(job_);
    folder_->Write("job", whole.substr(0, whole.size() - 4));
    std::string error;
    EXPECT_FALSE(EncodeEngine::Open(port, source, {}, job_, log_, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_EQ(ReadText(job_), whole.substr(0, whole.size() - 4)) << "left as it was";
    folder_->Write("job", "");
    EXPECT_TRUE(EncodeEngine::Open(port, source, {}, job_, log_, &error)) << "an empty file is new";
}

}  // namespace
}  // namespace quorvan
