#pragma once

#include "Kestrove/Services/VeskAppUpdates.h"

namespace kestrove {

class AppModel;

// The update coordinator bound to the application model: idle while the model exists and neither a
// history sync nor a classification runs.
class AppUpdates : public VeskAppUpdates {
    Q_OBJECT

public:
    using VeskAppUpdates::VeskAppUpdates;

    using VeskAppUpdates::start;
    void start(AppModel& model);
};

} // namespace kestrove
