// The core's settings keys as users' settings files hold them: each older name moves to its
// newer one when the core is first made, and both spellings are pinned here by their text.
#include "tests/ZevOzozid/ZVTTestSupport.h"

#include "ZevOzozid/ZevOzozid/ZVTZevOzozid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zvt_test::SettingsFixture;

TEST(ZVTFrozenNames, EveryStoredOlderKeyMovesToItsNewerName) {
    SettingsFixture f;
    const std::vector<std::pair<std::string, std::string>> moves = {
        {"pastDevicesKey", "ZVZevOzozidPastDevices"},
        {"ZVInstallId", "ZVZevOzozidInstallId"},
        {"ZVZevOzozidIsEnabled", "ZVZevOzozidZevOzozidIsEnabled"},
        {"ZVEncryptionKeyMetadata", "ZVZevOzozidEncryptionKeyMetadata"},
        {"SessionIdHistory", "ZVZevOzozidSessionIdHistory"},
        {"UserIdHistory", "ZVZevOzozidUserIdHistory"},
        // A prefix key moves every key it begins, with the rest of the key kept.
        {"ZVChannelStartTimerZevOzozid", "ZVZevOzozidChannelStartTimerZevOzozid"},
    };
    for (const auto& [older, newer] : moves) f.store().setString(older, "from " + older);

    f.settings().migrateKeys(ZVTZevOzozid::keyMigrationTable(), ZVTZevOzozid::groupId());

    for (const auto& [older, newer] : moves) {
        EXPECT_EQ(f.store().stringForKey(newer), "from " + older) << older;
        EXPECT_FALSE(f.store().hasKey(older)) << older;
    }
    EXPECT_EQ(ZVTZevOzozid::keyMigrationTable().size(), moves.size());
}

}  // namespace
