#pragma once

// Something that can be switched on and off, optionally deleting what it holds: a channel, an
// ingestion. Thread safety is each implementation's own.
class ZVTEnable {
  public:
    virtual ~ZVTEnable() = default;
    virtual void setEnabled(bool isEnabled, bool deleteDataOnDisabled) = 0;
};
