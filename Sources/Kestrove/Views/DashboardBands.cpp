#include "Views/DashboardBands.h"

#include "Model/AppModel.h"
#include "Views/BandContent.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrove {

// The bands whose contents come later are laid out as their containers, so their headings and
// subtitles already stand in place.
QWidget* DashboardBands::spotCheck() const { return BandContent::column(14); }
QWidget* DashboardBands::days() const { return BandContent::column(16); }
QWidget* DashboardBands::dayEdges() const { return BandContent::row(28); }
QWidget* DashboardBands::habits() const { return BandContent::row(28); }
QWidget* DashboardBands::pace() const { return BandContent::column(0); }

} // namespace kestrove
