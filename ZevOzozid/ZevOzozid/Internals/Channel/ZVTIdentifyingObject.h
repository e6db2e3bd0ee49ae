#pragma once

#include <memory>

// What a channel is paused on behalf of: an object of any kind, compared by address. The channel
// holds it weakly. Given as a shared (or weak) pointer, it drops out of every pause lane by
// itself once its object is gone, so a short-lived caller never keeps a channel paused past its
// own life. Given as a plain address, it stands for an object that outlives every channel paused
// with it (the channel itself, a service of the process, a static tag) and leaves a lane only
// when it is resumed.
//
// One thread at a time; a copy may go to another thread.
class ZVTIdentifyingObject {
  public:
    ZVTIdentifyingObject(const void* address) : address_(address) {}
    template <typename T>
    ZVTIdentifyingObject(const std::shared_ptr<T>& object)
        : address_(object.get()), object_(object), held_(true) {}
    template <typename T>
    // One already gone is gone from the start.
    ZVTIdentifyingObject(const std::weak_ptr<T>& object) : ZVTIdentifyingObject(object.lock()) {}

    const void* address() const { return address_; }
    // True once an object given as a pointer is gone; never for a plain address.
    bool gone() const { return held_ && object_.expired(); }

  private:
    const void* address_;
    std::weak_ptr<const void> object_;
    bool held_ = false;
};
