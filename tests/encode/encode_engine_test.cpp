// The encoding engine on a tag field without a line: what it writes, what it refuses, what a
// failed write costs, and that a job stopped between any two exchanges resumes without a
// duplicate or a skipped EPC.
#include <gtest/gtest.h>

#include <map>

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
    // Steps until the field's tag has been dealt with (anything but an empty or unchanged look).
    StepReport StepUntilDecided(EncodeEngine& engine) {
        for (int i = 0; i < 20; ++i) {
            StepReport r = engine.Step();
            if (r.outcome != StepOutcome::kNoTag && r.outcome != StepOutcome::kHeld) return r;
        }
        return {};
    }

    TempFolder folder_;
    std::string job_ = folder_.File("job");
    std::string log_ = folder_.File("log.csv");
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

TEST_F(EngineTest, PasswordAndSecuredLockOnTheEpcBank) {
    const EpcSource source = Source(2);
    PopulationPort port(field_, kChipAS3992);
    EncodeOptions options;
    options.accessPassword = 0x11223344;
    options.lock = EpcLock::kSecured;
    auto engine = Open(port, source, options);
    const size_t tag = PlaceFresh();
    ASSERT_EQ(engine->Step().outcome, StepOutcome::kEncoded);
    EXPECT_EQ(field_.tags()[tag].AccessPassword(), 0x11223344u);
    EXPECT_EQ(field_.tags()[tag].locks[readersim::kEpcMemory], readersim::kSecuredAccessible);
    // Without the password the EPC can no longer be changed.
    EXPECT_EQ(field_.Write(tag, readersim::kEpc, 2, {0, 0}, 0), readersim::Access::kLocked);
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
TEST_F(EngineTest, StoppedBetweenAnyTwoExchangesItResumesExactlyOnce) {
    constexpr size_t kTags = 4;
    for (int32_t chip : {kChipAS3992, kChipR2000}) {
        for (size_t crashAt = 0;; ++crashAt) {
            SCOPED_TRACE("chip " + std::to_string(chip) + ", stop after call " +
                         std::to_string(crashAt));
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
                auto engine = Open(port, source);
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
            if (!crashed) break;  // the whole job ran before the stop point: every point is done
            auto engine = Open(inner, source);
            ASSERT_TRUE(engine->Resumed());
            // The tag lies where it lay when the job died; then come fresh ones.
            while (engine->Left() > 0) {
                const StepReport r = StepUntilDecided(*engine);
                ASSERT_NE(r.outcome, StepOutcome::kWaitingForPending);
                if (r.outcome == StepOutcome::kAlreadyDone || r.outcome == StepOutcome::kNoTag ||
                    field_.Visible().empty()) {
                    for (size_t i : field_.Visible())
                        field_.Remove(i);
                    placed.push_back(PlaceFresh());
                }
            }
            std::map<Bytes, int> carriers;
            for (size_t i : placed)
                if (engine->State().tidsDone.count(TidOf(field_.tags()[i])) != 0)
                    ++carriers[EpcOfTag(field_.tags()[i])];
            ASSERT_EQ(engine->Done(), kTags);
            for (size_t k = 0; k < kTags; ++k)
                EXPECT_EQ(carriers[source.At(k)], 1) << "EPC " << k;
            EXPECT_EQ(carriers.size(), kTags);
        }
    }
}

}  // namespace
}  // namespace quorvan
