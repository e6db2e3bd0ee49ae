/*
 * Base for timestamped history entries, with one subclass whose session id is archived and one
 * whose session id is dropped on archiving. The contexts search their histories from newest to
 * oldest by this timestamp, and the device tracker keeps its list sorted by it.
 */
#pragma once

#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTSerializableObject.h"

#include <optional>
#include <string>

// A history entry: the time from which its value holds. Histories keep entries oldest first.
// Not locked: one thread at a time.
class ZVTHistoryInfo : public ZVTSerializableObject {
  public:
    // Used by the archiving factory, which needs every registered class to be
    // default-constructible.
    ZVTHistoryInfo() = default;
    explicit ZVTHistoryInfo(std::optional<ZVTDate> timestamp) : timestamp_(timestamp) {}

    const std::optional<ZVTDate>& timestamp() const { return timestamp_; }
    void setTimestamp(std::optional<ZVTDate> t) { timestamp_ = t; }

    std::string className() const override { return "ZVTHistoryInfo"; }
    void encodeWithCoder(ZVTCoder& coder) const override;
    void initWithCoder(const ZVTDecoder& decoder) override;
    bool isEqual(const ZVTSerializableObject& other) const override;

  private:
    // May be absent. The user-id and session contexts skip undated entries in lookups, and the
    // device tracker orders them before every dated entry.
    std::optional<ZVTDate> timestamp_;
};

// A session id with the time it was set.
class ZVTSessionHistoryInfo : public ZVTHistoryInfo {
  public:
    ZVTSessionHistoryInfo() = default;
    ZVTSessionHistoryInfo(std::optional<ZVTDate> timestamp, std::optional<std::string> sessionId)
        : ZVTHistoryInfo(timestamp), sessionId_(std::move(sessionId)) {}

    const std::optional<std::string>& sessionId() const { return sessionId_; }
    void setSessionId(std::optional<std::string> id) { sessionId_ = std::move(id); }

    std::string className() const override { return "ZVTSessionHistoryInfo"; }
    void encodeWithCoder(ZVTCoder& coder) const override;
    void initWithCoder(const ZVTDecoder& decoder) override;
    bool isEqual(const ZVTSerializableObject& other) const override;

  private:
    std::optional<std::string> sessionId_;
};

// Same shape as ZVTSessionHistoryInfo, but the session id is not archived.
class ZVTTestSessionInfo : public ZVTHistoryInfo {
  public:
    ZVTTestSessionInfo() = default;
    ZVTTestSessionInfo(std::optional<ZVTDate> timestamp, std::optional<std::string> sessionId)
        : ZVTHistoryInfo(timestamp), sessionId_(std::move(sessionId)) {}

    const std::optional<std::string>& sessionId() const { return sessionId_; }
    void setSessionId(std::optional<std::string> id) { sessionId_ = std::move(id); }

    // With no encodeWithCoder or initWithCoder of its own, it uses the base ones, so only the
    // timestamp survives archiving and an unarchived copy has no session id.
    std::string className() const override { return "ZVTTestSessionInfo"; }
    bool isEqual(const ZVTSerializableObject& other) const override;

  private:
    std::optional<std::string> sessionId_;
};
