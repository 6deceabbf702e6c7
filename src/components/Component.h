// The small component base the unzipper stands on: ownership by an owner component (the
// owner frees what it owns), a name and a tag, the loading and designing states, and the
// end-of-loading and removal notifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TComponentStateFlag : uint8_t { csLoading = 1, csDesigning = 2 };
using TComponentState = uint8_t;

enum TOperation : uint8_t { opInsert, opRemove };

class TComponent {
  public:
    // owner may be null; otherwise it frees this component with itself.
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    int64_t Tag() const { return tag_; }
    void SetTag(int64_t value) { tag_ = value; }

    TComponentState ComponentState() const { return state_; }
    void SetDesigning(bool value);
    // Loading from a form description: BeginLoading, set the properties, then Loaded.
    void BeginLoading() { state_ |= csLoading; }
    virtual void Loaded() { state_ &= static_cast<TComponentState>(~csLoading); }

    // Sent to every component of the owner when one of them is added or removed.
    virtual void Notification(TComponent*, TOperation) {}

  private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);

    TComponent* owner_;
    std::vector<TComponent*> components_;
    std::string name_;
    int64_t tag_ = 0;
    TComponentState state_ = 0;
};
