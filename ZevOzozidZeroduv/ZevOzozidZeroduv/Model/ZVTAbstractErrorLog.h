/*
 * Holds the fields that crash error logs share, on top of a log with properties. Each field is
 * declared through ZVT_PROPERTY with its setter name beside it. The coder, dictionary, validity
 * and equality overrides cover these fields for any log built on this class. The class sets no log
 * type itself.
 */
#pragma once

#include "ZevOzozid/ZevOzozid/Model/ZVTLogWithProperties.h"

#include <cstdint>
#include <optional>
#include <string>

// The common part of the crash error logs. Sets no type: the subclass does. Not locked: one thread
// at a time.
class ZVTAbstractErrorLog : public ZVTLogWithProperties {
    // Every field except fatal is optional, so a decoded log may lack it. Fatal always holds a
    // value, which isFatal reads directly.
    ZVT_PROPERTY(bool, fatal, setFatal)
    ZVT_PROPERTY(std::optional<std::string>, errorId, setErrorId)
    ZVT_PROPERTY(std::optional<int64_t>, processId, setProcessId)
    ZVT_PROPERTY(std::optional<std::string>, processName, setProcessName)
    ZVT_PROPERTY(std::optional<int64_t>, parentProcessId, setParentProcessId)
    ZVT_PROPERTY(std::optional<std::string>, parentProcessName, setParentProcessName)
    ZVT_PROPERTY(std::optional<int64_t>, errorThreadId, setErrorThreadId)
    ZVT_PROPERTY(std::optional<std::string>, errorThreadName, setErrorThreadName)
    ZVT_PROPERTY(std::optional<ZVTDate>, appLaunchTimestamp, setAppLaunchTimestamp)
    ZVT_PROPERTY(std::optional<std::string>, architecture, setArchitecture)

  public:
    bool isFatal() const { return fatal_; }
    std::string className() const override { return "ZVTAbstractErrorLog"; }
    void encodeWithCoder(ZVTCoder& coder) const override;
    void initWithCoder(const ZVTDecoder& decoder) override;
    ZVTJson serializeToDictionary() const override;
    bool isValid() const override;
    bool isEqual(const ZVTSerializableObject& other) const override;
};
