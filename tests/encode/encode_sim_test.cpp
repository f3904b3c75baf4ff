// A 20-tag job through the drivers against the simulated readers on real pseudo-terminals: tags
// placed one at a time and now and then two at once, writes that fail, and the job stopped half
// way and resumed from its job file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "drivers/uhf.h"
#include "encode/engine.h"
#include "population_port.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "temp_folder.h"

namespace quorvan {
namespace {

using readersim::MakeFactoryTag;
using readersim::TagPopulation;

constexpr uint32_t kBatch = 9;

struct Station {
    int32_t chip;
    readersim::WriteFault fault;
    size_t tags;
};

// The reader of one chip on its pseudo-terminal, with an empty field.
class SimReader {
  public:
    explicit SimReader(int32_t chip, int port) : chip_(chip) {
        if (chip == kChipAS3992) {
            as3992_ = std::make_unique<readersim::As3992Reader>(TagPopulation());
            line_ = std::make_unique<readersim::PtyLine>(*as3992_);
        } else {
            indy_ = std::make_unique<readersim::IndyReader>(TagPopulation());
            line_ = std::make_unique<readersim::PtyLine>(*indy_);
        }
        setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), line_->path().c_str(), 1);
        driver_ = chip == kChipAS3992 ? static_cast<UHF*>(&Drivers().as3992Com)
                                      : static_cast<UHF*>(&Drivers().r2000Com);
        driver_->SetChipType(chip);
        driver_->SetLinkType(kLinkCom);
        ReaderInfo info{};
        info.portNumber = static_cast<uint8_t>(port);
        info.baudRate = 115200;
        connected_ = driver_->Connect(&info) == 1;
    }
    ~SimReader() {
        driver_->Disconnect(nullptr);
        line_.reset();
    }
    bool Connected() const { return connected_; }
    UHF& Driver() { return *driver_; }
    template <typename F>
    auto WithTags(F&& f) {
        return chip_ == kChipAS3992 ? as3992_->WithTags(f) : indy_->WithTags(f);
    }

  private:
    int32_t chip_;
    std::unique_ptr<readersim::As3992Reader> as3992_;
    std::unique_ptr<readersim::IndyReader> indy_;
    std::unique_ptr<readersim::PtyLine> line_;
    UHF* driver_ = nullptr;
    bool connected_ = false;
};

class EncodeOnSimulatedField : public ::testing::TestWithParam<Station> {};

TEST_P(EncodeOnSimulatedField, EveryEpcOnceEveryFailureReportedTheLogWhole) {
    const Station station = GetParam();
    SimReader reader(station.chip, 21 + station.chip);
    ASSERT_TRUE(reader.Connected());
    reader.WithTags([&](TagPopulation& f) {
        f.SetWriteFaults({0.25, station.fault, 11});
        return 0;
    });
    TempFolder folder;
    const std::string job = folder.File("job"), log = folder.File("log.csv");
    std::string error;
    const auto source = *EpcSource::FromSgtin({1, "0614141", "812345", 1000}, station.tags, &error);
    DriverTagPort driverPort(reader.Driver());

    std::vector<size_t> placed;        // every tag ever placed
    std::vector<size_t> inField;       // the current placement
    std::map<size_t, Bytes> pairTags;  // tags placed two at once, with the EPC they came with
    size_t placement = 0, pairsRefused = 0;
    auto place = [&] {
        inField.clear();
        const size_t count = placement % 5 == 3 ? 2 : 1;  // every fifth placement brings two
        for (size_t i = 0; i < count; ++i) {
            const size_t tag = reader.WithTags(
                [&](TagPopulation& f) { return f.Place(MakeFactoryTag(kBatch, placed.size())); });
            placed.push_back(tag);
            inField.push_back(tag);
            if (count == 2)
                pairTags[tag] =
                    reader.WithTags([&](TagPopulation& f) { return f.tags()[tag].Epc(); });
        }
        ++placement;
    };
    auto clear = [&] {
        reader.WithTags([&](TagPopulation& f) {
            for (size_t tag : inField)
                f.Remove(tag);
            return 0;
        });
        inField.clear();
    };
    // Runs placements until the job is done; the tags of the placement under way stay where they
    // are when `engine` dies.
    auto run = [&](EncodeEngine& engine) {
        while (engine.Left() > 0) {
            if (inField.empty()) place();
            StepReport r;
            for (int i = 0; i < 10; ++i) {
                r = engine.Step();
                if (r.outcome != StepOutcome::kNoTag && r.outcome != StepOutcome::kHeld &&
                    r.outcome != StepOutcome::kNoAnswer)
                    break;
            }
            ASSERT_NE(r.outcome, StepOutcome::kWaitingForPending);
            ASSERT_NE(r.outcome, StepOutcome::kSaveFailed);
            if (r.outcome == StepOutcome::kTwoTags) ++pairsRefused;
            clear();
        }
    };

    {
        // The first run dies half way, between two exchanges with the reader.
        CrashingPort dying(driverPort, 8 * station.tags / 2 + 3);
        auto engine = EncodeEngine::Open(dying, source, {}, job, log, &error);
        ASSERT_TRUE(engine) << error;
        EXPECT_THROW(run(*engine), Crash);
        EXPECT_GT(engine->Left(), 0u);
    }
    auto engine = EncodeEngine::Open(driverPort, source, {}, job, log, &error);
    ASSERT_TRUE(engine) << error;
    EXPECT_TRUE(engine->Resumed());
    run(*engine);
    ASSERT_EQ(engine->Done(), station.tags);

    // Every EPC of the list on exactly one counted tag; the pairs refused and left as they came.
    std::map<Bytes, int> carriers;
    std::set<std::string> failedTids;
    reader.WithTags([&](TagPopulation& f) {
        for (size_t tag : placed) {
            const std::string tid = HexText(f.tags()[tag].banks[readersim::kTid]);
            if (engine->State().tidsDone.count(tid) != 0) ++carriers[f.tags()[tag].Epc()];
            if (pairTags.count(tag) != 0) {
                EXPECT_EQ(f.tags()[tag].Epc(), pairTags[tag]) << "a tag of a pair was written";
            }
        }
        return 0;
    });
    for (size_t k = 0; k < station.tags; ++k)
        EXPECT_EQ(carriers[source.At(k)], 1) << "EPC " << k;
    EXPECT_GT(pairsRefused, 0u);

    // The log: one "encoded" line for each EPC, a "failed" line for every failure counted, a
    // "two tags" line for each pair.
    std::istringstream lines(ReadText(log));
    std::string line;
    std::map<std::string, size_t> results;
    std::set<std::string> encodedEpcs;
    std::getline(lines, line);
    EXPECT_EQ(line, "time,TID,old EPC,new EPC,result");
    while (std::getline(lines, line)) {
        const std::string result = line.substr(line.rfind(',') + 1);
        ++results[result];
        if (result == kResultEncoded) {
            const size_t end = line.rfind(',');
            encodedEpcs.insert(
                line.substr(line.rfind(',', end - 1) + 1, end - line.rfind(',', end - 1) - 1));
        }
    }
    EXPECT_EQ(results[kResultEncoded], station.tags);
    EXPECT_EQ(encodedEpcs.size(), station.tags);
    EXPECT_EQ(results[kResultFailed], engine->Failed());
    EXPECT_GT(engine->Failed(), 0u) << "a quarter of the writes fail";
    EXPECT_EQ(results[kResultTwoTags], pairsRefused);
}

// Two tags that left the factory with one EPC answer a round twice through either chip's driver,
// and the job refuses them: a select on that EPC reaches whichever wins the slot.
TEST(EncodeThroughTheDrivers, TwoTagsWithOneEpcAreTwoReportsAndRefused) {
    for (int32_t chip : {kChipAS3992, kChipR2000}) {
        SCOPED_TRACE(chip);
        SimReader reader(chip, 31 + chip);
        ASSERT_TRUE(reader.Connected());
        const std::vector<uint8_t> before = reader.WithTags([](TagPopulation& f) {
            f.Place(MakeFactoryTag(kBatch, 0, true));
            return f.tags()[f.Place(MakeFactoryTag(kBatch, 1, true))].Epc();
        });
        DriverTagPort port(reader.Driver());
        EXPECT_EQ(port.InventoryRound().size(), 2u);
        TempFolder folder;
        std::string error;
        const auto source = *EpcSource::FromSgtin({1, "0614141", "812345", 1}, 2, &error);
        auto engine =
            EncodeEngine::Open(port, source, {}, folder.File("job"), folder.File("log"), &error);
        ASSERT_TRUE(engine) << error;
        EXPECT_EQ(engine->Step().outcome, StepOutcome::kSameEpc);
        reader.WithTags([&](TagPopulation& f) {
            for (const auto& tag : f.tags())
                EXPECT_EQ(tag.Epc(), before) << "nothing written";
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, EncodeOnSimulatedField,
                         ::testing::Values(Station{kChipR2000, readersim::WriteFault::kWrongData,
                                                   20},
                                           Station{kChipAS3992, readersim::WriteFault::kError, 8}),
                         [](const auto& info) {
                             return std::string(info.param.chip == kChipR2000 ? "R2000" : "AS3992");
                         });

}  // namespace
}  // namespace quorvan
