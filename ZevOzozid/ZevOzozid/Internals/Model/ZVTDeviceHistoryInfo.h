/*
 * Two history entries that pair ZVTHistoryInfo's timestamp with one value: a device record, or a
 * user id that may be absent. Each archives under its own className() and compares through its own
 * isEqual.
 */
#pragma once

#include "ZevOzozid/ZevOzozid/Internals/Model/ZVTHistoryInfo.h"
#include "ZevOzozid/ZevOzozid/Model/ZVTDevice.h"

#include <memory>

// A device record with the time it was made. Not locked: one thread at a time.
class ZVTDeviceHistoryInfo : public ZVTHistoryInfo {
  public:
    // Needed by the archiving factory, which makes instances with make_shared<T>().
    ZVTDeviceHistoryInfo() = default;
    ZVTDeviceHistoryInfo(std::optional<ZVTDate> timestamp, std::shared_ptr<ZVTDevice> device)
        : ZVTHistoryInfo(timestamp), device_(std::move(device)) {}

    // Returns the shared record itself, so changes made through it show in every holder of the
    // same pointer.
    const std::shared_ptr<ZVTDevice>& device() const { return device_; }
    void setDevice(std::shared_ptr<ZVTDevice> d) { device_ = std::move(d); }

    std::string className() const override { return "ZVTDeviceHistoryInfo"; }
    void encodeWithCoder(ZVTCoder& coder) const override;
    void initWithCoder(const ZVTDecoder& decoder) override;
    bool isEqual(const ZVTSerializableObject& other) const override;

  private:
    std::shared_ptr<ZVTDevice> device_;
};

// A user id with the time from which it was current.
class ZVTUserIdHistoryInfo : public ZVTHistoryInfo {
  public:
    ZVTUserIdHistoryInfo() = default;
    ZVTUserIdHistoryInfo(std::optional<ZVTDate> timestamp, std::optional<std::string> userId)
        : ZVTHistoryInfo(timestamp), userId_(std::move(userId)) {}

    const std::optional<std::string>& userId() const { return userId_; }
    void setUserId(std::optional<std::string> id) { userId_ = std::move(id); }

    std::string className() const override { return "ZVTUserIdHistoryInfo"; }
    void encodeWithCoder(ZVTCoder& coder) const override;
    void initWithCoder(const ZVTDecoder& decoder) override;
    bool isEqual(const ZVTSerializableObject& other) const override;

  private:
    // Empty when no user id was set at that time.
    std::optional<std::string> userId_;
};
