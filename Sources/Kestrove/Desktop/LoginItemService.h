#pragma once

namespace kestrove {

// The system's registration of this program as a login item.
class LoginItemService {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItemService() = default;
    virtual Status status() = 0;
    // Both throw std::runtime_error when the change cannot be made.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

} // namespace kestrove
