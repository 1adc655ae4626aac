#pragma once

namespace kivo {

// Base of every toolkit object (windows, dialogs, controls). Toolkit objects have identity:
// they are neither copied nor moved.
class MObject {
public:
    MObject() = default;
    virtual ~MObject() = default;
    MObject(const MObject&) = delete;
    MObject& operator=(const MObject&) = delete;
};

} // namespace kivo
