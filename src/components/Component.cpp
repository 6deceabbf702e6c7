/*
 * Links components into their owner's list on construction and takes them out on destruction,
 * telling the siblings each time; the owner itself is not notified.
 */
#include "components/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->Insert(this);
}

TComponent::~TComponent() {
    // Owned components go first, last created first, each leaving the list itself.
    while (!components_.empty()) delete components_.back();
    if (owner_) owner_->Remove(this);
}

void TComponent::SetDesigning(bool value) {
    if (value)
        state_ |= csDesigning;
    else
        state_ &= static_cast<TComponentState>(~csDesigning);
}

void TComponent::Insert(TComponent* component) {
    components_.push_back(component);
    for (TComponent* c : components_)
        if (c != component) c->Notification(component, opInsert);
}

void TComponent::Remove(TComponent* component) {
    components_.erase(std::remove(components_.begin(), components_.end(), component),
                      components_.end());
    // Runs inside ~TComponent, so the siblings receive a pointer whose derived part is gone and
    // may only compare it.
    for (TComponent* c : components_) c->Notification(component, opRemove);
}
