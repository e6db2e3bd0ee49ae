// Names that users' files, other programs and searches rely on, spelt as they are stored: a
// rename that "fixes" one of them loses settings or breaks stored sessions, so each is pinned
// here by its text.
#include "session/MVGLDFormat.h"
#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(FrozenNames, SettingsKeysKeepTheirStoredSpelling) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {MVHelper::Default_SpeedUnit(), "Default_SpeedUnit"},
        {MVHelper::Default_XAxisMode(), "Default_XAxisMode"},
        {MVHelper::Default_DisplayMode(), "Default_DisplayMode"},
        {MVHelper::Default_DistanceUnit(), "Default_DistanceUnit"},
        {MVHelper::Default_HeightUnit(), "Default_HeightUnit"},
        {MVHelper::Default_DestinationFolder(), "Default_DestinationFolder"},
        {MVHelper::Default_ThumbnailIsClosed(), "Default_ThumbnailIsClosed"},
        {MVHelper::Default_TrackRouteFlag(), "Default_TrackRouteFlag"},
        {MVHelper::Default_TrackLockFlag(), "Default_TrackLockFlag"},
        {MVHelper::Default_TrackSectionInVisibleFlag(), "Default_TrackSectionInVisibleFlag"},
        {MVHelper::Default_VideoFullScreeenFlag(), "Default_VideoFullScreeenFlag"},
        {MVHelper::Default_MacOSDividerTrackMapPosition(), "Default_MacOSDividerTrackMapPosition"},
        {MVHelper::Default_MacOSDividerVerticalMapPosition(),
         "Default_MacOSDividerVerticalMapPosition"},
        {MVHelper::Default_MacOSDividerChartVideoMapPosition(),
         "Default_MacOSDividerChartVideoMapPosition"},
    };
    for (const auto& [key, stored] : keys) EXPECT_EQ(key, stored);
}

TEST(FrozenNames, NotificationsHoldTheirOwnNames) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {MVLapDidSelected, "MVLapDidSelected"},
        {MVSessionCloseButtonClicked, "MVSessionCloseButtonClicked"},
        {MVNotificationTrackChanged, "MVNotificationTrackChanged"},
        {MVNotificationOverlayChanged, "MVNotificationOverlayChanged"},
        {MVNotificationTrackMapFullScreen, "MVNotificationTrackMapFullScreen"},
        {MVNotificationVideoFullScreen, "MVNotificationVideoFullScreen"},
        {MVNotificationVideoClicked, "MVNotificationVideoClicked"},
        {MVNotificationBoundsDidChanged, "MVNotificationBoundsDidChanged"},
        {MVNotificationThumbnailShowed, "MVNotificationThumbnailShowed"},
        {MVNotificationThumbnailHided, "MVNotificationThumbnailHided"},
        {MVNotificationRecentFileSelected, "MVNotificationRecentFileSelected"},
        {MVNotificationSelectedLapsChangedFromWholeFileSession,
         "MVNotificationSelectedLapsChangedFromWholeFileSession"},
        {MVNotificationGLDFileDidRemoved, "MVNotificationGLDFileDidRemoved"},
        {GLDParsingFastDidFinish, "GLDParsingFastDidFinish"},
        {MVFileSelected, "MVFileSelected"},
        {MVSourceURLChanged, "MVSourceURLChanged"},
    };
    for (const auto& [name, text] : names) EXPECT_EQ(name, text);
}

TEST(FrozenNames, SessionFilesKeepTheirVideoSectionAndPlaceholder) {
    EXPECT_EQ(MVGLDFormat::kAviSection, "[avi]");
    EXPECT_EQ(MVGLDFormat::kAviSectionUpper, "[AVI]");
    EXPECT_EQ(MVGLDFormat::kNoVideoFileName, "nil.nil");
    EXPECT_TRUE(MVGLDFormat::isAviSectionLine("[avi]"));
    EXPECT_TRUE(MVGLDFormat::isAviSectionLine("[AVI]"));
}

}  // namespace
