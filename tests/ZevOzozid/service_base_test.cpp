/*
 * Checks the shared service base through one service named Alpha, over an entry fixture that
 * provides settings and a capture of the log output. A fake channel group makes a recording unit
 * for each configuration, so a test reads back each setEnabled pair the service applied to its
 * unit. The first test starts the service and shows how the stored enabled value decides which
 * states reach the unit, both at start and on later changes; the second covers class-level calls
 * on a service never started.
 */
#include "tests/ZevOzozid/ZVTEntryFixture.h"

#include <gtest/gtest.h>

namespace {

using zvt_test::EntryFixture;
using zvt_test::LogCapture;
using zvt_test::TestService;

// A unit that records the states it is given.
class FakeUnit : public ZVTChannelUnitProtocol {
  public:
    explicit FakeUnit(ZVTChannelUnitConfiguration configuration)
        : configuration_(std::move(configuration)) {}
    // Appends each (isEnabled, deleteData) pair in call order for the tests to compare.
    void setEnabled(bool isEnabled, bool deleteData) override {
        states.emplace_back(isEnabled, deleteData);
    }
    void addDelegate(const std::shared_ptr<ZVTChannelDelegate>&) override {}
    void removeDelegate(const std::shared_ptr<ZVTChannelDelegate>&) override {}
    void pauseWithIdentifyingObject(const ZVTIdentifyingObject&) override {}
    void resumeWithIdentifyingObject(const ZVTIdentifyingObject&) override {}
    void enqueueItem(const std::shared_ptr<ZVTLog>&, uint64_t) override {}
    void pauseSendingLogsWithToken(const std::string&) override {}
    void resumeSendingLogsWithToken(const std::string&) override {}
    // Returns what setConfiguration last stored, starting from the constructor's value.
    ZVTChannelUnitConfiguration configuration() const override { return configuration_; }
    void setConfiguration(const ZVTChannelUnitConfiguration& c) override { configuration_ = c; }

    std::vector<std::pair<bool, bool>> states;

  private:
    ZVTChannelUnitConfiguration configuration_;
};

// A group that makes fake units.
class FakeGroup : public ZVTChannelGroupProtocol {
  public:
    void setEnabled(bool, bool) override {}
    void addDelegate(const std::shared_ptr<ZVTChannelDelegate>&) override {}
    void removeDelegate(const std::shared_ptr<ZVTChannelDelegate>&) override {}
    void pauseWithIdentifyingObject(const ZVTIdentifyingObject&) override {}
    void resumeWithIdentifyingObject(const ZVTIdentifyingObject&) override {}
    std::shared_ptr<ZVTChannelUnitProtocol> addChannelUnitWithConfiguration(
        const ZVTChannelUnitConfiguration& configuration) override {
        // Forwards with a null ingestion so both forms record a unit.
        return addChannelUnitWithConfiguration(configuration, nullptr);
    }
    std::shared_ptr<ZVTChannelUnitProtocol> addChannelUnitWithConfiguration(
        const ZVTChannelUnitConfiguration& configuration,
        const std::shared_ptr<ZVTIngestionProtocol>&) override {
        // Each call keeps a new FakeUnit, so units holds them in creation order.
        units.push_back(std::make_shared<FakeUnit>(configuration));
        return units.back();
    }
    void setMaxStorageSize(int64_t, std::function<void(bool)>) override {}
    std::shared_ptr<ZVTChannelUnitProtocol> channelUnitForGroupId(const std::string&) override {
        return nullptr;
    }
    std::string logUrl() const override { return {}; }
    void setLogUrl(const std::string&) override {}
    std::optional<std::string> appSecret() const override { return std::nullopt; }
    void setAppSecret(const std::optional<std::string>&) override {}

    std::vector<std::shared_ptr<FakeUnit>> units;
};

// Members build in declaration order, so the entry fixture and log capture exist before the
// service is created.
struct ServiceBaseTest : ::testing::Test {
    EntryFixture sdk;
    LogCapture logs;
    TestService service{"Alpha"};
};

TEST_F(ServiceBaseTest, StartMakesTheUnitAndTheStoredStateDecidesWhatIsApplied) {
    // The key is the service name followed by IsEnabled; with nothing stored the service counts as
    // enabled, yet it is unavailable until started.
    EXPECT_EQ(service.isEnabledKey(), "AlphaIsEnabled");
    EXPECT_TRUE(service.isEnabled());  // a fresh install
    EXPECT_FALSE(service.isAvailable());

    auto group = std::make_shared<FakeGroup>();
    // Start makes one unit with group id Alpha, keeps it as the channel unit and applies enabled
    // with deleteData true.
    service.startWithChannelGroup(group, "secret", "token", false);
    ASSERT_EQ(group->units.size(), 1u);
    EXPECT_EQ(group->units[0]->configuration().groupId, "Alpha");
    EXPECT_EQ(service.channelUnit(), group->units[0]);
    EXPECT_EQ(group->units[0]->states, (std::vector<std::pair<bool, bool>>{{true, true}}));
    EXPECT_TRUE(service.isAvailable());
    EXPECT_FALSE(service.isStartedFromApplication());
    EXPECT_EQ(service.appSecret(), "secret");

    service.setEnabled(true);  // same value: nothing applied or stored
    EXPECT_FALSE(EntryFixture::settings().objectForKey("AlphaIsEnabled"));
    EXPECT_EQ(group->units[0]->states.size(), 1u);

    service.setEnabled(false);  // disabling deletes the service's logs
    EXPECT_EQ(EntryFixture::settings().boolForKey("AlphaIsEnabled"), false);
    EXPECT_EQ(group->units[0]->states.back(), std::make_pair(false, true));
    EXPECT_FALSE(service.isAvailable());

    service.updateConfigurationWithAppSecret("other", std::nullopt);  // disabled: nothing applied
    EXPECT_TRUE(service.isStartedFromApplication());
    EXPECT_EQ(service.appSecret(), "other");
    EXPECT_EQ(group->units[0]->states.size(), 2u);

    TestService later{"Alpha"};  // a disabled service applies nothing at start
    auto secondGroup = std::make_shared<FakeGroup>();
    // The new service reads the false stored above, so its unit gets no state.
    later.startWithChannelGroup(secondGroup, "secret", std::nullopt, true);
    EXPECT_TRUE(secondGroup->units[0]->states.empty());
}

TEST_F(ServiceBaseTest, ClassOperationsRefuseAServiceThatWasNotStarted) {
    // True is stored, yet the service never started reports disabled, classSetEnabled leaves the
    // stored value alone, and the not-started error is logged once per call.
    EntryFixture::settings().setObject(platform::UserDefaults::Value(true), "AlphaIsEnabled");
    EXPECT_FALSE(service.classIsEnabled());
    service.classSetEnabled(false);
    EXPECT_EQ(EntryFixture::settings().boolForKey("AlphaIsEnabled"), true);
    EXPECT_EQ(logs.count(ZVTLogLevelError,
                         "Alpha service hasn't been started. You need to call [ZVTZevOzozid "
                         "start:YOUR_APP_SECRET withServices:LIST_OF_SERVICES] first."),
              2u);
}

}  // namespace
