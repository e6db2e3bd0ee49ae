#pragma once

// Marker base of logs that keep the session id they were made with: the analytics session
// tracker leaves their session id alone. No state: safe from any thread.
class ZVTNoAutoAssignSessionIdLog {
  public:
    virtual ~ZVTNoAutoAssignSessionIdLog() = default;
};
